/*
 * Feeds hand-built result trees to SearchCols and checks what clicks, scrolling and card handlers
 * do to the client's search query, the recorded buy requests and the cards and rows on show. The
 * base fixture shares a processor, its API client and one SearchCols, with the query put into a
 * known state before a test runs. A derived fixture hands over scripted pack downloads before it
 * shows a pack, so progress and completion are set by hand. The lock tests swap node properties as
 * the results lock is taken and released. Rules that need no component are checked through static
 * functions.
 */
#include "content_ui/SearchCols.h"

#include "content/DownloadLocations.h"
#include "content/LibraryManager.h"
#include "content_ui/SearchLayout.h"

#include "presets/PresetTestSupport.h"
#include "support/LockHooks.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace parvane::test;

namespace
{
juce::MouseEvent pressAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// An empty name or an id of -1 leaves that property off the node instead of storing it, so tests
// can build packs that lack a name or an id.
juce::ValueTree pack (const juce::String& name, int id = -1)
{
    juce::ValueTree node ("pack");
    if (name.isNotEmpty())
        node.setProperty ("name", name, nullptr);
    if (id != -1)
        node.setProperty ("id", id, nullptr);
    return node;
}

// The tree holds count + 1 children, because a nameless pack comes first. The named ones get ids
// from 100 upwards, so a count of 25 gives Pack 0 with id 100 up to Pack 24 with id 124.
juce::ValueTree resultsWithPacks (int count)
{
    juce::ValueTree results ("results");
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    packs.appendChild (pack ({}), nullptr); // no name: never a card, never counted
    for (int i = 0; i < count; ++i)
        packs.appendChild (pack ("Pack " + juce::String (i), 100 + i), nullptr);
    return results;
}

class SearchColsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The query is read, changed and written back as a whole, so fields not set here keep the
        // values the client already had.
        auto query = client().getSearchQuery();
        query.searchOnline = false;
        query.search = {};
        query.page = 1;
        // More than one page is needed for the paging test: with page 1 of 5 there is a next page
        // to ask for.
        query.pages = 5;
        query.packId = -1;
        query.packName = {};
        query.searchType = ApiSearchQuery::presetsAndPresetPacks;
        client().setSearchQuery (query);
        cols.setBounds (0, 0, 500, 300);
        // Records the name and drops the function passed along with it, so the purchase step is
        // not run from here and a buy request shows up purely as an entry in askedToBuy.
        cols.askToBuy = [this] (const juce::String& what, std::function<void()>) { askedToBuy.add (what); };
    }

    API_Adaptor& client() { return processor.sharedData->getLibraryManager().apiAdaptor; }

    // The processor must be declared before the columns: they are built from it, and reverse
    // destruction order takes them down while it still exists.
    PresetProcessor processor{ uniqueProductName ("Columns Test") };
    SearchCols cols{ processor };
    juce::StringArray askedToBuy;
};

TEST_F (SearchColsTest, PackCardsAreMadeTenAtATimeThenTheEndAsksForTheNextPage)
{
    const auto results = resultsWithPacks (25);
    cols.setResults (results);
    EXPECT_EQ (cols.getPackColumn().getNumCards(), 10);
    // The first card becomes the selection.
    EXPECT_EQ (cols.getPackColumn().selectedPack.getProperty ("name").toString(), "Pack 0");

    // Scrolling the pack column to its end, as the user's wheel would: the bar reports the move.
    const auto scrollToEnd = [this]
    {
        // Laying out first makes the height cover the cards added by the previous round. The
        // viewport limits the requested position to the last one possible, so passing the full
        // height lands exactly at the end.
        cols.getPackColumn().resized();
        cols.getPackViewport().setViewPosition (0, cols.getPackColumn().getHeight());
    };
    // The 25 packs arrive as 10 at first, then 10 more, then the remaining 5, so two scrolls are
    // enough to show them.
    for (const int expected : { 20, 25 })
    {
        scrollToEnd();
        ASSERT_TRUE (cols.getPackViewport().getVerticalScrollBar().isVisible());
        // The wait accepts a count at or above the target, and the exact check after it catches a
        // batch that adds too many.
        ASSERT_TRUE (runUntil ([&] { return cols.getPackColumn().getNumCards() >= expected; }));
        EXPECT_EQ (cols.getPackColumn().getNumCards(), expected);
    }
    // All cards shown: the end asks for the next page, once the client is idle.
    ASSERT_TRUE (runUntil ([&] { return !client().isBusy(); }));
    auto query = client().getSearchQuery(); // the selected pack's explore restarted paging
    // Starting again from page 1 means that the page 2 awaited below can come from the scroll to
    // the end and not from an earlier step.
    query.page = 1;
    query.pages = 5;
    client().setSearchQuery (query);
    scrollToEnd();
    EXPECT_TRUE (runUntil ([&] { return client().getSearchQuery().page == 2; }));
    client().clearRequests();
}

TEST_F (SearchColsTest, DuplicateNamesGiveOneCardAndCountTowardsTheLimit)
{
    juce::ValueTree results ("results");
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    // Nodes 0 and 1 are both called Pack 0. The first batch takes nodes 0 to 9, and the duplicate
    // uses up one of its ten places without giving a card, which leaves nine. Pack 10 and Pack 11
    // lie beyond this batch.
    for (int i = 0; i < 12; ++i)
        packs.appendChild (pack (i == 1 ? "Pack 0" : "Pack " + juce::String (i)), nullptr);
    cols.setResults (results);
    EXPECT_EQ (cols.getPackColumn().getNumCards(), 9);
}

TEST_F (SearchColsTest, SelectedCardGrowsToItsWidthOthersToHalf)
{
    cols.setResults (resultsWithPacks (3));
    auto& column = cols.getPackColumn();
    // Steps the animation directly instead of waiting for a timer. The bound of 200 steps keeps
    // the test from hanging if the heights never settle.
    for (int i = 0; i < 200 && column.isAnimating(); ++i)
        column.animationStep();
    const auto width = column.getCard (0)->getWidth();
    ASSERT_GT (width, 0);
    // Card 0 is the selection, as the first card. Both heights are capped at 200: a width of 240
    // would give 200 for the selected card and 120 for the others, while a width of 150 would give
    // 150 and 75.
    EXPECT_FLOAT_EQ (column.getCard (0)->cardHeight, (float) juce::jmin (width, 200));
    EXPECT_FLOAT_EQ (column.getCard (1)->cardHeight, (float) juce::jmin (width / 2, 200));
}

// Pairs the id put on the pack node with the restriction a click should leave in the query. An id
// of -1 stands for a pack without an id property.
struct CardClickCase
{
    int id;
    int expectedPackId;
    const char* expectedPackName;
};

class SearchColsCardClick : public SearchColsTest, public ::testing::WithParamInterface<CardClickCase>
{
};

// A click must set one restriction and leave the other at its neutral value, since a leftover name
// next to an id would narrow the search twice. It must also restart paging, because the old page
// number belongs to a different result list.
TEST_P (SearchColsCardClick, RestrictsTheSearchByNameOrById)
{
    juce::ValueTree results ("results");
    results.getOrCreateChildWithName ("packs", nullptr).appendChild (pack ("Warm", GetParam().id), nullptr);
    cols.setResults (results);
    auto query = client().getSearchQuery();
    // Page 3 makes the reset visible; from the fixture's page 1 the final check would pass without
    // any reset.
    query.page = 3;
    client().setSearchQuery (query);

    auto* card = cols.getPackColumn().getCard (0);
    // The press is handed to the columns, but the event names the card as its component and its
    // coordinates are relative to that card. This is how the handler can tell which card was hit.
    cols.mouseDown (pressAt (*card, 10.0f, 10.0f));

    const auto after = client().getSearchQuery();
    EXPECT_EQ (after.packId, GetParam().expectedPackId);
    EXPECT_EQ (after.packName, juce::String (GetParam().expectedPackName));
    EXPECT_EQ (after.page, 1);
}

// Without an id the search is restricted to the name Warm and packId stays -1. With id 77 the id
// is used and the name stays empty.
INSTANTIATE_TEST_SUITE_P (Table, SearchColsCardClick,
                          ::testing::Values (CardClickCase{ -1, -1, "Warm" }, CardClickCase{ 77, 77, "" }));

TEST_F (SearchColsTest, RowsSkipNodesWithoutNameOrTitleAndClearForgetsTheList)
{
    juce::ValueTree results ("results");
    auto warm = pack ("Warm");
    auto list = warm.getOrCreateChildWithName ("presets", nullptr);
    // Of the three nodes, the first has a name, the second only an id and the third a title. The
    // second gives no row, so two rows are expected from three children.
    list.appendChild (juce::ValueTree ("object", { { "name", "A" } }), nullptr);
    list.appendChild (juce::ValueTree ("object", { { "id", 3 } }), nullptr);
    list.appendChild (juce::ValueTree ("object", { { "title", "Clip" } }), nullptr);
    results.getOrCreateChildWithName ("packs", nullptr).appendChild (warm, nullptr);
    cols.setResults (results);

    EXPECT_EQ (cols.getPresetColumn().getNumRows(), 2);
    cols.clear();
    EXPECT_EQ (cols.getPresetColumn().getNumRows(), 0);
    // Clearing must also let go of the node itself, not just hide its rows, or the column would
    // keep the old result list alive.
    EXPECT_FALSE (cols.getPresetColumn().listNode.isValid());
}

// The rightmost 20 pixels of a row fetch a missing item and never buy on one click: a local item
// only asks the user first.
TEST_F (SearchColsTest, HotZoneFetchesOrAsksBeforeBuying)
{
    // Links on the (closed) loopback service: a fetch goes nowhere beyond this machine.
    const auto local = juce::URL (ApiTransport::getBaseAddress() + "media/clips/have.wav");
    const auto missing = juce::URL (ApiTransport::getBaseAddress() + "media/clips/missing.wav");
    // The link is mapped to its place in the local mirror. Whether a file exists at that place is
    // what separates the two rows of this test.
    const auto haveFile = SearchCols::localFileFor (local);
    ASSERT_TRUE (haveFile.getParentDirectory().createDirectory());
    // The content is not real audio; for this test the file merely has to exist for the item to
    // count as local.
    ASSERT_TRUE (haveFile.replaceWithText ("x"));

    juce::ValueTree results ("results");
    auto clips = pack ("Clips");
    auto list = clips.getOrCreateChildWithName ("presets", nullptr);
    list.appendChild (
        juce::ValueTree ("object", { { "title", "Have" }, { "id", 5 }, { "preview_link", local.toString (true) } }),
        nullptr);
    list.appendChild (
        juce::ValueTree ("object",
                         { { "title", "Missing" }, { "id", 6 }, { "preview_link", missing.toString (true) } }),
        nullptr);
    results.getOrCreateChildWithName ("packs", nullptr).appendChild (clips, nullptr);
    cols.setResults (results);
    ASSERT_EQ (cols.getPresetColumn().getNumRows(), 2);

    auto* have = cols.getPresetColumn().getRow (0);
    // Five pixels in from the right edge lies within the 20 pixel zone. The position is taken from
    // the row's own width, so the test holds for any column width above that.
    cols.mouseDown (pressAt (*have, (float) have->getWidth() - 5.0f, 10.0f));
    EXPECT_EQ (askedToBuy, juce::StringArray ({ "Have" }));
    EXPECT_EQ (cols.getPresetColumn().selectedRow.getProperty ("title").toString(), "Have");

    auto* absent = cols.getPresetColumn().getRow (1);
    cols.mouseDown (pressAt (*absent, (float) absent->getWidth() - 5.0f, 10.0f));
    // The same spot on the missing item must not ask to buy, so the list of requests still holds
    // just the one from the first row.
    EXPECT_EQ (askedToBuy.size(), 1);

    cols.mouseDown (pressAt (*have, 10.0f, 10.0f)); // elsewhere in the row: selects only
    EXPECT_EQ (askedToBuy.size(), 1);
    haveFile.deleteFile();
}

TEST_F (SearchColsTest, DoubleClickLoadsAPresetOrFetchesAMissingClip)
{
    juce::ValueTree results ("results");
    auto warm = pack ("Warm");
    warm.getOrCreateChildWithName ("presets", nullptr)
        .appendChild (juce::ValueTree ("object", { { "name", "Warm Pad" } }), nullptr);
    results.getOrCreateChildWithName ("packs", nullptr).appendChild (warm, nullptr);
    cols.setResults (results);
    int loaded = 0;
    cols.onItemLoaded = [&] { ++loaded; };

    cols.mouseDoubleClick (pressAt (*cols.getPresetColumn().getRow (0), 10.0f, 10.0f));
    EXPECT_EQ (loaded, 1);
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "Warm Pad"); // no file: asked from the store

    auto query = client().getSearchQuery();
    // The row and its node stay the same and only the search type changes, so it is the query that
    // decides whether a double click treats the item as a preset or as a clip.
    query.searchType = ApiSearchQuery::clipsAndClipPacks;
    client().setSearchQuery (query);
    cols.mouseDoubleClick (pressAt (*cols.getPresetColumn().getRow (0), 10.0f, 10.0f));
    EXPECT_EQ (loaded, 1); // a clip without a local file is not loaded
}

TEST (SearchColsRules, ScrollEndNeedsContentAbove30AndLies15PixelsAway)
{
    // The first argument is the full length and the second the end of the visible part. A length
    // of 30 is refused even when fully scrolled. Above that, up to 15 pixels may be missing: 400 -
    // 385 = 15 passes and 400 - 384 = 16 does not.
    EXPECT_FALSE (SearchCols::isAtEnd (30.0, 30.0));
    EXPECT_TRUE (SearchCols::isAtEnd (31.0, 31.0));
    EXPECT_TRUE (SearchCols::isAtEnd (400.0, 385.0));
    EXPECT_FALSE (SearchCols::isAtEnd (400.0, 384.0));
}

TEST (SearchColsRules, ItemUrlPrefersTheNodesPreviewLink)
{
    juce::ValueTree node ("object");
    auto asset = node.getOrCreateChildWithName ("asset", nullptr);
    // Links are added from the weakest to the strongest, so each new one must take over from the
    // last: first the asset's preview link, then the asset's download link, and finally the
    // preview link on the node itself.
    asset.setProperty ("preview_link", "https://x.test/p.wav", nullptr);
    EXPECT_EQ (SearchCols::getItemUrl (node).toString (true), "https://x.test/p.wav");
    asset.setProperty ("download_link", "https://x.test/d.wav", nullptr);
    EXPECT_EQ (SearchCols::getItemUrl (node).toString (true), "https://x.test/d.wav");
    node.setProperty ("preview_link", "https://x.test/n.wav", nullptr);
    EXPECT_EQ (SearchCols::getItemUrl (node).toString (true), "https://x.test/n.wav");
}

TEST (SearchColsRules, RowDragDescriptionAndTagPills)
{
    using Row = SearchCols::PresetColumn::PresetItem;
    juce::ValueTree node ("object", { { "preview_link", "https://x.test/p.wav" } });
    EXPECT_EQ (Row::dragDescription (node), "https://x.test/p.wav");
    // With both properties present the path wins over the link, so a drag carries the local file
    // when the node names one.
    node.setProperty ("path", "/u/a.fx", nullptr);
    EXPECT_EQ (Row::dragDescription (node), "/u/a.fx");

    // The quotes hold the two words of dark pad together as one tag and are themselves dropped
    // from the result.
    const auto tags = Row::splitTags ("warm, \"dark pad\"");
    ASSERT_EQ (tags, juce::StringArray ({ "warm", "dark pad" }));
    // Pills are laid out from the right, starting 4 pixels in: 400 - 4 = 396. At a width of 150
    // the first pill would have to fit between 120 and 146, which is too narrow for either tag, so
    // the list comes back empty.
    const auto pills = Row::tagPills (tags, 400, 20);
    ASSERT_EQ (pills.size(), 2);
    EXPECT_EQ (pills[0].getRight(), 396); // the last tag sits rightmost
    EXPECT_LT (pills[1].getRight(), pills[0].getX());
    EXPECT_TRUE (Row::tagPills (tags, 150, 20).isEmpty()); // pills stop before x 120
}

// The extension is part of the case because it changes the verdict: the same six unknown bytes
// fail as .png but pass as .bin.
struct ImageCase
{
    const char* label;
    std::vector<juce::uint8> bytes;
    const char* extension;
    bool complete;
};

class SearchColsImageFile : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P (SearchColsImageFile, OnlyWholePngAndJpegFilesPass)
{
    const auto& c = GetParam();
    // Cases with the same extension share one file. Its content is replaced as a whole for each
    // case, so bytes from an earlier one cannot affect the result.
    const auto file = scratchDirectory().getChildFile ("image-check").getChildFile (juce::String ("f") + c.extension);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (c.bytes.data(), c.bytes.size());
    EXPECT_EQ (isCompleteImageFile (file), c.complete) << c.label;
}

// Encodes a tiny picture in memory. A PNG ends with a 12 byte IEND chunk made of length, type and
// checksum, 4 bytes each. Cutting 8 bytes removes the type and checksum, so the signature is still
// right but the ending is not.
std::vector<juce::uint8> pngBytes (bool whole)
{
    juce::Image image (juce::Image::RGB, 4, 4, true);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    std::vector<juce::uint8> bytes ((const juce::uint8*) out.getData(),
                                    (const juce::uint8*) out.getData() + out.getDataSize());
    if (!whole)
        bytes.resize (bytes.size() - 8);
    return bytes;
}

// The JPEG cases differ just in their last two bytes, where ff d9 is the end marker. Neither could
// be decoded as a picture, so the check has to judge by the start and end of the file. The three
// byte case is shorter than a PNG signature and must be refused without reading past the end.
INSTANTIATE_TEST_SUITE_P (
    Table, SearchColsImageFile,
    ::testing::Values (ImageCase{ "whole png", pngBytes (true), ".png", true },
                       ImageCase{ "cut png", pngBytes (false), ".png", false },
                       ImageCase{ "whole jpeg", { 0xff, 0xd8, 0xff, 0xe0, 0, 0, 0xff, 0xd9 }, ".jpg", true },
                       ImageCase{ "cut jpeg", { 0xff, 0xd8, 0xff, 0xe0, 0, 0, 0x12, 0x34 }, ".jpg", false },
                       ImageCase{ "unknown as png", { 1, 2, 3, 4, 5, 6 }, ".png", false },
                       ImageCase{ "unknown other", { 1, 2, 3, 4, 5, 6 }, ".bin", true },
                       ImageCase{ "three bytes", { 0x89, 'P', 'N' }, ".png", false }));
} // namespace

namespace
{
// Pack downloads the test drives by hand: what runs and how far, and what the cards asked for.
class ScriptedPackDownloads final : public SearchCols::PackDownloads
{
public:
    // At most one pack runs at a time, the one whose id equals runningId.
    bool isDownloading (int packId) const override { return packId == runningId; }
    float getProgress() const override { return progress; }
    // Marks the pack as running at once and notes the request as product/id, for example
    // Mirebell/31, so a test can compare both parts in one string.
    void start (const juce::String& product, int packId) override
    {
        started.add (product + "/" + juce::String (packId));
        runningId = packId;
    }
    // Progress keeps its last value here. A card that should stop showing the download has to go
    // by isDownloading and not by the progress figure.
    void cancel() override
    {
        ++cancels;
        runningId = -1;
    }

    // Tests also write this directly, to make a download appear or end without a start or cancel
    // being counted; -1 means that nothing runs.
    int runningId = -1;
    float progress = 0.0f;
    juce::StringArray started;
    int cancels = 0;
};

class SearchColsPackCard : public SearchColsTest
{
protected:
    // Shows the given node as the only pack and returns its card, which stays owned by the pack
    // column. Callers set the node's properties beforehand, so that the refresh in here already
    // sees them.
    SearchCols::PackColumn::PackItem& showPack (juce::ValueTree node)
    {
        juce::ValueTree results ("results");
        results.getOrCreateChildWithName ("packs", nullptr).appendChild (node, nullptr);
        auto downloads = std::make_unique<ScriptedPackDownloads>();
        // The plain pointer has to be taken before the move, which leaves the local unique_ptr
        // empty. From then on the columns own the object, and the next showPack points scripted at
        // a new one.
        scripted = downloads.get();
        // The downloads go in before the results, so a card created by setResults meets the
        // scripted object from its first query.
        cols.setPackDownloads (std::move (downloads));
        cols.setResults (results);
        auto& card = *cols.getPackColumn().getCard (0);
        // Refreshing at once saves waiting for the card's timer and lets a test check installed
        // state, artwork and progress straight away.
        card.refreshNow();
        return card;
    }

    const LibraryManager::Locations& locations() { return processor.sharedData->getLibraryManager().getLocations(); }

    ScriptedPackDownloads* scripted = nullptr;
};

// Says where a pack of a given kind is placed before its card is built, and whether the card
// should then count it as installed.
struct InstalledCase
{
    const char* label;
    bool clipPack;
    const char* where; // "factory", "user", "samples", "library" or "" (nowhere)
    bool installed;
};

class SearchColsInstalled : public SearchColsPackCard, public ::testing::WithParamInterface<InstalledCase>
{
};

TEST_P (SearchColsInstalled, CardShowsWhetherThePackIsPresentLocally)
{
    const auto& c = GetParam();
    // The label is part of the name, so a folder or library entry from one case cannot satisfy the
    // lookup of another.
    const auto name = juce::String ("Installed ") + c.label;
    const auto product = processor.getName();
    const juce::String where (c.where);
    juce::File folder;
    // Preset packs lie below a folder named after the product, while sample packs lie directly in
    // the samples folder. For the library case and the empty string the folder stays a default
    // File, and the creation and removal steps are skipped.
    if (where == "factory")
        folder = locations().factoryPresetsFolder().getChildFile (product).getChildFile (name);
    else if (where == "user")
        folder = locations().userPresetsFolder().getChildFile (product).getChildFile (name);
    else if (where == "samples")
        folder = locations().samplesFolder().getChildFile (name);
    if (folder != juce::File())
        ASSERT_TRUE (folder.createDirectory());
    // The library's files finish loading in the background and then replace the category trees: an
    // entry appended before that would be gone. Entries without an id or file are pruned by the
    // index upkeep, so this one has an id.
    auto& library = loadedLibrary (processor);
    // Declared outside the block because the cleanup at the end needs it. It stays invalid in the
    // cases that add nothing to the library.
    juce::ValueTree listed;
    if (where == "library")
    {
        const juce::ScopedLock sl (library.getLibraryLock());
        listed = juce::ValueTree ("Preset", { { "name", "Listed" }, { "pack", name }, { "id", 7001 } });
        // Listed clip packs go under the sample player's product and listed preset packs under the
        // processor's own, so the card has to look in the tree that fits the kind of pack.
        library.getProductTree (c.clipPack ? juce::String (LibraryTrees::samplePlayerProduct) : product)
            .appendChild (listed, nullptr);
    }

    auto node = pack (name, 7);
    // The producer property is the only thing that sets a clip pack's node apart from a preset
    // pack's node in this test.
    if (c.clipPack)
        node.setProperty ("producer", "Someone", nullptr);
    auto& card = showPack (node);
    EXPECT_EQ (card.isInstalled(), c.installed) << c.label;
    EXPECT_EQ (card.showsInstalled(), c.installed) << c.label;

    if (folder != juce::File())
        folder.deleteRecursively();
    if (listed.isValid())
    {
        // The entry is taken out under the same lock it was added with, since the library's trees
        // are shared with background work.
        const juce::ScopedLock sl (library.getLibraryLock());
        listed.getParent().removeChild (listed, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, SearchColsInstalled,
                          ::testing::Values (InstalledCase{ "factory", false, "factory", true },
                                             InstalledCase{ "user", false, "user", true },
                                             InstalledCase{ "listed", false, "library", true },
                                             InstalledCase{ "clips", true, "samples", true },
                                             InstalledCase{ "listed clips", true, "library", true },
                                             InstalledCase{ "nowhere", false, "", false }));

TEST_F (SearchColsPackCard, PackNamesThatLeaveTheirFolderAreNeverInstalled)
{
    // A folder one level above the product's: a store name climbing there must not find it.
    const auto outside = locations().factoryPresetsFolder().getChildFile ("Escaped");
    ASSERT_TRUE (outside.createDirectory());
    // Seen from the product's folder, ../Escaped leads to the folder created above, which does
    // exist. A plain existence check would therefore say yes; the answer must be no because the
    // name leaves its folder.
    EXPECT_FALSE (showPack (pack ("../Escaped", 8)).isInstalled());
    outside.deleteRecursively();
}

TEST_F (SearchColsPackCard, DownloadButtonStartsOrCancelsAndTheBarFollowsProgress)
{
    auto node = pack ("Strings", 31);
    // The product in the download request comes from this property and not from the processor's
    // name, which is why Mirebell is expected below.
    node.setProperty ("plugin", "Mirebell", nullptr);
    auto& card = showPack (node);
    ASSERT_TRUE (card.downloadButton.isVisible()); // the first card is selected
    ASSERT_FALSE (card.isInstalled());

    // The user's click on the download button of a pack not yet here.
    cols.mouseDown (pressAt (card.downloadButton, 2.0f, 2.0f));
    // The press sent to the columns must not start anything by itself. The button's own handler
    // does, and the single entry in the list shows that the two together count as one click.
    card.downloadButton.onClick();
    EXPECT_EQ (scripted->started, juce::StringArray ({ "Mirebell/31" }));

    scripted->progress = 0.25f;
    // The card picks up the new value through its own polling, so the test waits for it. Comparing
    // floats with == works here because 0.25 and 0.75 are exact in binary and are passed on
    // unchanged.
    ASSERT_TRUE (runUntil ([&] { return card.showsDownload() && card.getShownProgress() == 0.25f; }));
    // While it runs the download button moves to the middle at 20 x 20.
    EXPECT_EQ (card.downloadButton.getBounds().getWidth(), 20);
    EXPECT_EQ (card.downloadButton.getBounds().getCentreX(), card.getWidth() / 2);
    scripted->progress = 0.75f;
    ASSERT_TRUE (runUntil ([&] { return card.getShownProgress() == 0.75f; }));
    const auto w = (float) card.getWidth();
    // The bar leaves 20 pixels of the card free and the fill loses another 6. A card 220 wide at
    // 0.75 gives 200 * 0.75 - 6 = 144. At zero progress the formula would give -6, so the width
    // has to be held at 0.
    EXPECT_FLOAT_EQ (card.progressBarFill (0.75f).getWidth(), (w - 20.0f) * 0.75f - 6.0f);
    EXPECT_FLOAT_EQ (card.progressBarFill (0.0f).getWidth(), 0.0f);

    // A second click while it runs cancels it, and the card follows.
    card.downloadButton.onClick();
    // The same handler starts or cancels depending on whether this pack is running at that moment,
    // so the number of starts must stay at one.
    EXPECT_EQ (scripted->cancels, 1);
    EXPECT_EQ (scripted->started.size(), 1);
    ASSERT_TRUE (runUntil ([&] { return !card.showsDownload(); }));
}

// A picture that is whole by its ending but never decodes (a broken PNG never even reaches the
// decoder) is fetched a few times, then left alone instead of being fetched every half second.
TEST_F (SearchColsPackCard, APictureThatNeverDecodesStopsBeingFetched)
{
    const auto link = ApiTransport::getBaseAddress() + "media/art/broken-card.png";
    const auto file = SearchCols::localFileFor (juce::URL (link));
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // PNG signature and an IEND ending around garbage.
    const juce::uint8 broken[] = { 0x89, 'P', 'N', 'G', 1,   2,   3,   4,   5, 6, 7, 8,
                                   0,    0,   0,   0,   'I', 'E', 'N', 'D', 0, 0, 0, 0 };
    auto node = pack ("Broken", 50);
    node.setProperty ("image_link", link, nullptr);
    auto& card = showPack (node);
    // Twice as many rounds as fetches are allowed, so the count has to stop at the limit and not
    // merely reach it when the loop ends.
    for (int round = 0; round < 2 * SearchCols::PackColumn::PackItem::maxArtworkFetches; ++round)
    {
        // The mirror receives the same bad file after every fetch.
        ASSERT_TRUE (file.replaceWithData (broken, sizeof (broken)));
        card.refreshNow(); // decodes, fails, deletes
        card.refreshNow(); // fetches again (while fetches are left)
        // Waiting for the fetch to finish keeps it from touching the file while the next round
        // writes the broken bytes again.
        ASSERT_TRUE (runUntil ([&] { return !client().isDownloading (file.getFullPathName()); }));
    }
    EXPECT_EQ (card.getArtworkFetches(), SearchCols::PackColumn::PackItem::maxArtworkFetches);
    EXPECT_FALSE (card.getArtwork().isValid());
    file.deleteFile();
}
TEST_F (SearchColsPackCard, ArtworkIsTakenFromTheMirrorOnceWholeAndAHalfFileIsFetchedAgain)
{
    const auto link = ApiTransport::getBaseAddress() + "media/art/strings-card.png";
    const auto file = SearchCols::localFileFor (juce::URL (link));
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    juce::Image picture (juce::Image::RGB, 8, 8, true);
    {
        // The stream lives in its own block so that it is flushed and closed before the card reads
        // the file; otherwise the card could find an incomplete picture.
        juce::FileOutputStream out (file);
        // A file stream opened on an existing file continues at its end, so a picture left from an
        // earlier run has to be cut away first.
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    auto node = pack ("Art", 40);
    node.setProperty ("image_link", link, nullptr);
    auto& card = showPack (node);
    EXPECT_TRUE (card.getArtwork().isValid());
    EXPECT_EQ (card.getArtworkPath(), file.getFullPathName());
    // With a whole file already in the mirror, no fetch may be spent on it.
    EXPECT_EQ (card.getArtworkFetches(), 0);

    // A half-written picture is deleted, never decoded, and asked for again.
    cols.clear();
    const auto bytes = pngBytes (false);
    node = pack ("Half", 41);
    // This pack gives its picture under artwork_link where the first one used image_link; the card
    // has to accept both.
    node.setProperty ("artwork_link", juce::String (link).replace ("strings-card", "half-card"), nullptr);
    const auto half = SearchCols::localFileFor (juce::URL (node.getProperty ("artwork_link").toString()));
    // The file lies in the same folder as the first picture, which was created above, so no
    // further directory is needed.
    ASSERT_TRUE (half.replaceWithData (bytes.data(), bytes.size()));
    // The refresh inside showPack does the whole sequence: it finds the cut file, deletes it and
    // asks for it again, which gives a fetch count of one.
    auto& halfCard = showPack (node);
    EXPECT_FALSE (half.existsAsFile());
    EXPECT_FALSE (halfCard.getArtwork().isValid());
    EXPECT_EQ (halfCard.getArtworkFetches(), 1);
    file.deleteFile();
}

} // namespace

namespace
{
// A long list makes rows only for what is in view; scrolling points them at the nodes that come
// into view, a click there still picks that node, and a new list reuses the same rows.
TEST_F (SearchColsTest, LongListsShowOnlyTheRowsInViewAndReuseThem)
{
    juce::ValueTree results ("results");
    auto big = pack ("Big");
    auto list = big.getOrCreateChildWithName ("presets", nullptr);
    for (int i = 0; i < 1000; ++i)
        list.appendChild (juce::ValueTree ("object", { { "name", "Preset " + juce::String (i) } }), nullptr);
    results.getOrCreateChildWithName ("packs", nullptr).appendChild (big, nullptr);
    cols.setResults (results);

    auto& column = cols.getPresetColumn();
    ASSERT_EQ (column.getNumRows(), 1000);
    // The division counts the full rows that fit, and the extra one allows for a row partly in
    // view. If the view were 300 high and a row 40, that would be 7 + 1 = 8 components for 1000
    // entries.
    const auto inView = cols.getPresetViewport().getViewHeight() / SearchCols::PresetColumn::rowHeight + 1;
    EXPECT_LE (column.getNumRowComponents(), inView);
    // The column is as tall as if every row existed, plus one row height, so the scroll bar covers
    // the full list although few components are made.
    EXPECT_EQ (column.getHeight(), 1001 * SearchCols::PresetColumn::rowHeight);

    cols.getPresetViewport().setViewPosition (0, column.getHeight());
    // The index is a position in the list and not among the components. A position out of view
    // gives null, as the check on row 0 shows once the list has been scrolled to its end.
    auto* last = column.getRow (999);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->node.getProperty ("name").toString(), "Preset 999");
    EXPECT_EQ (last->getY(), 999 * SearchCols::PresetColumn::rowHeight);
    EXPECT_EQ (column.getRow (0), nullptr);
    EXPECT_LE (column.getNumRowComponents(), inView);

    // The clicked component has shown other nodes before, so the selection must be taken from the
    // node it holds now.
    cols.mouseDown (pressAt (*last, 10.0f, 10.0f));
    EXPECT_EQ (column.selectedRow.getProperty ("name").toString(), "Preset 999");
    EXPECT_TRUE (last->selected);

    // Scrolled back, the row now showing the top is not marked as the selection.
    cols.getPresetViewport().setViewPosition (0, 0);
    ASSERT_NE (column.getRow (0), nullptr);
    // The selection belongs to the node and not to the component. A reused row has to drop its
    // mark when it is pointed at another node, while selectedRow still refers to Preset 999.
    EXPECT_FALSE (column.getRow (0)->selected);

    const auto made = column.getNumRowComponents();
    column.clear();
    EXPECT_EQ (column.getNumRows(), 0);
    column.setList (list);
    // Clearing keeps the row components for later use, so filling the column again with the same
    // list must not add any.
    EXPECT_EQ (column.getNumRowComponents(), made);
    // getRow and indexOf have to be inverses for rows in view, since a reused component's list
    // position is not fixed.
    EXPECT_EQ (column.indexOf (column.getRow (3)), 3);
}

// Gives nodes of the results their true properties only while this thread holds the results lock,
// and decoys the rest of the time: a read made without the lock, while the browser's threads may be
// rewriting the node, sees a decoy.
class DecoysOutsideTheLock
{
public:
    // Leaves the nodes showing their decoys on return, so the objects under test must have been
    // set up before this is constructed.
    DecoysOutsideTheLock (std::initializer_list<std::pair<juce::ValueTree, juce::ValueTree>> nodesAndDecoys)
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        for (const auto& [node, decoy] : nodesAndDecoys)
        {
            // The truth is copied before the decoy overwrites the node. The stored node itself is
            // a second handle to the same shared tree data, so changing it changes the node the
            // card or row reads.
            swaps.push_back ({ node, node.createCopy(), decoy });
            swaps.back().node.copyPropertiesFrom (decoy, nullptr);
        }
        // The hooks go in last, because they walk through swaps and the list must be complete by
        // then.
        hooks = std::make_unique<ScopedLockHooks> (
            SearchLayout::getResultsLock(), [this] { show (true); }, [this] { show (false); });
    }

    ~DecoysOutsideTheLock()
    {
        // The hooks must go first. If they were still in place when the lock below is released,
        // the second one would put the decoys back after the truth was restored.
        hooks = nullptr;
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        show (true);
    }

private:
    struct Swap
    {
        juce::ValueTree node, truth, decoy;
    };

    // Copying replaces the full set of properties, so one missing from the source disappears from
    // the node. Children are not touched, which keeps the preset list below a swapped pack intact.
    void show (bool truth)
    {
        for (auto& s : swaps)
            s.node.copyPropertiesFrom (truth ? s.truth : s.decoy, nullptr);
    }

    std::vector<Swap> swaps;
    std::unique_ptr<ScopedLockHooks> hooks;
};

// The values differ from those of the packs in the lock tests, so an unlocked read shows in the
// result: id 666 in place of 5, or Decoy in place of Prod.
juce::ValueTree decoyPack()
{
    return juce::ValueTree ("pack",
                            { { "name", "All" }, { "id", 666 }, { "plugin", "Decoy" }, { "producer", "Decoy" } });
}

// The card's handlers read its pack node under the results lock: the pseudo-pack test, the refresh,
// the timer's poll, exploring, and the buy and download buttons.
TEST_F (SearchColsPackCard, TheCardReadsItsPackOnlyUnderTheResultsLock)
{
    auto node = pack ("Warm", 5);
    node.setProperty ("plugin", "Prod", nullptr);
    auto& card = showPack (node);
    // The running id matches the true id 5 and not the decoy's 666, so the card shows the download
    // only if it read its id while holding the lock.
    scripted->runningId = 5;
    DecoysOutsideTheLock decoys ({ { node, decoyPack() } });

    EXPECT_FALSE (card.isPseudoPack());
    card.refreshNow();
    EXPECT_TRUE (card.showsDownload());
    scripted->runningId = -1;
    // Calling the timer's handler directly checks the poll without waiting for the timer to fire.
    card.timerCallback();
    EXPECT_FALSE (card.showsDownload());
    scripted->runningId = 5;
    card.timerCallback();
    EXPECT_TRUE (card.showsDownload());

    card.explore();
    EXPECT_EQ (client().getSearchQuery().packId, 5);

    card.buyButton.onClick();
    EXPECT_EQ (askedToBuy, juce::StringArray ({ "Warm" }));
    // Nothing may be running at this point, because a click on the button of a running pack would
    // cancel it instead of starting a download.
    scripted->runningId = -1;
    card.downloadButton.onClick();
    EXPECT_EQ (scripted->started, juce::StringArray ({ "Prod/5" }));
}

// The card's handlers and clicks on it, while the browser's parser rewrites its pack node under the
// results lock (a run the sanitizers watch): each sees the node whole, as one version or the other.
TEST_F (SearchColsPackCard, TheCardsHandlersRunWhileTheParserRewritesItsPack)
{
    auto node = pack ("Warm", 5);
    node.setProperty ("plugin", "Prod", nullptr);
    auto& card = showPack (node);
    // Both versions agree on name and id and differ in their other properties. The rewriting
    // therefore really adds and removes properties, while the expected results stay the same
    // whichever version a handler meets.
    const juce::ValueTree versions[] = {
        node.createCopy(), juce::ValueTree ("pack", { { "name", "Warm" }, { "id", 5 }, { "preset_count", 3 } })
    };
    std::atomic<bool> stop{ false };
    std::thread parser (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                // The lock is taken anew for each rewrite, which gives the handlers on the main
                // thread a chance to get in between.
                const juce::ScopedLock sl (SearchLayout::getResultsLock());
                node.copyPropertiesFrom (versions[i % 2], nullptr);
            }
        });
    // The checks in this loop must not return early, as an ASSERT would. Leaving the test before
    // the join would destroy a running thread object, which ends the program.
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_FALSE (card.isPseudoPack());
        card.timerCallback();
        card.explore();
        card.buyButton.onClick();
        cols.mouseDown (pressAt (card, 10.0f, 10.0f));
    }
    stop = true;
    // The thread uses stop, node and versions by reference, so it has to finish before they go out
    // of scope.
    parser.join();
    // One buy click in each of the 50 rounds gives 50 entries, so no click was lost or blocked by
    // the rewriting.
    EXPECT_EQ (askedToBuy.size(), 50);
    for (const auto& name : askedToBuy)
        EXPECT_EQ (name, "Warm");
    EXPECT_EQ (client().getSearchQuery().packId, 5);
}

// Clicks on a card, on a row's buying zone and the preset column's end read the results under the
// results lock.
TEST_F (SearchColsTest, ClicksAndScrollingReadTheResultsOnlyUnderTheirLock)
{
    const auto local = juce::URL (ApiTransport::getBaseAddress() + "media/clips/locked-have.wav");
    const auto haveFile = SearchCols::localFileFor (local);
    ASSERT_TRUE (haveFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (haveFile.replaceWithText ("x"));
    const auto missing = ApiTransport::getBaseAddress() + "media/clips/locked-missing.wav";

    juce::ValueTree results ("results");
    auto warm = pack ("Warm", 5);
    auto list = warm.getOrCreateChildWithName ("presets", nullptr);
    juce::ValueTree row ("object", { { "title", "Have" }, { "id", 9 }, { "preview_link", local.toString (true) } });
    list.appendChild (row, nullptr);
    // These rows make the list longer than the view, so that the preset column has an end to
    // scroll to.
    for (int i = 0; i < 40; ++i)
        list.appendChild (juce::ValueTree ("object", { { "name", "Preset " + juce::String (i) } }), nullptr);
    results.getOrCreateChildWithName ("packs", nullptr).appendChild (warm, nullptr);
    cols.setResults (results);
    ASSERT_TRUE (cols.getPresetViewport().getVerticalScrollBar().isVisible());

    // The row's decoy points to a file that is not in the mirror. An unlocked read would take the
    // item for a missing one and would not ask to buy it.
    DecoysOutsideTheLock decoys (
        { { warm, decoyPack() },
          { row, juce::ValueTree ("object", { { "title", "Decoy" }, { "id", 666 }, { "preview_link", missing } }) } });

    auto* card = cols.getPackColumn().getCard (0);
    cols.mouseDown (pressAt (*card, 10.0f, 10.0f));
    EXPECT_EQ (client().getSearchQuery().packId, 5);

    auto* have = cols.getPresetColumn().getRow (0);
    ASSERT_NE (have, nullptr);
    cols.mouseDown (pressAt (*have, (float) have->getWidth() - 5.0f, 10.0f));
    EXPECT_EQ (askedToBuy, juce::StringArray ({ "Have" }));

    auto query = client().getSearchQuery();
    // The click on the card has already set the pack id to 5. Taking it out again means that the 5
    // found after the scroll must have been put there by the scroll.
    query.packId = -1;
    client().setSearchQuery (query);
    auto& bar = cols.getPresetViewport().getVerticalScrollBar();
    // The bar limits the start so that its range ends at the maximum. Synchronous notification
    // runs the listeners before the call returns, so the query can be checked on the next line
    // without waiting.
    bar.setCurrentRangeStart (bar.getMaximumRangeLimit(), juce::sendNotificationSync);
    EXPECT_EQ (client().getSearchQuery().packId, 5);
    haveFile.deleteFile();
}
} // namespace
