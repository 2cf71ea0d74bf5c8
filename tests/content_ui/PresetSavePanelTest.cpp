#include "content_ui/PresetSavePanel.h"

#include "base/ToastMessage.h"
#include "content_ui/PresetBrowserLayout.h"
#include "presets/PresetSearcher.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
class PresetSavePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadedLibrary (processor);
        ToastMessage::clearRecentTexts();
    }

    juce::File userPack (const juce::String& pack) const
    {
        return userPresetsFolder().getChildFile (product).getChildFile (pack);
    }

    juce::ValueTree savedTree (const juce::String& fileName) const
    {
        const auto xml = juce::parseXML (userPack ("User").getChildFile (fileName + ".fx"));
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    juce::String product = uniqueProductName ("Save Panel Test");
    PresetProcessor processor{ product };
};

TEST_F (PresetSavePanelTest, UntouchedFieldsShowHintsAndSaveNothing)
{
    writePreset (userPresetsFolder(), product, "Warm", "Existing");
    PresetSavePanel panel (processor);
    EXPECT_TRUE (panel.nameField.getText().isEmpty());
    EXPECT_EQ (panel.nameField.getTextToShowWhenEmpty(), "name");
    EXPECT_EQ (panel.packBox.getText(), "User");
    EXPECT_FALSE (panel.packBox.isEnabled());
    EXPECT_EQ (panel.packBox.getItemText (0), "Warm");

    EXPECT_EQ (panel.save(), PresetSavePanel::SaveOutcome::refused);
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("You must name the preset"));
    EXPECT_FALSE (userPack ("User").exists());

    panel.nameField.setText ("Quiet Keys");
    ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::saved);
    const auto saved = savedTree ("Quiet Keys");
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getProperty ("tags").toString(), ""); // the hint is never saved as text
    EXPECT_EQ (saved.getProperty ("comments").toString(), "");
    EXPECT_EQ (saved.getProperty ("pack").toString(), "User");
}

struct NameCase
{
    const char* typed;
    const char* fileName; // empty: refused, nothing written
};

class PresetSavePanelNames : public PresetSavePanelTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P (PresetSavePanelNames, NamesAreDisplayFormsConfinedToTheUserPack)
{
    PresetSavePanel panel (processor);
    panel.nameField.setText (GetParam().typed);
    const auto outcome = panel.save();
    const juce::String expected (GetParam().fileName);
    if (expected.isEmpty())
    {
        EXPECT_EQ (outcome, PresetSavePanel::SaveOutcome::refused);
        EXPECT_FALSE (userPack ("User").exists());
        EXPECT_FALSE (userPresetsFolder().getChildFile ("evil.fx").exists());
        EXPECT_FALSE (userPresetsFolder().getChildFile (product).getChildFile ("evil.fx").exists());
        return;
    }
    ASSERT_EQ (outcome, PresetSavePanel::SaveOutcome::saved);
    const auto saved = savedTree (expected);
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getProperty ("name").toString(), expected);
    EXPECT_EQ (saved.getProperty ("preset_name").toString(), expected);
    EXPECT_FALSE (panel.isVisible());
}

INSTANTIATE_TEST_SUITE_P (Table, PresetSavePanelNames,
                          ::testing::Values (NameCase{ "MyBassPatch", "My Bass Patch" }, NameCase{ "   ", "" },
                                             NameCase{ "../evil", "" }, NameCase{ "a/evil", "" },
                                             NameCase{ "..\\evil", "" }));

TEST_F (PresetSavePanelTest, SavingNeverTouchesAnotherPacksPresetOfTheSameName)
{
    const auto other = writePreset (userPresetsFolder(), product, "Warm", "Pad", 0.25f);
    const auto before = other.loadFileAsString();
    PresetSavePanel panel (processor);
    panel.nameField.setText ("Pad");
    ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::saved);
    EXPECT_TRUE (userPack ("User").getChildFile ("Pad.fx").existsAsFile());
    EXPECT_EQ (other.loadFileAsString(), before);
}

// A processor with media of its own: the upload of its media tells it the store's new asset, as a
// deck's clip or Mirebell's impulse does.
class MediaProcessor : public PresetProcessor
{
public:
    using PresetProcessor::PresetProcessor;

    void exportMediaWithPreset() override
    {
        ++exports;
        namesWhenExported.add (getPresetMeta()["name"].toString());
        auto asset = juce::ValueTree ("asset").setProperty ("id", 512, nullptr);
        juce::ValueTree meta = getPresetMeta().createCopy();
        meta.removeChild (meta.getChildWithName ("asset"), nullptr);
        meta.appendChild (asset, nullptr);
        adoptPresetMeta (meta);
    }

    int exports = 0;
    juce::StringArray namesWhenExported;
};

TEST_F (PresetSavePanelTest, ASignedInSaveUploadsTheProcessorsOwnMediaAndWritesItsAsset)
{
    MediaProcessor media (uniqueProductName ("Save Panel Media"));
    auto shared = media.sharedData;

    // Nobody signed in: nothing is sent.
    {
        PresetSavePanel panel (media);
        panel.nameField.setText ("Dry Room");
        ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::saved);
        EXPECT_EQ (media.exports, 0);
    }

    shared->mergeUserInfo (juce::ValueTree ("userData").setProperty ("id", 7, nullptr));
    PresetSavePanel panel (media);
    panel.nameField.setText ("Wet Room");
    ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::saved);
    shared->logout();

    // Once, for the preset as it is being saved; the file carries the asset the upload gave it.
    EXPECT_EQ (media.exports, 1);
    EXPECT_EQ (media.namesWhenExported[0], "Wet Room");
    const auto file =
        userPresetsFolder().getChildFile (media.getName()).getChildFile ("User").getChildFile ("Wet Room.fx");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->toString().contains ("<asset id=\"512\"")) << xml->toString();
}

// A user's walk through: save a preset into the User pack and find it again in the browser.
TEST_F (PresetSavePanelTest, ASavedPresetIsFoundAgainInTheBrowser)
{
    auto& client = processor.sharedData->getLibraryManager().apiAdaptor;
    auto query = client.getSearchQuery();
    query.searchOnline = false;
    query.searchLocal = true;
    client.setSearchQuery (query);

    // As at start-up: the processor's index is the library's.
    processor.getPresetSearcher()->runIndexPassNow();

    PresetSavePanel panel (processor);
    panel.nameField.setText ("NightDrive");
    panel.tagsField.setText ("dark, synth");
    ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::saved);
    ASSERT_TRUE (runUntil (
        [&] { return processor.getPresetSearcher()->getMode() != InternalPlugin::PresetSearcher::indexMode; }, 10000));

    PresetBrowserLayout browser (processor);
    browser.getSearchLayout().getSearchBox().setText ("night", juce::sendNotificationSync);
    ASSERT_TRUE (runUntil ([&] { return !browser.getSearchLayout().isSearching(); }));
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto all =
        browser.getSearchLayout().getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
    ASSERT_EQ (all.getChildWithName ("presets").getNumChildren(), 1);
    const auto found = all.getChildWithName ("presets").getChild (0);
    EXPECT_EQ (found.getProperty ("name").toString(), "Night Drive");
    const auto user =
        browser.getSearchLayout().getResults().getChildWithName ("packs").getChildWithProperty ("name", "User");
    EXPECT_EQ (user.getChildWithName ("presets").getNumChildren(), 1);
}
} // namespace
