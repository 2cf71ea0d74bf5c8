#include "base/BoundedXmlReader.h"

#include "support/ReaderAnswers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <time.h>

namespace
{
using parvane::test::bytesOf;

// Text elements shown too, which toString writes as they are.
juce::String describe (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return "'" + element.getText() + "'";
    juce::String text = "<" + element.getTagName();
    for (int i = 0; i < element.getNumAttributes(); ++i)
        text << " " << element.getAttributeName (i) << "=\"" << element.getAttributeValue (i) << "\"";
    text << ">";
    for (const auto* child : element.getChildIterator())
        text << describe (*child);
    return text + "</>";
}

class BoundedXmlReaderAsJuce : public ::testing::TestWithParam<const char*>
{
};

// XML that JUCE's reader reads gives the very element it gave (attributes in their order, entities
// and character references replaced, text joined across comments and split at CDATA sections and
// processing instructions, text of white space alone left out, whatever follows the root ignored),
// and the very tree juce::ValueTree::fromXml made of that element (binary attributes included).
TEST_P (BoundedXmlReaderAsJuce, GivesTheElementAndTreeJucesReaderGave)
{
    const auto text = juce::String::fromUTF8 (GetParam());
    const auto expected = juce::XmlDocument::parse (text);
    ASSERT_NE (expected, nullptr);

    juce::String problem;
    const auto element = BoundedXmlReader::readElement (text, &problem);
    ASSERT_NE (element, nullptr) << problem;
    EXPECT_TRUE (element->isEquivalentTo (expected.get(), false));
    EXPECT_EQ (describe (*element), describe (*expected));

    const auto tree = BoundedXmlReader::readTree (text, &problem);
    ASSERT_TRUE (tree.isValid()) << problem;
    EXPECT_TRUE (bytesOf (tree) == bytesOf (juce::ValueTree::fromXml (*expected))) << tree.toXmlString();
}

INSTANTIATE_TEST_SUITE_P (
    Texts, BoundedXmlReaderAsJuce,
    ::testing::Values (
        "<r/>", "<r></r>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset name=\"A\" b='single' "
        "c=\"&amp;&lt;&gt;&quot;&apos;\" "
        "d=\"&#9;&#10;&#13;&#233;&#x1F600;&#128512;\" e=\"x>y\" f=\"'\" g='\"'>\r\n  <asset/>\r\n  <asset/>\r\n  "
        "<Session x=\"1\"/>\r\n</Preset>\r\n",
        "<!-- before --><?pi x?>\n<r><!-- inside --><a/><?pi?><b/></r>", "<r>  hello &amp; world  <a/>tail</r>",
        "<r>\n  <a/>\n  <!-- c -->\n</r>", "<r>a\r\nb\rc\n</r>", "<r>ab<!-- c -->cd</r>",
        "<r>ab<![CDATA[x<y>&amp;]]>cd</r>", "<r><![CDATA[]]><![CDATA[  ]]></r>", "<r>&#60;a&#62; &lt;b&gt;</r>",
        "<r a = \"1\"  b= '2'\n c\t=\"3\"/>",
        "<r base64:data=\"SGVsbG8=\" base64:bad=\"!!!\" plain=\"x\" base64:=\"\"/>", "<r/> whatever follows <x <y",
        "<r><a/></r><second/>",
        "<r wert=\"gr\xc3\xb6\xc3\x9f"
        "e \xe2\x82\xac \xf0\x9f\x8e\x9b\">\xc3\xa4</r>",
        "<ns:r xmlns:ns=\"urn:x\" ns:a=\"1\"><ns:b/></ns:r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xc3\xa9\"/>", "<r a=\"\" b=\"  \"/>",
        "<KNOWNPLUGINS><PLUGIN name=\"Gain\" format=\"VST3\" category=\"Fx\" manufacturer=\"M &amp; Co\" "
        "version=\"1.0.0\" file=\"/usr/lib/vst3/Gain.vst3\" uniqueId=\"1a2b3c4d\" isInstrument=\"0\" "
        "fileTime=\"18a1b2c3d4e\" infoUpdateTime=\"18a1b2c3d4e\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" "
        "hasARAExtension=\"0\" uid=\"5e6f7a8b\"/><BLACKLISTED id=\"/tmp/Crash.vst3\"/></KNOWNPLUGINS>"));

// A binary property of a tree is written as a "base64:" attribute in JUCE's own encoding.
TEST (BoundedXmlReader, GivesTheBinaryPropertiesJucesReaderGave)
{
    juce::ValueTree tree ("r");
    tree.setProperty ("data", juce::var (juce::MemoryBlock ("\x00\x01\xfe\xff binary", 11)), nullptr);
    tree.setProperty ("text", "x", nullptr);
    const auto text = tree.toXmlString() + "<!-- a stray base64:bad=\"!\" -->";
    const auto read = BoundedXmlReader::readTree (text.replace ("<r ", "<r base64:bad=\"!!\" "));
    const auto expected = juce::ValueTree::fromXml (*juce::parseXML (text.replace ("<r ", "<r base64:bad=\"!!\" ")));
    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read["data"].isBinaryData());
    EXPECT_TRUE (bytesOf (read) == bytesOf (expected));
}

// JUCE's decoder reserves the size a binary attribute claims before it reads a character: a claim of
// more than the characters hold reserved gigabytes, a negative one ended the program. Found by the
// fuzz target.
TEST (BoundedXmlReader, RefusesABinaryAttributeClaimingMoreThanItHolds)
{
    for (const auto* value : { "-1.AAAA", "2000000000.A", "4.AAAA", "99999999999.AAAA" })
    {
        const auto text = juce::String ("<r base64:d=\"") + value + "\"/>";
        juce::String problem;
        EXPECT_FALSE (BoundedXmlReader::readTree (text, &problem).isValid()) << value;
        EXPECT_TRUE (problem.contains ("claims more bytes")) << problem;
        // An element keeps the text as it is.
        EXPECT_NE (BoundedXmlReader::readElement (text), nullptr);
    }
    const auto tree = BoundedXmlReader::readTree ("<r base64:d=\"3.AAAA\" base64:e=\"x\" base64:=\"0.A\"/>");
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["d"].getBinaryData()->getSize(), 3u);
    EXPECT_EQ (tree["base64:e"].toString(), "x");
    // No property without a name, which juce::ValueTree::fromXml would make of it.
    EXPECT_EQ (tree["base64:"].toString(), "0.A");
}

// An attribute named twice, which JUCE's reader keeps twice: the two forms give one answer for one
// text, whatever the values. A tree alone takes a binary attribute apart, so a binary attribute and a
// text one whose names it would give the same property ("base64:a" and "a") stay apart in an element
// and meet in a tree. A value of no binary form stays a text property under its whole name; JUCE's
// decoder reads "=.16" as a block of no bytes. The tree once read the mixed pairs (found by the fuzz
// target), while the element refused them.
struct RepeatedName
{
    const char* text;
    const char* treeRefusal; // empty where the tree reads the text
    const char* elementRefusal;
};

void PrintTo (const RepeatedName& r, std::ostream* os)
{
    *os << r.text;
}

class BoundedXmlReaderRepeatedNames : public ::testing::TestWithParam<RepeatedName>
{
};

TEST_P (BoundedXmlReaderRepeatedNames, GiveOneAnswerFromBothForms)
{
    const auto& r = GetParam();
    juce::String treeProblem, elementProblem;
    const auto tree = BoundedXmlReader::readTree (r.text, &treeProblem);
    const auto element = BoundedXmlReader::readElement (r.text, &elementProblem);

    // A reader's answer: its reason for refusing the text, nothing where it reads it.
    const auto answer = [] (bool isRead, const juce::String& problem) { return isRead ? juce::String() : problem; };
    EXPECT_EQ (answer (tree.isValid(), treeProblem), juce::String (r.treeRefusal));
    EXPECT_EQ (answer (element != nullptr, elementProblem), juce::String (r.elementRefusal));

    // Where both read it, the tree is the element's; where both refuse it, for the same reason.
    if (tree.isValid() && element != nullptr)
    {
        EXPECT_TRUE (bytesOf (tree) == bytesOf (juce::ValueTree::fromXml (*element))) << tree.toXmlString();
    }
    if (!tree.isValid() && element == nullptr)
    {
        EXPECT_EQ (treeProblem, elementProblem);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Texts, BoundedXmlReaderRepeatedNames,
    ::testing::Values (
        RepeatedName{ "<t a=\"1\" a=\"2\"/>", "an attribute a named twice", "an attribute a named twice" },
        RepeatedName{ "<t base64:a=\"AAAA\" base64:a=\"AAAA\"/>", "an attribute base64:a named twice",
                      "an attribute base64:a named twice" },
        RepeatedName{ "<t base64:a=\"1.AA\" base64:a=\"2.AAA\"/>", "an attribute base64:a named twice",
                      "an attribute base64:a named twice" },
        RepeatedName{ "<t base64:a=\"=.16\" base64:a=\"x\"/>", "an attribute base64:a named twice",
                      "an attribute base64:a named twice" },
        RepeatedName{ "<t base64:a=\"x\" base64:a=\"=.16\"/>", "an attribute base64:a named twice",
                      "an attribute base64:a named twice" },
        RepeatedName{ "<t b=\"1\" base64:a=\"x\" c=\"2\" base64:a=\"9.AA\"/>", "an attribute base64:a named twice",
                      "an attribute base64:a named twice" },
        RepeatedName{ "<t base64:a=\"=.16\" base64:b=\"x\" a=\"y\"/>", "an attribute a named twice", "" },
        RepeatedName{ "<t a=\"y\" base64:a=\"1.AA\"/>", "an attribute base64:a named twice", "" },
        RepeatedName{ "<t base64:a=\"=.16\" base64:b=\"x\" A=\"y\"/>", "", "" }));

// The limits of preset files, and the same for every other XML the program reads.
TEST (BoundedXmlReader, RefusesANestingWhereItPassesTheLimit)
{
    BoundedXmlReader::Limits limits;
    for (const int depth : { limits.maxDepth, limits.maxDepth + 1 })
    {
        const auto text = juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
        juce::String problem;
        EXPECT_EQ (BoundedXmlReader::readTree (text, &problem).isValid(), depth == limits.maxDepth) << problem;
        EXPECT_EQ (BoundedXmlReader::readElement (text, &problem) != nullptr, depth == limits.maxDepth) << problem;
        if (depth > limits.maxDepth)
            EXPECT_TRUE (problem.contains ("nested")) << problem;
    }
}

// Attributes are counted over the whole text, the root's too.
TEST (BoundedXmlReader, RefusesAttributesPastTheLimit)
{
    BoundedXmlReader::Limits limits;
    limits.maxAttributes = 5;
    juce::String problem;
    EXPECT_TRUE (
        BoundedXmlReader::readTree ("<r a=\"1\"><e a=\"1\" b=\"2\"/><e a=\"1\" b=\"2\"/></r>", &problem, limits)
            .isValid())
        << problem;
    EXPECT_FALSE (
        BoundedXmlReader::readTree ("<r a=\"1\" b=\"2\"><e a=\"1\" b=\"2\"/><e a=\"1\" b=\"2\"/></r>", &problem, limits)
            .isValid());
    EXPECT_TRUE (problem.contains ("more than 5 attributes")) << problem;
    EXPECT_EQ (BoundedXmlReader::readElement ("<r a=\"1\" b=\"2\"><e a=\"1\" b=\"2\"/><e a=\"1\" b=\"2\"/></r>",
                                              nullptr, limits),
               nullptr);
}

// An element's attributes are set one by one, each after a search of those already set: an element
// of n costs n * (n - 1) / 2 searches, limited for each element and for the whole text.
TEST (BoundedXmlReader, RefusesAttributesWhoseSettingCostsPastTheLimits)
{
    BoundedXmlReader::Limits limits;
    limits.maxAttributesPerElement = 4;
    limits.maxAttributeSearches = 13;
    juce::String problem;
    // Two elements of four (six searches each) and one of two (one).
    const juce::String within (
        "<r><e a=\"1\" b=\"1\" c=\"1\" d=\"1\"/><e a=\"1\" b=\"1\" c=\"1\" d=\"1\"/><e a=\"1\" b=\"1\"/></r>");
    EXPECT_TRUE (BoundedXmlReader::readTree (within, &problem, limits).isValid()) << problem;
    EXPECT_NE (BoundedXmlReader::readElement (within, &problem, limits), nullptr) << problem;

    EXPECT_FALSE (BoundedXmlReader::readTree (within.replace ("<e a=\"1\" b=\"1\"/>", "<e a=\"1\" b=\"1\" c=\"1\"/>"),
                                              &problem, limits)
                      .isValid());
    EXPECT_TRUE (problem.contains ("attributes")) << problem;
    EXPECT_FALSE (
        BoundedXmlReader::readTree ("<r a=\"1\" b=\"1\" c=\"1\" d=\"1\" e=\"1\"/>", &problem, limits).isValid());
    EXPECT_TRUE (problem.contains ("an element of more than 4 attributes")) << problem;
}

// Element and attribute names together, each counted once, a "base64:" attribute under both its names.
TEST (BoundedXmlReader, RefusesDifferentNamesPastTheLimit)
{
    BoundedXmlReader::Limits limits;
    limits.maxDistinctNames = 4;
    juce::String problem;
    EXPECT_TRUE (BoundedXmlReader::readTree ("<r a=\"1\"><e a=\"2\" b=\"3\"/><e/><r/></r>", &problem, limits).isValid())
        << problem;
    EXPECT_FALSE (BoundedXmlReader::readTree ("<r a=\"1\"><e a=\"2\" b=\"3\"/><f/></r>", &problem, limits).isValid());
    EXPECT_TRUE (problem.contains ("more than 4 different names")) << problem;
    const auto binary = juce::MemoryBlock ("\x01\x02", 2).toBase64Encoding();
    EXPECT_TRUE (BoundedXmlReader::readTree ("<r base64:a=\"" + binary + "\"><e/></r>", &problem, limits).isValid())
        << problem;
    EXPECT_FALSE (
        BoundedXmlReader::readTree ("<r base64:a=\"" + binary + "\"><e b=\"1\"/></r>", &problem, limits).isValid());
    EXPECT_EQ (BoundedXmlReader::readElement ("<r a=\"1\"><e a=\"2\" b=\"3\"/><f/></r>", nullptr, limits), nullptr);
}

// Text elements cost what elements cost: they count against the limit of elements too, also in a
// tree, which leaves them out.
TEST (BoundedXmlReader, CountsTheTextElementsJucesReaderWouldMake)
{
    BoundedXmlReader::Limits limits;
    limits.maxElements = 6;
    for (const auto* within : { "<r>a<b/>c<d/>e</r>", "<r>a<b/><![CDATA[]]><d/>  <!-- c --> <![CDATA[ ]]></r>" })
    {
        juce::String problem;
        EXPECT_NE (BoundedXmlReader::readElement (within, &problem, limits), nullptr) << within << ": " << problem;
        EXPECT_TRUE (BoundedXmlReader::readTree (within, &problem, limits).isValid()) << within << ": " << problem;
    }
    for (const auto* past : { "<r>a<b/>c<d/>e<f/></r>", "<r>a<b/>c<d/>e<![CDATA[]]></r>" })
    {
        juce::String problem;
        EXPECT_EQ (BoundedXmlReader::readElement (past, &problem, limits), nullptr) << past;
        EXPECT_TRUE (problem.contains ("more than 6 elements")) << problem;
        EXPECT_FALSE (BoundedXmlReader::readTree (past, &problem, limits).isValid()) << past;
    }
}

// JUCE's reader expands entities that a document type declares, one inside another, without a bound.
TEST (BoundedXmlReader, RefusesADocumentTypeDeclaration)
{
    juce::String laughs ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">");
    for (char c = 'b'; c <= 'j'; ++c)
        laughs << "<!ENTITY " << juce::String::charToString (c) << " \""
               << juce::String::repeatedString ("&" + juce::String::charToString (c - 1) + ";", 10) << "\">";
    laughs << "]><r a=\"&j;\">&j;</r>";

    for (const auto& text : { laughs, juce::String ("<!DOCTYPE r><r/>") })
    {
        juce::String problem;
        EXPECT_FALSE (BoundedXmlReader::readTree (text, &problem).isValid());
        EXPECT_TRUE (problem.contains ("document type")) << problem;
        EXPECT_EQ (BoundedXmlReader::readElement (text), nullptr);
    }
}

// JUCE's string functions take their text for valid UTF-8, and some write past the end of what they
// measured on a damaged sequence. A text made from bytes as the program makes it (JUCE decodes the
// bytes and encodes what it decoded) can still hold a surrogate or a character past U+10FFFF.
TEST (BoundedXmlReader, RefusesTextThatIsNotUtf8)
{
    for (const auto* bytes : { "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf7\xbf\xbf\xbf" })
    {
        const auto raw = std::string ("<r a=\"") + bytes + "\"><b/></r>";
        const auto text = juce::String::fromUTF8 (raw.data(), (int) raw.size());
        juce::String problem;
        EXPECT_FALSE (BoundedXmlReader::readTree (text, &problem).isValid());
        EXPECT_TRUE (problem.contains ("not UTF-8")) << problem;
        EXPECT_EQ (BoundedXmlReader::readElement (text), nullptr);
    }
    EXPECT_TRUE (BoundedXmlReader::readTree (juce::String::fromUTF8 ("<r a=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9b\"/>"))
                     .isValid());
}

// JUCE's reader steps over whatever ends the digits of a hexadecimal character reference, the text's
// terminator too, and reads on past the end of the text; found by the fuzz target.
TEST (BoundedXmlReader, AReferenceCutShortAtTheEndIsNotReadPast)
{
    for (const auto* text : { "<r>&#x", "<r>&#x4", "<r a=\"&#x", "<r a='&#x41", "<r>&&&&#x", "<r>&#", "<r>&#12" })
    {
        juce::String problem;
        EXPECT_FALSE (BoundedXmlReader::readTree (text, &problem).isValid()) << text;
        EXPECT_TRUE (problem.isNotEmpty());
        EXPECT_EQ (BoundedXmlReader::readElement (text), nullptr) << text;
    }
}

// A character reference to a code point past U+10FFFF (or, as JUCE's reader reads the digits of a
// decimal one, below 0) names no character UTF-8 can carry: JUCE's reader put it into the text as
// it stands, and every state saved afterwards held bytes that are not UTF-8, which no state reader
// takes back. It is refused as damage is. A surrogate and the null character stay as JUCE's reader
// reads them (the one as it stands, the other as nothing), and so does the largest character.
TEST (BoundedXmlReader, RefusesACharacterReferenceOutsideUnicode)
{
    for (const auto* reference :
         { "&#x110000;", "&#x7FFFFFFF;", "&#xFFFFFFFF;", "&#1114112;", "&#4294967361;", "&#999999999999;", "&#1 ;" })
    {
        for (const auto& text :
             { "<r a=\"x" + juce::String (reference) + "\"/>", "<r>x" + juce::String (reference) + "</r>" })
        {
            juce::String problem;
            EXPECT_FALSE (BoundedXmlReader::readTree (text, &problem).isValid()) << text;
            EXPECT_TRUE (problem.contains ("character reference outside Unicode")) << text << ": " << problem;
            EXPECT_EQ (BoundedXmlReader::readElement (text, &problem), nullptr) << text;
            EXPECT_TRUE (problem.contains ("character reference outside Unicode")) << text << ": " << problem;
        }
    }

    const juce::String kept ("<r a=\"&#xD800;|&#0;|&#x10FFFF;|&#1114111;\">&#xD800;&#0;&#x10FFFF;</r>");
    juce::String problem;
    const auto element = BoundedXmlReader::readElement (kept, &problem);
    ASSERT_NE (element, nullptr) << problem;
    const auto expected = juce::XmlDocument::parse (kept);
    ASSERT_NE (expected, nullptr);
    EXPECT_TRUE (element->isEquivalentTo (expected.get(), false));
    const auto tree = BoundedXmlReader::readTree (kept, &problem);
    ASSERT_TRUE (tree.isValid()) << problem;
    EXPECT_TRUE (bytesOf (tree) == bytesOf (juce::ValueTree::fromXml (*expected)));
    const juce::juce_wchar value[] = { 0xd800, '|', '|', 0x10ffff, '|', 0x10ffff, 0 };
    EXPECT_EQ (tree["a"].toString(), juce::String (juce::CharPointer_UTF32 (value)));
}

// Texts and values are read in time linear in their length, whatever they are made of: a value of a
// million entities took 7.5 s (as a juce::String grows to the exact size of every append, each
// character of an entity copied the whole value so far), 5 million 300 s; and each "&" of a text
// with no ";" after it searched the rest of the text for one. Each kind is read at two sizes in one
// run: the larger, ten times the smaller, takes less than thirty times as long (quadratic time takes
// a hundred times). Each read is timed by the processor time of the thread that reads, not by the
// clock: on a machine whose cores other work keeps busy, a read taken off its core for a while would
// otherwise count the while. The best of a few tries counts, so that a cold cache does not.
struct LinearRead
{
    const char* name;
    const char* head;
    const char* unit; // repeated
    const char* tail;
};

void PrintTo (const LinearRead& r, std::ostream* os)
{
    *os << r.name;
}

class BoundedXmlReaderTime : public ::testing::TestWithParam<LinearRead>
{
protected:
    static double threadSeconds()
    {
        timespec now{};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    // A tree is what presets are read as; its text is read (and left out) as an element's is.
    static double secondsToRead (const juce::String& text, int tries)
    {
        double best = 1.0e9;
        for (int attempt = 0; attempt < tries; ++attempt)
        {
            const auto start = threadSeconds();
            juce::String problem;
            const auto tree = BoundedXmlReader::readTree (text, &problem);
            best = std::min (best, threadSeconds() - start);
        }
        return best;
    }
};

TEST_P (BoundedXmlReaderTime, IsLinearInTheInput)
{
    const auto& r = GetParam();
    const auto textOf = [&r] (int units)
    { return juce::String (r.head) + juce::String::repeatedString (juce::String::fromUTF8 (r.unit), units) + r.tail; };
    const auto smaller = secondsToRead (textOf (100000), 3);
    const auto larger = secondsToRead (textOf (1000000), 2);
    EXPECT_LT (larger, 30.0 * smaller) << "100,000 units in " << smaller << " s, 1,000,000 in " << larger << " s";
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, BoundedXmlReaderTime,
    ::testing::Values (LinearRead{ "ValueOfNamedEntities", "<r a=\"", "&quot;", "\"/>" },
                       LinearRead{ "ValueOfReferences", "<r a=\"", "&#233;", "\"/>" },
                       LinearRead{ "ValueOfUnknownEntities", "<r a=\"", "&e;", "\"/>" },
                       LinearRead{ "ValueOfCharactersAndEntities", "<r a=\"", "ab\xc3\xa9&amp;", "\"/>" },
                       LinearRead{ "ValueOfCharacters", "<r a=\"", "a\xc3\xa9", "\"/>" },
                       LinearRead{ "TextOfNamedEntities", "<r>", "&lt;", "</r>" },
                       LinearRead{ "TextOfReferences", "<r>", "&#x41;", "</r>" },
                       LinearRead{ "TextOfCharactersAndEntities", "<r>", "ab\xc3\xa9\r\n&amp;", "</r>" },
                       LinearRead{ "TextOfCharacters", "<r>", "a\xc3\xa9", "</r>" },
                       LinearRead{ "TextOfAmpersandsWithoutEnd", "<r>", "&a", "</r>" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A closing tag with no ">" after it ends the element on top, then the next one, down to the root
// (as JUCE's reader reads it): each searched the rest of the text for the ">", so a text nested 255
// deep took 255 times as long as one nested once, 16 s for a preset's 32 MB. The rest of the text is
// searched once, whatever the depth (the best of a few tries counts).
TEST (BoundedXmlReader, ReadsUnendedClosingTagsInTimeIndependentOfTheirDepth)
{
    const auto secondsToRead = [] (int depth)
    {
        const auto text =
            juce::String::repeatedString ("<a>", depth) + "</" + juce::String::repeatedString ("x", 1000000);
        double best = 1.0e9;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto start = juce::Time::getHighResolutionTicks();
            juce::String problem;
            EXPECT_TRUE (BoundedXmlReader::readTree (text, &problem).isValid()) << problem;
            best = std::min (best,
                             juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
        }
        return best;
    };
    const auto shallow = secondsToRead (1);
    const auto deep = secondsToRead (BoundedXmlReader::Limits().maxDepth - 1);
    EXPECT_LT (deep, 5.0 * shallow) << "nested once in " << shallow << " s, 255 deep in " << deep << " s";
}

// A file's byte-order mark is followed, as juce::File::loadFileAsString follows it.
TEST (BoundedXmlReader, ReadsFilesInUtf8AndUtf16)
{
    const auto file = parvane::test::scratchDirectory().getChildFile ("encoded.xml");
    const auto text = juce::String::fromUTF8 ("<r a=\"\xc3\xa9\"><b/></r>");

    juce::MemoryOutputStream utf8;
    utf8.write ("\xef\xbb\xbf", 3);
    utf8 << text;
    juce::MemoryOutputStream utf16;
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        utf16.writeShort ((short) *p);

    for (const auto* bytes : { &utf8, &utf16 })
    {
        ASSERT_TRUE (file.replaceWithData (bytes->getData(), bytes->getDataSize()));
        juce::String problem;
        const auto tree = BoundedXmlReader::readTree (file, &problem);
        ASSERT_TRUE (tree.isValid()) << problem;
        EXPECT_EQ (tree["a"].toString(), juce::String::fromUTF8 ("\xc3\xa9"));
        EXPECT_EQ (tree.getNumChildren(), 1);
    }
    file.deleteFile();
}
} // namespace
