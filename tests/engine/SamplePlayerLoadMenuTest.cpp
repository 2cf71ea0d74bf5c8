/*
 * Drives the deck's load menu without showing it: a test builds the menu, flattens it into paths
 * and ids, passes an id to the player as the user's choice and then checks which file the clip
 * holds. The fixture adds its own tracks and samples to the library under the library's lock and
 * takes them out again by their artist. Loading goes on after the call returns, so the tests wait
 * for the loader before they look at the clip.
 */
#include "engine/SamplePlayer.h"

#include "base/ToastMessage.h"
#include "content/LibraryManager.h"
#include "content/LibraryTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

namespace
{
struct MenuEntry
{
    juce::String path; // submenu names and the item's text, joined by "/"
    int id = 0;
    bool isSeparator = false;
};

// Walks the menu depth first. A submenu adds no entry of its own, only its name to the prefix: the
// item "Track 216" inside "Load Menu Test" inside "Tracks" comes out as "Tracks/Load Menu
// Test/Track 216".
void collect (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<MenuEntry>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            collect (*item.subMenu, prefix + item.text + "/", out);
        else
            out.push_back ({ prefix + item.text, item.itemID, item.isSeparator });
    }
}

// The library's items this test adds: many tracks (so that track ids would reach the fixed items)
// and a few samples, removed again afterwards so that no other test sees them.
class SamplePlayerLoadMenu : public ::testing::Test
{
protected:
    // More than the highest fixed id, 220: tracks numbered from 1 would run across 217, 219 and
    // 220.
    static constexpr int numTracks = 230;

    void SetUp() override
    {
        player = std::make_unique<SamplePlayer>();
        library = &player->sharedData->getLibraryManager();
        // Both waits come before the items are added, so that neither the initial load nor a
        // running scan changes the library around them.
        ASSERT_TRUE (library->waitUntilLoaded (10000));
        ASSERT_TRUE (library->waitForScanToFinish (10000));

        folder = parvane::test::scratchDirectory().getNonexistentChildFile ("load-menu", "");
        ASSERT_TRUE (folder.createDirectory().wasOk());

        const juce::ScopedLock lock (library->getLibraryLock());
        // A ValueTree is a handle to shared data, so appending to these copies changes the library
        // itself.
        auto tracks = library->getLibraryRoot().getChildWithName ("Tracks");
        auto samples = library->getLibraryRoot().getChildWithName ("Samples");
        // Only the paths are stored here; no track file is written. A test that loads a track has
        // to create its file first. The padded numbers make the titles sort as text in the order
        // of the numbers.
        for (int i = 0; i < numTracks; ++i)
            tracks.appendChild (
                juce::ValueTree ("Track", { { "title", "Track " + juce::String (i).paddedLeft ('0', 3) },
                                            { "artist", "Load Menu Test" },
                                            { "path", trackFile (i).getFullPathName() } }),
                nullptr);
        for (int i = 0; i < 3; ++i)
            samples.appendChild (
                juce::ValueTree ("Sample", { { "title", "Sample " + juce::String (i) },
                                             { "artist", "Load Menu Test" },
                                             { "path", folder.getChildFile ("s.wav").getFullPathName() } }),
                nullptr);
    }

    void TearDown() override
    {
        {
            // The inner block gives the lock back before the player is destroyed. The library was
            // reached through the player, so it is used first.
            const juce::ScopedLock lock (library->getLibraryLock());
            // Runs from the last child to the first, so that a removal does not shift the children
            // still to be visited. The artist also marks the samples that single tests add, so
            // these go too.
            for (auto category : { library->getLibraryRoot().getChildWithName ("Tracks"),
                                   library->getLibraryRoot().getChildWithName ("Samples") })
                for (int i = category.getNumChildren(); --i >= 0;)
                    if (category.getChild (i)["artist"].toString() == "Load Menu Test")
                        category.removeChild (i, nullptr);
        }
        player.reset();
        folder.deleteRecursively();
    }

    juce::File trackFile (int i) const { return folder.getChildFile ("track" + juce::String (i) + ".wav"); }

    // Polls for up to five seconds (500 times 10 ms). The assertion leaves only this helper; the
    // calling test goes on to its own checks.
    void waitForClip()
    {
        for (int i = 0; i < 500 && player->clip.isLoaderBusy(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_FALSE (player->clip.isLoaderBusy());
    }

    // Gives the deck a known clip, so that a later choice that should do nothing can be told from
    // one that replaced it.
    void loadClip (const juce::File& file)
    {
        parvane::test::writeWav (file, 400);
        player->loadMediaFile (file);
        waitForClip();
        ASSERT_GT (player->clip.getNumSamples(), 0);
        ASSERT_EQ (player->clip.getFile(), file);
    }

    // Builds a new menu on every call, from the library as it is at that moment.
    std::vector<MenuEntry> menuEntries()
    {
        std::vector<MenuEntry> entries;
        collect (player->createLoadMenu(), {}, entries);
        return entries;
    }

    std::unique_ptr<SamplePlayer> player;
    // Not owned; reached through the player's shared data.
    LibraryManager* library = nullptr;
    juce::File folder;
};

TEST_F (SamplePlayerLoadMenu, OffersTheLibraryAndTheFixedItemsUnderDistinctIds)
{
    // Kept in a variable because the iterator refers to the menu while it walks it.
    const auto menu = player->createLoadMenu();
    juce::StringArray topLevel;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Writes each item as one short text: "-" for a separator, "Tracks >" for a submenu, "Load
        // File 217" for an item with its id. One comparison then covers order, names and ids.
        topLevel.add (
            item.isSeparator ? "-" : item.text + (item.subMenu != nullptr ? " >" : " " + juce::String (item.itemID)));
    }
    EXPECT_EQ (topLevel, (juce::StringArray{ "Samples >", "Tracks >", "-", "Load File 217", "Scan for Audio 219",
                                             "Browse Online 220" }));

    std::set<int> ids;
    int numTrackItems = 0, numSampleItems = 0;
    for (const auto& entry : menuEntries())
    {
        if (entry.isSeparator)
            continue;
        // The insertion reports false when the id is already in the set, whichever submenu it came
        // from.
        EXPECT_TRUE (ids.insert (entry.id).second) << "id used twice: " << entry.id;
        if (entry.path.startsWith ("Tracks/"))
        {
            ++numTrackItems;
            EXPECT_GE (entry.id, SamplePlayer::firstTrackMenuId) << entry.path;
        }
        else if (entry.path.startsWith ("Samples/"))
        {
            ++numSampleItems;
            // Samples have to stay between the first sample id and the first track id, so that an
            // id alone tells which of the two lists it belongs to.
            EXPECT_GE (entry.id, LibraryManager::firstSampleMenuId) << entry.path;
            EXPECT_LT (entry.id, SamplePlayer::firstTrackMenuId) << entry.path;
        }
    }
    // Lower bounds, since the library may hold items besides the ones added here.
    EXPECT_GE (numTrackItems, numTracks);
    EXPECT_GE (numSampleItems, 3);
    // The items the deck view adds and the fixed ones stay unambiguous.
    EXPECT_EQ (ids.count (SamplePlayer::presetUploaderMenuId), 0u);
    EXPECT_EQ (ids.count (SamplePlayer::loadFileMenuId), 1u);
}

TEST_F (SamplePlayerLoadMenu, PickingATrackLoadsItAndNeverOpensTheDialog)
{
    // Track 216 was item 217 ("Load File") before the tracks had ids of their own.
    const auto track = trackFile (216);
    parvane::test::writeWav (track, 400);

    int trackId = 0;
    for (const auto& entry : menuEntries())
        if (entry.path == "Tracks/Load Menu Test/Track 216")
            trackId = entry.id;
    // An id of 0 would mean that the item was not found, and passing it on would choose nothing.
    ASSERT_NE (trackId, 0);

    player->triggerLoadDialog (trackId);
    waitForClip();

    // No dialog means that the id was not taken for "Load File".
    EXPECT_EQ (player->getLoadDialog(), nullptr);
    EXPECT_EQ (player->clip.getFile(), track);
    EXPECT_GT (player->clip.getNumSamples(), 0);
}

// A scan may change the library while the menu is open (or the menu may show the samples as they
// were when the lock was busy): the choice loads the clip the menu showed under that id, not
// whatever the library holds at that index now.
TEST_F (SamplePlayerLoadMenu, AChoiceLoadsTheClipTheMenuShowedAfterTheLibraryChanged)
{
    const auto chosen = folder.getChildFile ("chosen.wav");
    parvane::test::writeWav (chosen, 400);
    {
        const juce::ScopedLock lock (library->getLibraryLock());
        library->getLibraryRoot().getChildWithName ("Samples").appendChild (
            juce::ValueTree (
                "Sample",
                { { "title", "Sample Chosen" }, { "artist", "Load Menu Test" }, { "path", chosen.getFullPathName() } }),
            nullptr);
    }

    // The id is read before the library changes, and no other menu is built before the choice, so
    // it stands for the menu that the user still has open.
    int sampleId = 0;
    for (const auto& entry : menuEntries())
        if (entry.path == "Samples/Load Menu Test/Sample Chosen")
            sampleId = entry.id;
    ASSERT_NE (sampleId, 0);

    // A rescan finds a new sample, which sorts in front of every other.
    const auto other = folder.getChildFile ("other.wav");
    parvane::test::writeWav (other, 400);
    {
        const juce::ScopedLock lock (library->getLibraryLock());
        // Inserting at index 0 moves every sample down by one. Looking the choice up by its old
        // index would now find the sample in front of it.
        library->getLibraryRoot().getChildWithName ("Samples").addChild (
            juce::ValueTree (
                "Sample",
                { { "title", "A New One" }, { "artist", "Load Menu Test" }, { "path", other.getFullPathName() } }),
            0, nullptr);
    }

    player->triggerLoadDialog (sampleId);
    waitForClip();
    EXPECT_EQ (player->clip.getFile(), chosen);
}

TEST_F (SamplePlayerLoadMenu, ResultsOfZeroOrBelowDoNothing)
{
    loadClip (folder.getChildFile ("loaded.wav"));

    // PopupMenu gives 0 when it is dismissed. The negated "Load File" id would show code that
    // drops the sign, and the smallest int has no positive counterpart to be turned into.
    for (const int result : { 0, -1, -SamplePlayer::loadFileMenuId, std::numeric_limits<int>::min() })
    {
        player->triggerLoadDialog (result);
        EXPECT_EQ (player->getLoadDialog(), nullptr) << result;
        EXPECT_EQ (player->getPresetUploader(), nullptr) << result;
        EXPECT_EQ (player->clip.getFile(), folder.getChildFile ("loaded.wav")) << result;
        EXPECT_GT (player->clip.getNumSamples(), 0) << result;
    }
}

TEST_F (SamplePlayerLoadMenu, TheDialogLoadsOnlyRegularFiles)
{
    const auto loaded = folder.getChildFile ("loaded.wav");
    loadClip (loaded);

    const auto subfolder = folder.getChildFile ("a folder.wav");
    ASSERT_TRUE (subfolder.createDirectory().wasOk());

    // A folder (even one named like an audio file), no choice and a file gone meanwhile: the clip
    // keeps what it holds.
    for (const auto& chosen : { subfolder, juce::File(), folder.getChildFile ("gone.wav") })
    {
        player->loadChosenFile (chosen);
        waitForClip();
        EXPECT_EQ (player->clip.getFile(), loaded) << chosen.getFullPathName();
        EXPECT_GT (player->clip.getNumSamples(), 0) << chosen.getFullPathName();
    }

    // A regular file still loads afterwards, so the clip stayed the same above because of what was
    // chosen and not because the call never loads.
    const auto other = folder.getChildFile ("other.wav");
    parvane::test::writeWav (other, 300);
    player->loadChosenFile (other);
    waitForClip();
    EXPECT_EQ (player->clip.getFile(), other);
}

// A folder named like an audio file, chosen in the dialog or dropped on the deck, and a file gone
// before it was loaded: the deck keeps its clip and says why.
TEST_F (SamplePlayerLoadMenu, WhatIsNoFileIsRefusedWithAReason)
{
    const auto loaded = folder.getChildFile ("loaded.wav");
    loadClip (loaded);
    const auto subfolder = folder.getChildFile ("x.wav");
    ASSERT_TRUE (subfolder.createDirectory().wasOk());

    // The reasons are only parts of the messages, so the wording around them may change.
    const std::pair<juce::File, const char*> cases[] = { { subfolder, "is a folder" },
                                                         { folder.getChildFile ("gone.wav"), "does not exist" } };
    for (const auto& [file, reason] : cases)
        for (const bool isChosen : { true, false })
        {
            // Cleared in each round, so that a message from the round before cannot satisfy the
            // check.
            ToastMessage::clearRecentTexts();
            if (isChosen)
                player->loadChosenFile (file);
            else
                player->loadMediaFile (file);
            waitForClip();
            const auto said = ToastMessage::getRecentTexts().joinIntoString ("|");
            // The message has to name the file in quotes and give the reason, such as "x.wav" with
            // "is a folder".
            EXPECT_TRUE (said.contains ("\"" + file.getFileName() + "\"") && said.contains (reason))
                << file.getFileName() << (isChosen ? " chosen: " : " dropped: ") << said;
            EXPECT_EQ (player->clip.getFile(), loaded);
            EXPECT_GT (player->clip.getNumSamples(), 0);
        }
}

TEST_F (SamplePlayerLoadMenu, ItemsWithoutAFileLeaveTheClip)
{
    const auto loaded = folder.getChildFile ("loaded.wav");
    loadClip (loaded);

    // Track 000 is in the library, but its file was never written.
    int missingTrackId = 0;
    for (const auto& entry : menuEntries())
        if (entry.path == "Tracks/Load Menu Test/Track 000")
            missingTrackId = entry.id;
    ASSERT_NE (missingTrackId, 0);

    // A track whose file is missing, and indices beyond the library.
    for (const int result : { missingTrackId, SamplePlayer::firstTrackMenuId - 1, std::numeric_limits<int>::max() })
        player->triggerLoadDialog (result);
    // One wait serves all three choices, since a load by any of them would show in the clip's
    // file. The id just below the first track id lies at the top of the samples' range, and the
    // largest int lies far beyond the last track.
    waitForClip();

    EXPECT_EQ (player->clip.getFile(), loaded);
    EXPECT_GT (player->clip.getNumSamples(), 0);
}
} // namespace
