#include "presets/PresetFiles.h"

#include "base/BoundedTreeReader.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace parvane::test;

namespace
{
juce::Array<juce::File> filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*");
}

TEST (PresetFiles, NativePathKeepsAbsolutePosixPaths)
{
    EXPECT_EQ (makeNativePath ("a/b/c.fx"),
               juce::String ("a") + juce::File::getSeparatorChar() + "b" + juce::File::getSeparatorChar() + "c.fx");
#if !JUCE_WINDOWS
    EXPECT_EQ (makeNativePath ("/home/user/x.fx"), "/home/user/x.fx");
#endif
}

TEST (PresetFiles, UserPresetBeatsNewerFactoryPreset)
{
    const auto product = uniqueProductName();
    const auto user = writePreset (userPresetsFolder(), product, "User", "Lead");
    const auto factory = writePreset (commonPresetsFolder(), product, "Core", "Lead");
    user.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    factory.setLastModificationTime (juce::Time::getCurrentTime());

    EXPECT_EQ (findPresetFile (product, "Lead"), user);
    EXPECT_EQ (findPresetFile (product, "Nothing"), juce::File());
}

TEST (PresetFiles, NewestOfSeveralPackCopiesWinsAndLookupUsesDisplayName)
{
    const auto product = uniqueProductName();
    const auto older = writePreset (userPresetsFolder(), product, "Deep", "My Pad");
    const auto newer = writePreset (userPresetsFolder(), product, "Wide", "My Pad");
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    newer.setLastModificationTime (juce::Time::getCurrentTime());

    EXPECT_EQ (findPresetFile (product, "my_pad"), newer);
    older.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
    EXPECT_EQ (findPresetFile (product, "My Pad"), older);
}

// A file named in its display form is the preset of that name; one whose name only turns into it
// ("SlotsNeg") is found when there is no such file, in the same order of folders.
TEST (PresetFiles, AFileNamedInTheDisplayFormWinsOverOneThatOnlyBecomesIt)
{
    const auto product = uniqueProductName();
    const auto camel = writePreset (userPresetsFolder(), product, "User", "SlotsNeg");
    const auto factory = writePreset (commonPresetsFolder(), product, "Core", "Slots Neg");
    EXPECT_EQ (findPresetFile (product, "Slots Neg"), camel);

    const auto exact = writePreset (userPresetsFolder(), product, "User", "Slots Neg");
    exact.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    EXPECT_EQ (findPresetFile (product, "SlotsNeg"), exact);

    PresetFileIndex index;
    index.build (product);
    EXPECT_EQ (index.find ("Slots Neg"), exact);
    exact.deleteFile();
    index.build (product);
    EXPECT_EQ (index.find ("Slots Neg"), camel);
}

// A pack (installed or bought) may hold a preset of the same name as one of the user's own: the
// user's folder wins, however new the pack's copy, in every lookup.
TEST (PresetFiles, TheUsersOwnFolderWinsOverAnyPackCopy)
{
    const auto product = uniqueProductName();
    const auto own = writePreset (userPresetsFolder(), product, "User", "Mine");
    const auto pack = writePreset (userPresetsFolder(), product, "Shadow", "Mine");
    const auto stray = writePreset (userPresetsFolder(), product, "", "Mine");
    own.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    for (const auto& other : { pack, stray })
        other.setLastModificationTime (juce::Time::getCurrentTime());

    PresetProcessor processor (product);
    PresetFileIndex index;
    index.build (product);
    EXPECT_EQ (findPresetFile (product, "Mine"), own);
    EXPECT_EQ (index.find ("Mine"), own);
    EXPECT_EQ (findPresetFileByName (&processor, "Mine"), own);
}

class HostilePresetNames : public ::testing::TestWithParam<const char*>
{
};

TEST_P (HostilePresetNames, FindNothingAndAreRefused)
{
    const auto product = uniqueProductName();
    writePreset (userPresetsFolder(), product, "User", "Victim");
    writeFile (userPresetsFolder().getChildFile ("Outside.fx"), presetText (product, "Outside", 0.1f));

    EXPECT_FALSE (checkPresetName (GetParam()).isEmpty());
    EXPECT_EQ (findPresetFile (product, GetParam()), juce::File());
    EXPECT_EQ (findPresetFile (GetParam(), "Victim"), juce::File());
}

INSTANTIATE_TEST_SUITE_P (Cases, HostilePresetNames,
                          ::testing::Values ("", "..", "../Outside", "../../Outside", "*", "?ictim", "Vic*",
                                             "User/Victim", "a\\b", "C:Victim"));

class UnreadablePresetFiles : public ::testing::TestWithParam<const char*>
{
};

TEST_P (UnreadablePresetFiles, GiveNoTreeAndAreKeptAside)
{
    const auto product = uniqueProductName();
    const auto file = writeFile (
        userPresetsFolder().getChildFile (product).getChildFile ("User").getChildFile ("Broken.fx"), GetParam());

    EXPECT_FALSE (readPresetFile (file).isValid());
    EXPECT_FALSE (file.exists());

    const auto kept = filesBelow (file.getParentDirectory());
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (kept[0].getFileName().startsWith ("Broken.fx.unreadable-"));
    EXPECT_EQ (kept[0].loadFileAsString(), juce::String (GetParam()));
}

INSTANTIATE_TEST_SUITE_P (Cases, UnreadablePresetFiles,
                          ::testing::Values ("", "not xml at all", "<Preset name=\"x\"/>", "<Preset><asset/>",
                                             "<Preset name='unterminated><a/></Preset>",
                                             // JUCE's reader expands declared entities without a bound.
                                             "<!DOCTYPE p [<!ENTITY a \"b\">]><Preset name=\"&a;\"><asset/></Preset>"));

TEST (PresetFiles, DeepNestingIsRefusedBeforeParsing)
{
    const auto product = uniqueProductName();
    const auto text = juce::String::repeatedString ("<a>", 100000);
    const auto file = writeFile (userPresetsFolder().getChildFile (product).getChildFile ("Deep.fx"), text);

    juce::String error;
    EXPECT_FALSE (parsePresetTree (file, error).isValid());
    EXPECT_FALSE (error.isEmpty());
}

TEST (PresetFiles, AnElementWithTooManyAttributesIsRefusedAndKeptAside)
{
    // Building a tree of this is quadratic in JUCE; a few thousand attributes over the bound show
    // the refusal without the wait.
    const auto product = uniqueProductName();
    juce::String text ("<Preset name=\"Wide\"");
    for (int i = 0; i < BoundedTreeReader::maxPropertiesPerTree + 10; ++i)
        text << " junk" << i << "=\"1\"";
    text << "><asset/></Preset>";
    const auto file =
        writeFile (userPresetsFolder().getChildFile (product).getChildFile ("User").getChildFile ("Wide.fx"), text);

    EXPECT_FALSE (readPresetFile (file).isValid());
    const auto kept = filesBelow (file.getParentDirectory());
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (kept[0].getFileName().startsWith ("Wide.fx.unreadable-"));
    EXPECT_EQ (kept[0].loadFileAsString(), text);
}

// Hundreds of elements of thousands of attributes each, every element within the limits: refused from
// one pass over its text, before any reader builds it (element by element its attributes were
// counted by index from the start of a list, which took seconds on the message thread).
TEST (PresetFiles, APresetOfAMillionAttributesIsRefusedBeforeParsing)
{
    const auto product = uniqueProductName();
    juce::MemoryOutputStream text;
    text << "<Preset name=\"Wide\" preset_name=\"Wide\"><asset/>";
    for (int e = 0; e < 260; ++e)
    {
        text << "<e" << e;
        for (int a = 0; a < 4000; ++a)
            text << " a" << a << "=\"1\"";
        text << "/>";
    }
    text << "</Preset>";
    const auto file = userPresetsFolder().getChildFile (product).getChildFile ("User").getChildFile ("Wide.fx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));

    juce::String error;
    EXPECT_FALSE (parsePresetTree (file, error).isValid());
    EXPECT_TRUE (error.contains ("attributes")) << error;

    EXPECT_FALSE (readPresetFile (file).isValid());
    const auto kept = filesBelow (file.getParentDirectory());
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (kept[0].getFileName().startsWith ("Wide.fx.unreadable-"));
}

// Empty elements cost the reader and the tree far more than their bytes (a few bytes each in the
// file, hundreds in memory): a preset may hold as many elements as a state's tree may hold children,
// counted on its text before any reader runs. An empty CDATA section is an element to the reader
// (a text element) as much as an empty tag is.
struct ElementCount
{
    const char* piece; // the element repeated after the root and its asset
    int numElements;   // the root and its asset included
    bool isAccepted;
};

class PresetElementCounts : public ::testing::TestWithParam<ElementCount>
{
};

TEST_P (PresetElementCounts, AreCappedBeforeParsing)
{
    const auto [piece, numElements, isAccepted] = GetParam();
    juce::MemoryOutputStream text;
    text << "<Preset name=\"Many\"><asset/>";
    for (int i = 2; i < numElements; ++i)
        text << piece;
    text << "</Preset>";
    const auto file =
        userPresetsFolder().getChildFile (uniqueProductName()).getChildFile ("User").getChildFile ("Many.fx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));

    juce::String error;
    EXPECT_EQ (parsePresetTree (file, error).isValid(), isAccepted) << error;
    if (!isAccepted)
    {
        EXPECT_TRUE (error.contains ("elements")) << error;
        EXPECT_FALSE (readPresetFile (file).isValid());
        EXPECT_TRUE (filesBelow (file.getParentDirectory())[0].getFileName().startsWith ("Many.fx.unreadable-"));
    }
}

INSTANTIATE_TEST_SUITE_P (Table, PresetElementCounts,
                          ::testing::Values (ElementCount{ "<k/>", BoundedTreeReader::maxChildrenPerTree, true },
                                             ElementCount{ "<k/>", BoundedTreeReader::maxChildrenPerTree + 1, false },
                                             ElementCount{ "<k/>", 1000000, false },
                                             ElementCount{ "<![CDATA[]]>", BoundedTreeReader::maxChildrenPerTree + 1,
                                                           false }));

// A nesting deeper than the reader may meet stays refused when closing tags hidden in a comment, a
// CDATA section or an attribute value would lower the count: none of those is a tag to the reader.
struct HiddenCloser
{
    const char* piece; // "%" stands for "</a>"
    const char* reason;
};

class HiddenClosers : public ::testing::TestWithParam<HiddenCloser>
{
};

TEST_P (HiddenClosers, DoNotLetADeepNestingPast)
{
    juce::MemoryOutputStream text;
    text << "<Preset name=\"Deep\"><asset/>";
    for (int i = 0; i < 1000; ++i)
        text << juce::String (GetParam().piece).replace ("%", "</a>");
    for (int i = 0; i < 1000; ++i)
        text << "</a>";
    text << "</Preset>";
    const auto file =
        writeFile (userPresetsFolder().getChildFile (uniqueProductName()).getChildFile ("Deep.fx"), text.toString());

    juce::String error;
    EXPECT_FALSE (parsePresetTree (file, error).isValid());
    EXPECT_TRUE (error.contains (GetParam().reason)) << error;
}

INSTANTIATE_TEST_SUITE_P (Places, HiddenClosers,
                          ::testing::Values (HiddenCloser{ "<a><!--%-->", "nested" },
                                             HiddenCloser{ "<a><![CDATA[%]]>", "nested" },
                                             HiddenCloser{ "<a v=\"%\">", "nested" },
                                             HiddenCloser{ "<a v='%'>", "nested" }));

// Every name JUCE's reader would meet goes into one process-wide pool, each new one sorted in: a file
// of many different names is refused, also when its names hide behind comments or sit in elements.
TEST (PresetFiles, ManyDifferentNamesAreRefusedBeforeParsing)
{
    const auto product = uniqueProductName();
    for (const auto& [pattern, reason] : { std::pair{ " zzn%d=\"1\"/><e", "different names" },
                                           std::pair{ " zzo%d <!-- c --> = \"1\"/><e", "different names" },
                                           std::pair{ "/><zzq%d", "different names" } })
    {
        // Built in a stream: a string grown name by name is copied whole at each one. The names come
        // after every name JUCE's identifier pool holds, in its order, which spares the test the pool's
        // own cost of sorting them in.
        juce::MemoryOutputStream text;
        text << "<Preset name=\"Names\"><asset/><e";
        for (int i = 0; i < BoundedTreeReader::maxDistinctNames + 10; ++i)
            text << juce::String (pattern).replace ("%d", juce::String (i).paddedLeft ('0', 5));
        text << "/></Preset>";
        const auto file =
            writeFile (userPresetsFolder().getChildFile (product).getChildFile ("Names.fx"), text.toString());

        juce::String error;
        EXPECT_FALSE (parsePresetTree (file, error).isValid()) << pattern;
        EXPECT_TRUE (error.contains (reason)) << pattern << ": " << error;
    }
}

// Hostile preset files as a user, a pack, the store or a download can put them where the program
// reads them. Before, a count of the text's elements ran in front of JUCE's recursive reader, with a
// grammar of its own: where it skipped less than JUCE's reader (a vertical tab, a form feed, a comment
// or a processing instruction between an attribute's name, its "=" and its value, or after a tag's
// "<"), a closing tag inside the value lowered its count while the reader saw none, and an entity
// named "<!--" (empty to the reader) hid the rest of the file from it as a comment. 1,000 levels then
// loaded past the limit; 99,000 (a 1.7 MB file) or a million behind the entity ended the process with
// a stack overflow; and 200,000 elements behind the entity were all built. Each is now refused as it
// is read, with a reason, and the file is kept aside with every byte it held.
struct HostilePreset
{
    juce::String name;
    juce::String prefix; // after the root and its asset
    juce::String open;   // repeated levels times
    juce::String close;  // repeated levels times
    int levels;
    juce::String reason;
};

void PrintTo (const HostilePreset& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<HostilePreset> hostilePresets()
{
    std::vector<HostilePreset> cases{
        { "VerticalTabBeforeTheValue", "", "<n a=\v\"</n>\">", "</n>", 99000, "nested" },
        { "CommentBeforeTheValue", "", "<n a=<!---->\"</n>\">", "</n>", 99000, "nested" },
        { "CommentBeforeTheEqualsSign", "", "<n a<!---->=\"</n>\">", "</n>", 99000, "nested" },
        { "DeepNestingBehindAnEntityNamedLikeAComment", "&<!--;", "<a>", "</a>", 1000000, "entity" },
        { "ElementsBehindAnEntityNamedLikeAComment", "&<!--;", "<k/>", "", 200000, "entity" },
        { "ElementsBehindAnEntityNamedLikeATag", "&<k>;", "<k/>", "", 200000, "entity" },
        { "ClosersInAComment", "", "<n><!--</n>-->", "</n>", 1000, "nested" },
        { "ClosersInCdata", "", "<n><![CDATA[</n>]]>", "</n>", 1000, "nested" },
        { "ClosersInAProcessingInstruction", "", "<n><?p </n> ?>", "</n>", 1000, "nested" },
        { "ClosersAsEntities", "", "<n>&lt;/n&gt;", "</n>", 1000, "nested" },
        { "ClosersAsCharacterReferences", "", "<n>&#60;/n&#62;", "</n>", 1000, "nested" },
        { "ClosersInAnEscapedValue", "", "<n a=\"&quot;&lt;/n&gt;&quot;\">", "</n>", 1000, "nested" },
        { "SingleQuotesInsideDoubleQuotes", "", "<n a=\"'&lt;/n>'\">", "</n>", 1000, "nested" },
        { "DoubleQuotesInsideSingleQuotes", "", "<n a='\"&lt;/n>\"'>", "</n>", 1000, "nested" },
        { "PlainNesting", "", "<n>", "</n>", 100000, "nested" },
        // A character that UTF-8 cannot carry, which every state saved after loading it held.
        { "AReferencePastTheLargestCharacter", "<n a=\"x&#x110000;\"/>", "", "", 0, "outside Unicode" },
        { "ADecimalReferencePastTheLargestCharacter", "<n>&#4294967361;</n>", "", "", 0, "outside Unicode" },
    };

    // Every piece JUCE's reader skips where a token may follow (white space as
    // juce::CharacterFunctions::isWhitespace takes it, comments, processing instructions), in every
    // place inside a tag, with both kinds of quotes; plain spaces and line ends are the neighbours a
    // count got right.
    const std::pair<const char*, const char*> pieces[] = {
        { "VerticalTab", "\v" },
        { "FormFeed", "\f" },
        { "Space", " " },
        { "Tab", "\t" },
        { "LineEnd", "\r\n" },
        { "Comment", "<!---->" },
        { "CommentHidingACloser", "<!-- </n> -->" },
        { "ProcessingInstruction", "<?p?>" },
        { "ProcessingInstructionHidingACloser", "<?p </n>?>" },
        { "CarriageReturn", "\r" },
    };
    const std::pair<const char*, const char*> places[] = {
        { "AfterTheTagOpening", "<%n a=Q</n>Q>" }, { "BeforeTheEqualsSign", "<n a%=Q</n>Q>" },
        { "BeforeTheValue", "<n a=%Q</n>Q>" },     { "BetweenAttributes", "<n b=Q1Q%a=Q</n>Q>" },
        { "BeforeTheTagEnd", "<n a=Q</n>Q%>" },
    };
    for (const auto& [placeName, place] : places)
        for (const auto& [pieceName, piece] : pieces)
            for (const auto* quote : { "\"", "'" })
                cases.push_back (
                    { juce::String (placeName) + "With" + pieceName + (*quote == '"' ? "" : "InSingleQuotes"), "",
                      juce::String::fromUTF8 (place).replace ("Q", quote).replace ("%", juce::String::fromUTF8 (piece)),
                      "</n>", 1000, "" });
    return cases;
}

class HostilePresetFiles : public ::testing::TestWithParam<HostilePreset>
{
};

TEST_P (HostilePresetFiles, AreRefusedWithAReasonAndKeptAside)
{
    const auto& c = GetParam();
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Preset name=\"Hostile\"><asset/>" << c.prefix;
    for (int i = 0; i < c.levels; ++i)
        text << c.open;
    for (int i = 0; i < c.levels; ++i)
        text << c.close;
    text << "</Preset>";
    const auto file =
        userPresetsFolder().getChildFile (uniqueProductName()).getChildFile ("User").getChildFile ("Hostile.fx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));

    juce::String error;
    EXPECT_FALSE (parsePresetTree (file, error).isValid());
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_TRUE (error.contains (c.reason)) << error;

    EXPECT_FALSE (readPresetFile (file).isValid());
    const auto kept = filesBelow (file.getParentDirectory());
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (kept[0].getFileName().startsWith ("Hostile.fx.unreadable-"));
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
    EXPECT_TRUE (keptBytes == text.getMemoryBlock());
}

INSTANTIATE_TEST_SUITE_P (Files, HostilePresetFiles, ::testing::ValuesIn (hostilePresets()),
                          [] (const auto& info) { return info.param.name.toStdString(); });

// JUCE's reader steps over whatever ends the digits of a hexadecimal character reference, the text's
// terminator too, and reads on past the end of the file's text (found by the reader's fuzz target).
TEST (PresetFiles, AReferenceCutShortAtTheEndIsNotReadPast)
{
    for (const auto* text : { "<Preset name=\"Cut\"><asset/>&#x", "<Preset name=\"Cut\"><asset/><a b=\"&#x" })
    {
        const auto file =
            writeFile (userPresetsFolder().getChildFile (uniqueProductName()).getChildFile ("Cut.fx"), text);
        juce::String error;
        EXPECT_FALSE (parsePresetTree (file, error).isValid()) << text;
        EXPECT_TRUE (error.isNotEmpty());
    }
}

// A binary property is written as a "base64:" attribute whose text states the block's size, which
// JUCE's decoder reserves before it reads a character: a preset of a few bytes claiming "-1" ended
// the program, one claiming two billion reserved two gigabytes (found by the reader's fuzz target).
TEST (PresetFiles, ABinaryAttributeClaimingMoreThanItHoldsIsRefused)
{
    for (const auto* claim : { "-1", "2000000000" })
    {
        const auto file = writeFile (userPresetsFolder().getChildFile (uniqueProductName()).getChildFile ("Claim.fx"),
                                     "<Preset name=\"Claim\"><asset/><Session base64:data=\"" + juce::String (claim) +
                                         ".AAAA\"/></Preset>");
        juce::String error;
        EXPECT_FALSE (parsePresetTree (file, error).isValid()) << claim;
        EXPECT_TRUE (error.isNotEmpty());
    }
}

// Text on both sides of a processing instruction sent JUCE's reader round one spot for ever; the file
// is XML, and is read.
TEST (PresetFiles, TextAroundAProcessingInstructionIsRead)
{
    const auto file = writeFile (userPresetsFolder().getChildFile (uniqueProductName()).getChildFile ("Pi.fx"),
                                 "<Preset name=\"Pi\"><asset/><Session>x<?p?>y</Session></Preset>");
    juce::String error;
    const auto tree = parsePresetTree (file, error);
    ASSERT_TRUE (tree.isValid()) << error;
    EXPECT_EQ (tree.getNumChildren(), 2);
}

// Just under and just over each limit of a preset file: the root and its asset, then the body.
struct PresetLimit
{
    const char* name;
    std::function<void (juce::MemoryOutputStream&)> body;
    bool isAccepted;
    const char* reason;
};

void PrintTo (const PresetLimit& c, std::ostream* os)
{
    *os << c.name;
}

void nest (juce::MemoryOutputStream& text, int levels)
{
    for (int i = 0; i < levels; ++i)
        text << "<n>";
    for (int i = 0; i < levels; ++i)
        text << "</n>";
}

// Elements of the given attribute counts, their names a0, a1 ...
void elementsOfAttributes (juce::MemoryOutputStream& text, std::initializer_list<std::pair<int, int>> elementsAndCounts)
{
    for (const auto& [numElements, numAttributes] : elementsAndCounts)
        for (int e = 0; e < numElements; ++e)
        {
            text << "<e";
            for (int a = 0; a < numAttributes; ++a)
                text << " a" << a << "=\"1\"";
            text << "/>";
        }
}

// The root, its asset and its "name" take three names; zzr00000, zzr00001 ... the rest (after every
// name JUCE's identifier pool holds, in its order, which spares the test the pool's own cost of
// sorting them in).
void elementsOfNames (juce::MemoryOutputStream& text, int numNames)
{
    for (int i = 0; i < numNames - 3; ++i)
        text << "<zzr" << juce::String (i).paddedLeft ('0', 5) << "/>";
}

// The root's attribute "v" fills the file to the given size.
void fillTo (juce::MemoryOutputStream& text, juce::int64 size)
{
    const juce::String head ("<Preset name=\"Limits\" v=\""), tail ("\"><asset/><Session/></Preset>");
    text.reset();
    text << head;
    text.writeRepeatedByte ('x', (size_t) (size - head.length() - tail.length()));
    text << tail;
}

class PresetLimits : public ::testing::TestWithParam<PresetLimit>
{
};

TEST_P (PresetLimits, AreKeptAsTheFileIsRead)
{
    const auto& c = GetParam();
    juce::MemoryOutputStream text;
    text << "<Preset name=\"Limits\"><asset/>";
    c.body (text);
    if (text.getDataSize() < maxPresetFileBytes - 100)
        text << "</Preset>";
    const auto file = userPresetsFolder().getChildFile (uniqueProductName()).getChildFile ("Limits.fx");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));

    juce::String error;
    EXPECT_EQ (parsePresetTree (file, error).isValid(), c.isAccepted) << error;
    if (!c.isAccepted)
        EXPECT_TRUE (error.contains (c.reason)) << error;
}

INSTANTIATE_TEST_SUITE_P (
    Limits, PresetLimits,
    ::testing::Values (
        // The root is at depth 1.
        PresetLimit{ "Nesting", [] (auto& t) { nest (t, maxPresetNesting - 1); }, true, "" },
        PresetLimit{ "NestingPast", [] (auto& t) { nest (t, maxPresetNesting); }, false, "nested" },
        PresetLimit{ "AttributesOfAnElementPast",
                     [] (auto& t) {
                         elementsOfAttributes (t, { { 1, BoundedTreeReader::maxPropertiesPerTree + 1 } });
                     },
                     false, "attributes" },
        PresetLimit{ "Names", [] (auto& t) { elementsOfNames (t, BoundedTreeReader::maxDistinctNames); }, true, "" },
        PresetLimit{ "NamesPast", [] (auto& t) { elementsOfNames (t, BoundedTreeReader::maxDistinctNames + 1); }, false,
                     "different names" },
        PresetLimit{ "Size", [] (auto& t) { fillTo (t, maxPresetFileBytes); }, true, "" },
        PresetLimit{ "SizePast", [] (auto& t) { fillTo (t, maxPresetFileBytes + 1); }, false, "too large" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PresetFiles, ValidFileGivesItsTree)
{
    const auto product = uniqueProductName();
    const auto file = writePreset (userPresetsFolder(), product, "User", "Fine");
    const auto tree = readPresetFile (file);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["name"].toString(), "Fine");
    EXPECT_TRUE (file.existsAsFile());
}

TEST (PresetFiles, MoveNeverReplacesAnotherFile)
{
    const auto folder = userPresetsFolder().getChildFile (uniqueProductName());
    const auto a = writeFile (folder.getChildFile ("my pad.fx"), "first");
    const auto b = writeFile (folder.getChildFile ("My Pad.fx"), "second");

    EXPECT_FALSE (movePresetFileWithoutReplacing (a, b));
    EXPECT_EQ (a.loadFileAsString(), "first");
    EXPECT_EQ (b.loadFileAsString(), "second");

    const auto c = folder.getChildFile ("Other.fx");
    EXPECT_TRUE (movePresetFileWithoutReplacing (a, c));
    EXPECT_EQ (c.loadFileAsString(), "first");
}

TEST (PresetFiles, FindByNameSearchesTheUserFolderOnlyWithTheNameAsGiven)
{
    const auto product = uniqueProductName();
    PresetProcessor processor (product);
    writePreset (commonPresetsFolder(), product, "Core", "Factory");
    const auto user = writePreset (userPresetsFolder(), product, "Deep", "my_pad");

    EXPECT_EQ (findPresetFileByName (&processor, "my_pad"), user);
    EXPECT_EQ (findPresetFileByName (&processor, "Factory"), juce::File());
    EXPECT_EQ (findPresetFileByName (&processor, "*"), juce::File());
}
} // namespace
