/*
 * Checks the preset browser panel and its properties strip: what the strip shows for an item, what
 * loading it does, and how the panel behaves when its processor goes away. Most tests build a
 * layout on a processor whose library is loaded, hand it an item as a ValueTree and call load on
 * the strip, whose outcome tells whether a preset, a file, a fetch or nothing followed. Searches
 * run in the background, so tests that start one usually wait for it to finish before tearing
 * down. The client's search query is shared state that has to be set for each processor.
 */
#include "content_ui/PresetBrowserLayout.h"

#include "content/LibraryManager.h"
#include "engine/SamplePlayer.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include "presets/PresetTestSupport.h"
#include "support/LockHooks.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
// Changes a copy of the query and writes it back, so the fields not named here keep their values.
// Turning searchOnline off keeps these tests from searching the store.
void setSearchType (InternalPlugin& processor, int type)
{
    auto& client = processor.sharedData->getLibraryManager().apiAdaptor;
    auto query = client.getSearchQuery();
    query.searchType = type;
    query.searchOnline = false;
    client.setSearchQuery (query);
}

struct LoadVisibilityCase
{
    // The tree type and the single property together decide the result; the property's value is
    // always "x" and plays no part.
    const char* type;
    const char* key;
    bool visible;
};

class PropertiesBoxLoad : public ::testing::TestWithParam<LoadVisibilityCase>
{
};

TEST_P (PropertiesBoxLoad, LoadShowsForPresetsAndClipsOnly)
{
    // A box without a processor is enough here, since only the button's visibility is checked and
    // nothing is loaded.
    PropertiesBox box (nullptr);
    box.setSize (400, 40);
    juce::ValueTree item (GetParam().type);
    item.setProperty (GetParam().key, "x", nullptr);
    box.setItem (item);
    EXPECT_EQ (box.loadButton.isVisible(), GetParam().visible);
}

// The same key gives different results by type: "name" makes a "preset" loadable but not a "pack"
// or an "object". An "object" needs "title" or "preset_name" instead.
INSTANTIATE_TEST_SUITE_P (Table, PropertiesBoxLoad,
                          ::testing::Values (LoadVisibilityCase{ "object", "title", true },
                                             LoadVisibilityCase{ "object", "preset_name", true },
                                             LoadVisibilityCase{ "preset", "name", true },
                                             LoadVisibilityCase{ "pack", "name", false },
                                             LoadVisibilityCase{ "object", "name", false }));

TEST (PropertiesBoxText, PackFallsBackToTheItemsPack)
{
    PropertiesBox box (nullptr);
    // This handle must stay in scope, because a child tree does not keep its parent alive. The
    // item has no pack field, so "Warm Pads" can be found only by going up from the item through
    // "presets" to the pack.
    juce::ValueTree pack ("pack", { { "name", "Warm Pads" } });
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    juce::ValueTree item ("object", { { "name", "Soft" }, { "producer", "Quenmoor" } });
    list.appendChild (item, nullptr);
    box.setItem (item);
    EXPECT_EQ (box.describe(), "Soft     Pack: Warm Pads     By: Quenmoor");

    // A missing pack or producer drops its label too, and "title" stands in when there is no
    // "name".
    box.setItem (juce::ValueTree ("object", { { "title", "Loop" } }));
    EXPECT_EQ (box.describe(), "Loop");
}

class PresetBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadedLibrary (processor);
        // Set before a test builds its browser, so the browser starts from an offline query.
        setSearchType (processor, ApiSearchQuery::presetsAndPresetPacks);
    }

    PresetProcessor processor{ uniqueProductName ("Browser Panel Test") };
};

TEST_F (PresetBrowserTest, AClearedSearchHidesThePropertiesStrip)
{
    PresetBrowserLayout browser (processor);
    juce::ValueTree item ("object", { { "preset_name", "Soft" } });
    browser.getSearchLayout().setFocused (item);
    EXPECT_TRUE (browser.getPropertiesBox().isVisible());
    // The search area gives up 60 pixels with the strip showing and 20 without it, so the strip
    // accounts for 40.
    EXPECT_EQ (browser.getSearchLayout().getHeight(), PresetBrowserLayout::defaultHeight - 60);

    // The synchronous notification runs the listeners before setText returns, which is why the
    // strip can be checked on the next line.
    browser.getSearchLayout().getSearchBox().setText ("new words", juce::sendNotificationSync);
    EXPECT_FALSE (browser.getPropertiesBox().isVisible());
    EXPECT_EQ (browser.getSearchLayout().getHeight(), PresetBrowserLayout::defaultHeight - 20);
    // The new text started a search; it is left to finish before the browser and the processor are
    // destroyed.
    ASSERT_TRUE (runUntil ([&] { return !browser.getSearchLayout().isSearching(); }));
}

TEST_F (PresetBrowserTest, LoadingAPresetHidesThePanel)
{
    PresetBrowserLayout browser (processor);
    browser.setVisible (true);
    browser.showItem (juce::ValueTree ("object", { { "preset_name", "Store Only" } }));
    EXPECT_EQ (browser.getPropertiesBox().load(), PropertiesBox::LoadOutcome::loadedPreset);
    EXPECT_FALSE (browser.isVisible());
    // The last requested name is static and outlives a test, so each test that reads it uses a
    // name of its own.
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "Store Only");
}

// The strip reads the item, a node of the browser's results, only under the results lock: the
// browser's threads may rewrite it meanwhile. A read made without the lock would see the decoy.
TEST_F (PresetBrowserTest, TheStripReadsItsItemOnlyUnderTheResultsLock)
{
    PropertiesBox box (&processor);
    box.setSize (400, 40);
    juce::ValueTree item ("object", { { "preset_name", "Locked Pad" } });
    // The copy keeps the true properties apart from the item, whose own properties are about to be
    // overwritten.
    const juce::ValueTree truth = item.createCopy(), decoy ("object", { { "name", "Decoy Pad" } });
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        // Copying properties also removes those the source lacks, so the item now has only "name"
        // and no "preset_name".
        item.copyPropertiesFrom (decoy, nullptr);
    }
    {
        // Taking the lock puts the true properties in place and releasing it brings the decoy
        // back, so the item is right only while the lock is held.
        ScopedLockHooks hooks (
            SearchLayout::getResultsLock(), [&] { item.copyPropertiesFrom (truth, nullptr); },
            [&] { item.copyPropertiesFrom (decoy, nullptr); });
        box.setItem (item);
        // The decoy is an "object" with only a "name", which hides the button, so a visible button
        // shows that setItem read the item under the lock.
        EXPECT_TRUE (box.loadButton.isVisible());
        EXPECT_EQ (box.load(), PropertiesBox::LoadOutcome::loadedPreset);
    }
    EXPECT_EQ (InternalPlugin::getLastRequestedPreset(), "Locked Pad");
}

// Clips: an owned clip loads its download, an unowned one its preview; a clip not yet local is
// fetched and then loaded without a second click.
TEST_F (PresetBrowserTest, ClipsLoadTheRightFileAndAMissingOneLoadsWhenItArrives)
{
    PresetBrowserLayout browser (processor);
    // As a sample player's browser searches (its layout chose presets for this processor's name).
    setSearchType (processor, ApiSearchQuery::clipsAndClipPacks);
    juce::Array<juce::File> loaded;
    // Records the files the browser would load, so the test can compare their paths and order.
    browser.setFileLoader ([&] (const juce::File& f) { loaded.add (f); });
    auto& box = browser.getPropertiesBox();

    const auto download = juce::URL (ApiTransport::getBaseAddress() + "media/clips/full.wav");
    const auto preview = juce::URL (ApiTransport::getBaseAddress() + "media/clips/preview.wav");
    for (const auto& link : { download, preview })
    {
        // Both files are put where the browser looks for local copies, so the first two loads need
        // no download.
        const auto file = SearchCols::localFileFor (link);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
    }

    juce::ValueTree clip ("object", { { "title", "Clip" },
                                      { "download_link", download.toString (true) },
                                      { "preview_link", preview.toString (true) },
                                      { "owned", true } });
    browser.showItem (clip);
    EXPECT_EQ (box.load(), PropertiesBox::LoadOutcome::loadedFile);
    // ValueTree handles share one node, so the strip sees this change without another showItem,
    // and the next load picks the preview.
    clip.setProperty ("owned", false, nullptr);
    EXPECT_EQ (box.load(), PropertiesBox::LoadOutcome::loadedFile);
    ASSERT_EQ (loaded.size(), 2);
    EXPECT_EQ (loaded[0], SearchCols::localFileFor (download));
    EXPECT_EQ (loaded[1], SearchCols::localFileFor (preview));

    const auto later = juce::URL (ApiTransport::getBaseAddress() + "media/clips/later.wav");
    const auto laterFile = SearchCols::localFileFor (later);
    // A copy left from before would be loaded at once and the fetching path would never run.
    laterFile.deleteFile();
    // With no "owned" property the clip counts as not owned, so its preview is the file to fetch.
    browser.showItem (juce::ValueTree ("object", { { "title", "Later" }, { "preview_link", later.toString (true) } }));
    EXPECT_EQ (box.load(), PropertiesBox::LoadOutcome::fetching);
    EXPECT_TRUE (box.isFetching());
    laterFile.replaceWithText ("arrived"); // the download lands
    // No second load call is made: the strip has to notice the file by itself and pass it to the
    // loader.
    ASSERT_TRUE (runUntil ([&] { return loaded.size() == 3; }));
    EXPECT_EQ (loaded[2], laterFile);

    for (const auto& link : { download, preview, later })
        SearchCols::localFileFor (link).deleteFile();
}

TEST_F (PresetBrowserTest, OpensAndClosesAHundredTimesAgainstALiveProcessor)
{
    for (int i = 0; i < 100; ++i)
    {
        // Each browser is destroyed at the end of its pass, right after its search was started, so
        // closing has to cope with a search under way.
        auto browser = std::make_unique<PresetBrowserLayout> (processor);
        // The texts cycle through "x0", "x1" and "x2", so neighbouring passes search for different
        // words.
        browser->getSearchLayout().getSearchBox().setText ("x" + juce::String (i % 3), juce::sendNotificationSync);
    }
    int spins = 0;
    // Turns true at the 21st check, which gives the message loop time to deliver callbacks left
    // behind by the closed browsers.
    EXPECT_TRUE (runUntil ([&] { return ++spins > 20; }));
}

// An effect unloaded while its browser is open: the browser closes itself and does nothing more
// with the processor; deleting it afterwards is safe.
TEST (PresetBrowserLifetime, TheProcessorMayGoFirst)
{
    auto processor = std::make_unique<PresetProcessor> (uniqueProductName ("Browser Lifetime Test"));
    loadedLibrary (*processor);
    auto browser = std::make_unique<PresetBrowserLayout> (*processor);
    browser->setVisible (true);
    browser->getSearchLayout().getSearchBox().setText ("pad", juce::sendNotificationSync);

    // A search is still under way when the processor goes, so its thread and the panel both have
    // to let go of it.
    processor.reset();
    // The panel hides through the message loop, not inside the processor's destructor, so the test
    // has to wait for it.
    ASSERT_TRUE (runUntil ([&] { return !browser->isVisible(); }));
    browser->showItem (juce::ValueTree ("object", { { "preset_name", "Soft" } }));
    // The same kind of item loads as a preset while a processor exists; here the strip has to
    // report that it did nothing.
    EXPECT_EQ (browser->getPropertiesBox().load(), PropertiesBox::LoadOutcome::nothing);
    ASSERT_TRUE (runUntil ([&] { return !browser->getSearchLayout().isSearching(); }));
    browser.reset();
}

TEST (PresetBrowserOpen, TheSamplePlayersBrowseOnlineOpensTheBrowser)
{
    // Has to come before the menu choice, since it is what connects the player's browse command to
    // this browser.
    PresetBrowserLayout::install();
    auto player = std::make_unique<SamplePlayer>();
    player->sharedData->getLibraryManager().waitUntilLoaded (10000);
    setSearchType (*player, ApiSearchQuery::clipsAndClipPacks);

    player->triggerLoadDialog (SamplePlayer::browseOnlineMenuId);

    Screen* found = nullptr;
    // The browser sits two levels down, as the content of a SettingsWindow that is itself the
    // content of a Screen. Other desktop windows fail one of the casts and are passed over.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                if (dynamic_cast<PresetBrowserLayout*> (window->getContent()) != nullptr)
                    found = screen;
    ASSERT_NE (found, nullptr);
    auto* window = dynamic_cast<SettingsWindow*> (found->getContent());
    EXPECT_EQ (window->getTitle(), player->getName() + " Presets");
    // Opening the browser must keep the clip search chosen above rather than switch to presets.
    EXPECT_EQ (player->sharedData->getLibraryManager().apiAdaptor.getSearchQuery().searchType,
               ApiSearchQuery::clipsAndClipPacks);
    delete found; // the browser goes before its processor
    player.reset();
}
} // namespace
