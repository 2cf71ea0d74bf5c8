/*
 * Checks the preset search panel in two ways: tables for its static rules, and whole panels run
 * over a processor with a filled library. The fixture makes the query blank and local only, adds
 * entries under the library lock and runs an index pass, so a panel built afterwards finds them. A
 * panel starts its first search on construction and works in the background, so tests wait for
 * isSearching to turn false before they look at the results. The result tree has a "packs" node
 * whose children carry a name and a "presets" list, with "All" beside the named packs.
 */
#include "content_ui/SearchLayout.h"

#include "content/JsonToJuceReader.h"
#include "presets/PresetSearcher.h"

#include "presets/PresetTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

using namespace parvane::test;

namespace
{
// Empty pack or tags are left off the tree altogether, so a test sees an absent property rather
// than an empty one. An entry built this way with no pack is later expected under "User".
juce::ValueTree entry (const juce::String& name, const juce::String& pack, const juce::String& tags = {})
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("name", name, nullptr);
    if (pack.isNotEmpty())
        tree.setProperty ("pack", pack, nullptr);
    if (tags.isNotEmpty())
        tree.setProperty ("tags", tags, nullptr);
    return tree;
}

// A juce::ValueTree is a handle to a shared node, so passing it by value copies no data: the
// property also appears in the caller's tree. Pass a createCopy() where the caller's tree must
// stay as it was.
juce::ValueTree withProperty (juce::ValueTree tree, const juce::Identifier& key, const juce::var& value)
{
    tree.setProperty (key, value, nullptr);
    return tree;
}

// The names under one result pack, in order.
juce::StringArray namesIn (const juce::ValueTree& results, const juce::String& pack)
{
    // Background work can change the result tree, so the lock is held for the whole walk. Callers
    // may already hold it, which works because a juce::CriticalSection can be entered again by the
    // same thread.
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    juce::StringArray names;
    // A missing pack gives an invalid tree, and looping over that yields nothing. An absent pack
    // and an empty one therefore both read as an empty list.
    const auto node = results.getChildWithName ("packs").getChildWithProperty ("name", pack);
    for (const auto& item : node.getChildWithName ("presets"))
        names.add (item.getProperty ("name", item.getProperty ("title")).toString());
    return names;
}

// Gives the parsed JSON the tree form that the panel takes for a reply. The parser fills the tree
// it is handed, so the "response" root has to be made first.
juce::ValueTree replyTree (const juce::String& json)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader().parse (json, tree);
    return tree;
}

// A processor whose preset index holds the given library entries, and a browser over it.
class SearchLayoutTest : public ::testing::Test
{
protected:
    // Runs before a test body builds its panel, so the first search of that panel already sees
    // this query. With searchOnline off and searchLocal on, results come from the library or from
    // replies that a test feeds in by hand.
    void SetUp() override
    {
        auto query = library.apiAdaptor.getSearchQuery();
        query.search = {};
        query.searchOnline = false;
        query.searchLocal = true;
        library.apiAdaptor.setSearchQuery (query);
    }

    void addEntries (std::initializer_list<juce::ValueTree> entries)
    {
        {
            // Entries without id or file are pruned by the processor's own upkeep; give each an id.
            const juce::ScopedLock sl (library.getLibraryLock());
            // The copy keeps the new id out of the caller's tree, which shares its node with every
            // other handle to it.
            for (const auto& item : entries)
                library.getProductTree (product).appendChild (withProperty (item.createCopy(), "id", ++nextId),
                                                              nullptr);
        }
        // The inner block has ended, so the library lock is free again before the pass runs.
        // Without this pass the new entries would not yet be in the index that a panel searches.
        processor.getPresetSearcher()->runIndexPassNow();
    }

    // The synchronous notification starts the new search before setText returns. Otherwise
    // isSearching could still be false from the search before, and the wait would end at once on
    // old results. A failed ASSERT here leaves only this helper, not the test that called it.
    void search (SearchLayout& layout, const juce::String& text)
    {
        layout.getSearchBox().setText (text, juce::sendNotificationSync);
        ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));
    }

    // Raised before use, so the first entry gets 5001. It keeps counting over several addEntries
    // calls, so ids stay distinct within one test.
    int nextId = 5000;
    // The order of these members matters: the processor is built from the product name and the
    // library reference from the processor. Panels are locals of the test bodies, so they are gone
    // before the processor is destroyed.
    juce::String product = uniqueProductName ("Browser Test");
    PresetProcessor processor{ product };
    LibraryManager& library = loadedLibrary (processor);
};

//--------------------------------------------------------------------------------------------------
struct MatchCase
{
    const char* search;
    const char* property;
    const char* value;
    bool matches;
};

class SearchLayoutMatch : public ::testing::TestWithParam<MatchCase>
{
};

// The tree holds just the one property of the row, so a match can have come from nowhere else.
TEST_P (SearchLayoutMatch, MatchesTheListedPropertiesIgnoringCase)
{
    const auto& c = GetParam();
    const auto tree = withProperty (juce::ValueTree ("Preset"), c.property, c.value);
    EXPECT_EQ (SearchLayout::entryMatches (tree, c.search), c.matches);
}

// An empty search matches everything, and text is found inside words too: "TAG" is in "tagline"
// and "quen" in "Quenmoor". The "path" row contains its search text and still must not match,
// since paths are not searched.
INSTANTIATE_TEST_SUITE_P (Table, SearchLayoutMatch,
                          ::testing::Values (MatchCase{ "", "name", "Anything", true },
                                             MatchCase{ "TAG", "tags", "warm tagline", true },
                                             MatchCase{ "pad", "name", "Dark PAD", true },
                                             MatchCase{ "quen", "producer", "Quenmoor", true },
                                             MatchCase{ "drums", "title", "Big Drums", true },
                                             MatchCase{ "secret", "path", "/x/secret.fx", false },
                                             MatchCase{ "lead", "name", "Pad", false }));

//--------------------------------------------------------------------------------------------------
struct PackNameCase
{
    const char* relativePath; // below the user root; empty: no path
    // The entry's own "pack" property, which a folder below the user root overrides.
    const char* pack;
    // Whether the file is really written. A path below the user root whose file is missing must
    // give an empty pack name.
    bool createFile;
    const char* expected; // empty: left out
};

class SearchLayoutPackName : public ::testing::TestWithParam<PackNameCase>
{
};

// Builds an entry with the row's pack and, if the row has one, a path below a scratch user root,
// then compares the name the panel would list it under.
TEST_P (SearchLayoutPackName, FoldersOfTheUserRootNameThePack)
{
    const auto& c = GetParam();
    const auto userRoot = scratchDirectory().getChildFile ("pack-names");
    auto tree = entry ("x", c.pack);
    if (juce::String (c.relativePath).isNotEmpty())
    {
        const auto file = userRoot.getChildFile (c.relativePath);
        if (c.createFile)
            writeFile (file, "x");
        tree.setProperty ("path", file.getFullPathName(), nullptr);
    }
    EXPECT_EQ (SearchLayout::localPackName (tree, userRoot), juce::String (c.expected));
}

// For media, the part after the numbered folder counts: "API/Media/17/Drums/kick.wav" gives
// "Drums", while a file lying directly in 17 gives its own name, "loop.wav". For presets it is the
// folder holding the file, so "Warm Pads" wins over "Other". The missing b.fx gives an empty name
// even though its pack is set. Without a path the pack property is used, or "User" if that is
// empty too.
INSTANTIATE_TEST_SUITE_P (Table, SearchLayoutPackName,
                          ::testing::Values (PackNameCase{ "API/Media/17/Drums/kick.wav", "Store", true, "Drums" },
                                             PackNameCase{ "API/Media/17/loop.wav", "Store", true, "loop.wav" },
                                             PackNameCase{ "Presets/Prod/Warm Pads/a.fx", "Other", true, "Warm Pads" },
                                             PackNameCase{ "Presets/Prod/Gone/b.fx", "Gone", false, "" },
                                             PackNameCase{ "", "", false, "User" },
                                             PackNameCase{ "", "Factory Pack", false, "Factory Pack" }));

// This file does not exist either, yet the entry keeps "Factory": the rule that drops missing
// files holds only below the user root.
TEST (SearchLayoutPackName, PathsOutsideTheUserRootKeepTheirPack)
{
    auto tree = entry ("x", "Factory");
    tree.setProperty ("path", "/nonexistent/elsewhere/x.fx", nullptr);
    EXPECT_EQ (SearchLayout::localPackName (tree, scratchDirectory().getChildFile ("pack-names")), "Factory");
}

//--------------------------------------------------------------------------------------------------
TEST (SearchLayoutRules, SearchTypeAndPaging)
{
    // The product name must match as a whole. "Sample Player X" starts the same way and still
    // searches for presets.
    EXPECT_EQ (SearchLayout::searchTypeFor ("Sample Player"), ApiSearchQuery::clipsAndClipPacks);
    EXPECT_EQ (SearchLayout::searchTypeFor ("Sample Player X"), ApiSearchQuery::presetsAndPresetPacks);
    EXPECT_EQ (SearchLayout::searchTypeFor ("Reverb"), ApiSearchQuery::presetsAndPresetPacks);

    // The arguments are the current page and the number of pages. Of 5 pages, 1 and 2 lead on to
    // another and 3 is the last one fetched; a single page leads nowhere.
    EXPECT_TRUE (SearchLayout::wantsNextPage (1, 5));
    EXPECT_TRUE (SearchLayout::wantsNextPage (2, 5));
    EXPECT_FALSE (SearchLayout::wantsNextPage (3, 5));
    EXPECT_FALSE (SearchLayout::wantsNextPage (1, 1));
}

// Item numbers come from store replies: anything beyond an int, negative, fractional or not a number
// at all is never converted as it stands.
struct NumberCase
{
    const char* label;
    juce::var value;
    // The id expected from itemId, where -1 means that the value is not usable as an id.
    int id;
    // The count expected from itemCount when its fallback is -7.
    int count;
};

class SearchLayoutNumbers : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P (SearchLayoutNumbers, IdsAndCountsAreValidatedAndClamped)
{
    const auto& c = GetParam();
    EXPECT_EQ (SearchLayout::itemId (c.value), c.id) << c.label;
    // The fallback is a negative number that no valid count can equal, so a row shows whether the
    // value was used, clamped or replaced.
    EXPECT_EQ (SearchLayout::itemCount (c.value, -7), c.count) << c.label;
}

// Ids are strict and counts lenient. 2.5 is no id but counts as 2; 1.0e12 is no id but counts as
// maxItemCount. Negative, infinite, boolean, missing or non-numeric values give -1 and the
// fallback, while the text "17" is read as a number. The cast in the int64 row binds before the
// shift, so 1 << 40 is worked out in 64 bits. The last argument turns spaces in the labels into
// underscores, because GoogleTest allows only letters, digits and underscores in test names.
INSTANTIATE_TEST_SUITE_P (
    Table, SearchLayoutNumbers,
    ::testing::Values (NumberCase{ "plain", 42, 42, 42 }, NumberCase{ "zero", 0, 0, 0 },
                       NumberCase{ "as text", "17", 17, 17 }, NumberCase{ "negative", -5, -1, -7 },
                       NumberCase{ "huge", 1.0e12, -1, SearchLayout::maxItemCount },
                       NumberCase{ "huge int64", (juce::int64) 1 << 40, -1, SearchLayout::maxItemCount },
                       NumberCase{ "fraction", 2.5, -1, 2 }, NumberCase{ "word", "many", -1, -7 },
                       NumberCase{ "infinite", std::numeric_limits<double>::infinity(), -1, -7 },
                       NumberCase{ "boolean", true, -1, -7 }, NumberCase{ "missing", juce::var(), -1, -7 }),
    [] (const auto& info) { return juce::String (info.param.label).replaceCharacter (' ', '_').toStdString(); });

TEST (SearchLayoutRules, RepliesAreRoutedByTheirPath)
{
    const auto reply = [] (const juce::String& path)
    {
        ApiReply r;
        // The extra parameter gives the address a query part, which must not disturb the routing
        // by path.
        r.url = ApiTransport::makeRequestUrl (path).withParameter ("search", "x");
        return r;
    };
    using Kind = SearchLayout::ReplyKind;
    EXPECT_EQ (SearchLayout::classifyReply (reply ("presets/get_presets/")), Kind::search);
    EXPECT_EQ (SearchLayout::classifyReply (reply ("audioclip/search_audio/")), Kind::search);
    EXPECT_EQ (SearchLayout::classifyReply (reply ("clip/get_pack_info/")), Kind::pack);
    EXPECT_EQ (SearchLayout::classifyReply (reply ("presets/purchase/")), Kind::purchase);
    // The comparison is case-sensitive: the same path in other letter case is not taken for a
    // search reply.
    EXPECT_EQ (SearchLayout::classifyReply (reply ("Presets/Get_Presets/")), Kind::other);
    EXPECT_EQ (SearchLayout::classifyReply (reply ("marketing/get_news/")), Kind::other);
    ApiReply download;
    // An address that points to a local file is what marks a reply as a finished download.
    download.url = juce::URL (juce::File ("/tmp/x.wav"));
    EXPECT_EQ (SearchLayout::classifyReply (download), Kind::download);
}

//--------------------------------------------------------------------------------------------------
TEST_F (SearchLayoutTest, LocalPassListsEveryEntryUnderItsPackAndAll)
{
    // The entries must be in the index before the panel exists, since the first search starts with
    // its construction and no text is typed for it.
    addEntries ({ entry ("Warm Pad", "Pads", "soft tagline"), entry ("Bright Lead", "Leads"), entry ("Loose", "") });
    SearchLayout layout (processor);
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));

    const auto results = layout.getResults();
    EXPECT_EQ (namesIn (results, "All").size(), 3);
    EXPECT_EQ (namesIn (results, "Pads"), juce::StringArray ({ "Warm Pad" }));
    EXPECT_EQ (namesIn (results, "User"), juce::StringArray ({ "Loose" }));

    // Only "Warm Pad" has tags, and "TAG" is found in its "soft tagline" whatever the case.
    search (layout, "TAG");
    EXPECT_EQ (namesIn (layout.getResults(), "All"), juce::StringArray ({ "Warm Pad" }));

    // The placeholder text counts as an empty search, so all three entries come back instead of
    // none.
    search (layout, SearchBox::placeholder);
    EXPECT_EQ (namesIn (layout.getResults(), "All").size(), 3);
}

TEST_F (SearchLayoutTest, DistinctLocalEntriesWithoutIdsAreNotCollapsed)
{
    const auto folder = userPresetsFolder().getChildFile (product).getChildFile ("Pads");
    const auto first = writePreset (userPresetsFolder(), product, "Pads", "Pad A");
    SearchLayout layout (processor);
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));

    // Two entries of one name in one pack, told apart by their files.
    auto a = withProperty (entry ("Pad", "Pads"), "path", first.getFullPathName());
    // Only the path of this second file is used; the file itself is not written here.
    auto b = withProperty (entry ("Pad", "Pads"), "path", folder.getChildFile ("Pad B.fx").getFullPathName());
    layout.addPresetResult ("Pads", a, false);
    layout.addPresetResult ("Pads", b, false);
    // The first entry again, with the same path: it must merge with the one already listed, so two
    // names remain and not three.
    layout.addPresetResult ("Pads", a, false);
    EXPECT_EQ (namesIn (layout.getResults(), "Pads"), juce::StringArray ({ "Pad", "Pad" }));
}

// Describes two entries, both named "Pad", added one after the other, and what "All" must hold
// afterwards.
struct MergeCase
{
    const char* label;
    int firstId; // -1: none
    const char* firstPack;
    int secondId;
    const char* secondPack;
    // Applies to the second entry only; the first is added without overwriting.
    bool overwrite;
    int expectedInAll;
    const char* expectedTags; // of the first entry in "All"
};

// SearchLayoutTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class SearchLayoutMerge : public SearchLayoutTest, public ::testing::WithParamInterface<MergeCase>
{
};

// The tags "first" and "second" tell which of the two entries survived a merge.
TEST_P (SearchLayoutMerge, SameItemsMeetDistinctOnesStayApart)
{
    const auto& c = GetParam();
    SearchLayout layout (processor);
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));
    auto first = entry ("Pad", c.firstPack, "first");
    auto second = entry ("Pad", c.secondPack, "second");
    // A row with -1 leaves the property off, so the entry really has no id.
    if (c.firstId >= 0)
        first.setProperty ("id", c.firstId, nullptr);
    if (c.secondId >= 0)
        second.setProperty ("id", c.secondId, nullptr);

    layout.addPresetResult (c.firstPack, first, false);
    layout.addPresetResult (c.secondPack, second, c.overwrite);

    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto all = layout.getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
    const auto list = all.getChildWithName ("presets");
    EXPECT_EQ (list.getNumChildren(), c.expectedInAll) << c.label;
    EXPECT_EQ (list.getChild (0).getProperty ("tags").toString(), juce::String (c.expectedTags)) << c.label;
}

// Equal ids meet in one entry, and the overwrite flag decides whose tags stay. Ids 5 and 6 stay
// apart despite the same name and pack. An entry without an id meets one with id 9 through name
// and pack, leaving one entry tagged "second". With no ids and packs "P" and "Q", both remain.
INSTANTIATE_TEST_SUITE_P (
    Table, SearchLayoutMerge,
    ::testing::Values (MergeCase{ "same id, store reply overwrites", 5, "P", 5, "P", true, 1, "second" },
                       MergeCase{ "same id, local entry dropped", 5, "P", 5, "P", false, 1, "first" },
                       MergeCase{ "different ids, same name", 5, "P", 6, "P", true, 2, "first" },
                       MergeCase{ "local entry met by its store copy", -1, "P", 9, "P", true, 1, "second" },
                       MergeCase{ "same name in two packs", -1, "P", -1, "Q", true, 2, "first" }));

TEST_F (SearchLayoutTest, SearchReplyMergesPresetsOnlyAndPacksGetNames)
{
    SearchLayout layout (processor);
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));

    // When a reply holds presets, its "packs" list is passed over, so "Ignored" must not turn up.
    layout.parseSearchReply (replyTree (R"({"presets":[{"id":1,"name":"Dark Pad","pack":"Dark"}],
                                            "packs":[{"name":"Ignored"}]})"));
    // A reply with packs alone does add them. This pack comes with "pack_name" only and must still
    // be found by "name", the property that packs are looked up by.
    layout.parseSearchReply (replyTree (R"({"packs":[{"pack_name":"Only Pack Name","id":77}]})"));

    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto packs = layout.getResults().getChildWithName ("packs");
    // Takes the results lock a second time on this thread, which the re-entrant lock allows.
    EXPECT_EQ (namesIn (layout.getResults(), "Dark"), juce::StringArray ({ "Dark Pad" }));
    EXPECT_FALSE (packs.getChildWithProperty ("name", "Ignored").isValid());
    EXPECT_TRUE (packs.getChildWithProperty ("name", "Only Pack Name").isValid());
}

TEST_F (SearchLayoutTest, PaginationAsksForPagesTwoAndThreeOnly)
{
    SearchLayout layout (processor);
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));
    auto& client = layout.getClient();

    // Page 1 of 5 leads on, so the query already stands at 2 when the call returns; no wait is
    // needed before reading it.
    layout.parseSearchReply (replyTree (R"({"presets":[],"pagination":{"page":1,"pages":5}})"));
    EXPECT_EQ (client.getSearchQuery().page, 2);
    // Page 3 is the last one asked for, so the query stays at 3 although 5 pages exist.
    layout.parseSearchReply (replyTree (R"({"presets":[],"pagination":{"page":3,"pages":5}})"));
    EXPECT_EQ (client.getSearchQuery().page, 3);
    // With a single page the query goes back to 1 instead of keeping the 3 from the reply before.
    layout.parseSearchReply (replyTree (R"({"presets":[],"pagination":{"page":1,"pages":1}})"));
    EXPECT_EQ (client.getSearchQuery().page, 1);
}

TEST_F (SearchLayoutTest, PurchaseMarksEveryNodeOfThatIdOwned)
{
    SearchLayout layout (processor);
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));
    // Each added preset appears twice in the tree, under its pack and under "All". That is why
    // both counts below must reach 2.
    layout.addPresetResult ("Store", withProperty (entry ("Bought", "Store"), "id", 42), true);
    layout.addPresetResult ("Store", withProperty (entry ("Other", "Store"), "id", 43), true);

    layout.markOwned (layout.getResults(), 42);

    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    int owned = 0, notOwned = 0;
    // A std::function rather than a plain lambda, because the walk has to call itself by name.
    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& node)
    {
        for (const auto& child : node)
        {
            // The default of 0 keeps nodes without an id, such as the packs and their lists, out
            // of both counts.
            if ((int) child.getProperty ("id", 0) == 42)
                owned += (bool) child.getProperty ("owned") ? 1 : 0;
            // Looks for the property itself, not its value: the other item must not even be given
            // an "owned" set to false.
            if ((int) child.getProperty ("id", 0) == 43)
                notOwned += child.hasProperty ("owned") ? 0 : 1;
            walk (child);
        }
    };
    walk (layout.getResults());
    EXPECT_EQ (owned, 2); // in its pack and in "All"
    EXPECT_EQ (notOwned, 2);
}

TEST_F (SearchLayoutTest, TogglesSetTheQueryAndClearTheResults)
{
    addEntries ({ entry ("Warm Pad", "Pads") });
    SearchLayout layout (processor);
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));
    ASSERT_EQ (namesIn (layout.getResults(), "All").size(), 1);

    // triggerClick only posts the click. The toggle state is awaited first, since isSearching is
    // still false until the click arrives and waiting for that alone could end too early.
    layout.getLocalButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return !layout.getLocalButton().getToggleState(); }));
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));
    EXPECT_FALSE (layout.getClient().getSearchQuery().searchLocal);
    EXPECT_TRUE (namesIn (layout.getResults(), "All").isEmpty());

    layout.getLocalButton().triggerClick();
    // Both conditions sit in one wait: the button has to be on again and the search it started has
    // to be over.
    ASSERT_TRUE (runUntil ([&] { return layout.getLocalButton().getToggleState() && !layout.isSearching(); }));
    EXPECT_TRUE (layout.getClient().getSearchQuery().searchLocal);
    EXPECT_EQ (namesIn (layout.getResults(), "All").size(), 1);
}

// 3000 entries make a pass long enough for newer searches to overtake it. They are spread over 40
// packs by i % 40, so entry 41 lands in "Pack 1".
TEST_F (SearchLayoutTest, ANewerSearchLeavesNoStaleResults)
{
    {
        const juce::ScopedLock sl (library.getLibraryLock());
        auto tree = library.getProductTree (product);
        for (int i = 0; i < 3000; ++i)
            tree.appendChild (
                withProperty (entry ("Pad " + juce::String (i), "Pack " + juce::String (i % 40)), "id", i + 1),
                nullptr);
        tree.appendChild (withProperty (entry ("Unique Lead", "Leads"), "id", 9999), nullptr);
    }
    processor.getPresetSearcher()->runIndexPassNow();
    SearchLayout layout (processor);

    // Typing quickly: each keystroke starts a new search before the older pass has ended.
    for (const auto* text : { "p", "pa", "pad", "u", "un", "unique" })
        layout.getSearchBox().setText (text, juce::sendNotificationSync);
    // One wait after the last text covers all six searches.
    ASSERT_TRUE (runUntil ([&] { return !layout.isSearching(); }));

    // The exact comparison matters: a single "Pad" name left by an overtaken pass makes it fail.
    EXPECT_EQ (namesIn (layout.getResults(), "All"), juce::StringArray ({ "Unique Lead" }));
}

// Two open browsers share the library's client. A search reply reaches only the browser whose search
// asked for it, and never one whose newer search has replaced the one that asked.
TEST_F (SearchLayoutTest, SearchRepliesReachOnlyTheBrowserThatAskedForThem)
{
    SearchLayout first (processor);
    SearchLayout second (processor);
    ASSERT_TRUE (runUntil ([&] { return !first.isSearching() && !second.isSearching(); }));
    auto& client = first.getClient();
    // Puts a reply into the shared client as if it had arrived from the store for the given owner.
    // The mask keeps the id made from the name between 0 and 65535, so it is never negative.
    const auto record = [&client] (const juce::String& name, juce::int64 owner)
    {
        const auto url = ApiTransport::makeRequestUrl ("presets/get_presets/").withParameter ("search", name);
        client.recordReply (url,
                            R"({"presets":[{"id":)" + juce::String (name.hashCode() & 0xffff) + R"(,"name":")" + name +
                                R"(","pack":"Store"}]})",
                            false, owner);
    };

    // Must be read before the new text is set, because the new search gives the browser another
    // owner value.
    const auto staleOwner = first.getSearchOwner();
    first.getSearchBox().setText ("newer", juce::sendNotificationSync); // replaces the search that asked
    ASSERT_NE (first.getSearchOwner(), staleOwner);
    record ("For First", first.getSearchOwner());
    record ("For Second", second.getSearchOwner());
    record ("Too Late", staleOwner);
    // All three replies are recorded before this one message. JUCE delivers it later from the
    // message loop, hence the wait below.
    client.sendChangeMessage();

    ASSERT_TRUE (runUntil (
        [&]
        {
            return namesIn (first.getResults(), "All").contains ("For First") &&
                   namesIn (second.getResults(), "All").contains ("For Second") && !first.isSearching() &&
                   !second.isSearching();
        }));
    // The condition is never true, so this just runs the message loop up to its limit of 100. A
    // wrongly routed or late reply gets time to show up before the exact comparisons.
    runUntil ([] { return false; }, 100);
    EXPECT_EQ (namesIn (first.getResults(), "All"), juce::StringArray ({ "For First" }));
    EXPECT_EQ (namesIn (second.getResults(), "All"), juce::StringArray ({ "For Second" }));
    // Each browser took its own replies (the late one too) out of the client.
    for (const auto& reply : client.getReplies())
        EXPECT_FALSE (reply.url.toString (false).endsWith ("presets/get_presets/")) << reply.text;
}

TEST_F (SearchLayoutTest, LatePostedWorkAfterDestructionDoesNothing)
{
    addEntries ({ entry ("Warm Pad", "Pads") });
    // Repeated so that the panel is destroyed at varying points of its search and posted work.
    for (int i = 0; i < 20; ++i)
    {
        auto layout = std::make_unique<SearchLayout> (processor);
        layout->getSearchBox().setText ("warm", juce::sendNotificationSync);
        ApiReply reply;
        reply.url = ApiTransport::makeRequestUrl ("presets/get_presets/");
        // The response tree is filled in directly, so the panel receives a reply that is already
        // parsed.
        reply.response = replyTree (R"({"presets":[{"id":1,"name":"Dark Pad"}],"pagination":{"page":1,"pages":1}})");
        layout->parseResponseBackground (reply);
        layout.reset(); // the posted paging and refresh tasks now find no panel
    }
    int spins = 0;
    // The condition turns true on its 21st call, which lets the message loop run the posted tasks
    // while the processor still exists. The test passes if none of them touches a destroyed panel.
    EXPECT_TRUE (runUntil ([&] { return ++spins > 20; }));
}
} // namespace
