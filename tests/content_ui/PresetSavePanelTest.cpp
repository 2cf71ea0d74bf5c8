#include "content_ui/PresetSavePanel.h"

#include "base/ToastMessage.h"
#include "content_ui/PresetBrowserLayout.h"
#include "effects/MirebellProcessor.h"
#include "engine/SamplePlayer.h"
#include "presets/PresetSearcher.h"

#include "presets/PresetTestSupport.h"
#include "support/SineFit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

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

// A processor with media of its own (as a deck's clip or Mirebell's impulse), nobody signed in: the
// preset is saved and nothing is sent.
class MediaProcessor : public PresetProcessor
{
public:
    using PresetProcessor::PresetProcessor;

    MediaToUpload getMediaToUpload() override
    {
        return { juce::File::getSpecialLocation (juce::File::currentExecutableFile), "User" };
    }
};

TEST_F (PresetSavePanelTest, WithNobodySignedInThePresetIsSavedAndNoMediaGoUp)
{
    MediaProcessor media (uniqueProductName ("Save Panel Media"));
    media.sharedData->logout();
    PresetSavePanel panel (media);
    panel.nameField.setText ("Dry Room");
    ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::saved);
    EXPECT_FALSE (panel.isUploading());
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (userPresetsFolder()
                     .getChildFile (media.getName())
                     .getChildFile ("User")
                     .getChildFile ("Dry Room.fx")
                     .existsAsFile());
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

// ---- Sharing with the processor's own media, against the loopback content service ---------------

namespace
{
constexpr double mediaRate = 44100.0;
constexpr int mediaBlockSize = 512;

// A second of a quiet sine as a 16-bit stereo WAV file.
void writeClip (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> audio (2, (int) mediaRate);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), mediaRate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

juce::ValueTree readPreset (const juce::File& file)
{
    const auto xml = juce::parseXML (file);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

class PresetSavePanelSharing : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        ToastMessage::clearRecentTexts();
        folder = scratchDirectory().getNonexistentChildFile ("save-sharing", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        // The service's confirmations of the shared presets are not left for the next test to read.
        ToastMessage::clearRecentTexts();
        shared->logout();
        API_Adaptor::clearSessionToken();
        folder.deleteRecursively();
        userDownloadsFolder().deleteRecursively();
        userPresetsFolder().getChildFile ("Sample Player").deleteRecursively();
        userPresetsFolder().getChildFile ("Mirebell").deleteRecursively();
        LoopbackContentService::TearDown();
    }

    void logIn (InternalPlugin& processor)
    {
        const auto reply = processor.apiAdaptor->login (loopbackAccounts::adaEmail, loopbackAccounts::adaPassword);
        ASSERT_TRUE (reply.hasProperty ("id"));
        shared->getUserData()
            .setProperty ("id", reply["id"], nullptr)
            .setProperty ("email", loopbackAccounts::adaEmail, nullptr);
    }

    // A deck with its clip loaded from the user's own file.
    void loadClip (SamplePlayer& player, const juce::File& file)
    {
        writeClip (file);
        player.prepareToPlay (mediaRate, mediaBlockSize);
        player.loadMediaFile (file);
        ASSERT_TRUE (runUntil (
            [&]
            {
                player.dispatchAudioRequests();
                return !player.isBusy() && player.clip.getNumSamples() > 0 && player.clip.getFile() == file;
            }));
    }

    // Presses "save" on the panel as its overlay shows it, and waits for the panel to finish (it
    // hides itself).
    static void saveAs (PresetSavePanel& panel, const juce::String& name)
    {
        panel.setVisible (true);
        panel.nameField.setText (name);
        panel.save();
        ASSERT_TRUE (runUntil ([&] { return !panel.isVisible(); }, 20000));
    }

    static juce::File savedFile (const juce::String& product, const juce::String& name)
    {
        return userPresetsFolder().getChildFile (product).getChildFile ("User").getChildFile (name + ".fx");
    }

    // The value of a form field of a logged request, or empty text.
    static juce::String fieldValue (const juce::var& request, const juce::String& name)
    {
        for (const auto& field : fieldsOf (request))
            if (field.startsWith (name + "="))
                return field.fromFirstOccurrenceOf ("=", false, false);
        return {};
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::File folder;
};

// A deck's preset saved while signed in carries its clip: the clip goes to the store once, the
// shared preset names it, and whoever loads the shared preset on another computer gets the clip.
TEST_F (PresetSavePanelSharing, ADecksSharedPresetCarriesItsClipUploadedOnce)
{
    const juce::String name ("Night Walk Deck");
    const auto clipFile = folder.getChildFile ("night walk.wav");
    int assetId = -1;
    {
        SamplePlayer player;
        logIn (player);
        loadClip (player, clipFile);

        PresetSavePanel first (player);
        saveAs (first, name);
        assetId = player.getAssetId();
        ASSERT_GT (assetId, 0) << ToastMessage::getRecentTexts().joinIntoString ("|");
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 1; }));
        EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 1);
        EXPECT_EQ (fieldValue (requestsTo ("presets/upload_preset/")[0], "asset_id"), juce::String (assetId));
        EXPECT_EQ ((int) readPreset (savedFile ("Sample Player", name)).getChildWithName ("asset")["id"], assetId);

        // Saved again: the clip is in the store already.
        PresetSavePanel second (player);
        saveAs (second, name);
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 2; }));
        EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 1);
        EXPECT_EQ (fieldValue (requestsTo ("presets/upload_preset/")[1], "asset_id"), juce::String (assetId));
        EXPECT_EQ (player.getAssetId(), assetId);
    }

    // Another computer: neither the preset, the clip nor a copy of it is there.
    userPresetsFolder().getChildFile ("Sample Player").deleteRecursively();
    userDownloadsFolder().deleteRecursively();
    clipFile.deleteFile();

    SamplePlayer fresh;
    fresh.prepareToPlay (mediaRate, mediaBlockSize);
    // As the browser finds it: the store's record, then "Load".
    const auto found = fresh.apiAdaptor->getPreset ("Sample Player", name, true).response;
    ASSERT_EQ (found.getNumChildren(), 1) << found.toXmlString();
    ASSERT_TRUE (fresh.loadPresetFromReply (found.getChild (0), true));
    fresh.loadPresetByName (name, false);
    ASSERT_TRUE (runUntil (
        [&]
        {
            fresh.dispatchAudioRequests();
            return !fresh.isBusy() && fresh.clip.getNumSamples() > 0 &&
                   fresh.clip.getFile().isAChildOf (userDownloadsFolder());
        },
        20000))
        << "asset " << fresh.getAssetId() << ", clip " << fresh.clip.getFile().getFullPathName();
    EXPECT_EQ (fresh.getAssetId(), assetId);
    EXPECT_EQ (fresh.clip.getNumSamples(), (int) mediaRate);
}

// A clip the store refuses: the user is told, the preset stays saved on this computer and is not
// shared without its audio.
TEST_F (PresetSavePanelSharing, AFailedClipUploadSaysSoAndLeavesTheLocalSave)
{
    SamplePlayer player;
    logIn (player);
    loadClip (player, folder.getChildFile ("refused.wav"));
    setHostileMode ("status:clip/upload_audio/", "500");

    PresetSavePanel panel (player);
    saveAs (panel, "Refused Deck");

    EXPECT_TRUE (savedFile ("Sample Player", "Refused Deck").existsAsFile());
    EXPECT_TRUE (ToastMessage::getRecentTexts().joinIntoString ("|").contains ("could not be uploaded"))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_EQ (player.getAssetId(), -1);
    juce::Thread::sleep (300);
    EXPECT_TRUE (requestsTo ("presets/upload_preset/").isEmpty());
}

// Saving Mirebell with an impulse of the user's while the service takes seconds to take it: the
// window keeps answering (a posted message runs within 100 ms) while the upload is on its way, and
// the saved preset names the impulse's clip.
TEST_F (PresetSavePanelSharing, MirebellsImpulseUploadsWhileTheWindowKeepsAnswering)
{
    MirebellProcessor reverb;
    logIn (reverb);
    const auto impulse = folder.getChildFile ("Own Hall.wav");
    writeClip (impulse);
    ASSERT_TRUE (reverb.setImpulse (impulse).wasOk());
    setHostileMode ("delay:clip/upload_audio/", "3000");

    PresetSavePanel panel (reverb);
    panel.setVisible (true);
    panel.nameField.setText ("Own Hall");

    // Probes: each posted message notes how long it waited for the message thread.
    double longestWaitMs = 0.0;
    int answeredInTime = 0;
    std::shared_ptr<std::atomic<bool>> inFlight = std::make_shared<std::atomic<bool>> (false);
    const auto post = [&]
    {
        inFlight->store (true);
        const auto posted = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::callAsync (
            [&, posted, inFlight]
            {
                const auto waited = juce::Time::getMillisecondCounterHiRes() - posted;
                longestWaitMs = juce::jmax (longestWaitMs, waited);
                answeredInTime += waited < 100.0 ? 1 : 0;
                inFlight->store (false);
            });
    };

    post();
    ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::uploading);
    // The panel shows that the save goes on.
    EXPECT_TRUE (panel.isUploading());
    EXPECT_FALSE (panel.saveButton.isEnabled());
    EXPECT_TRUE (panel.saveButton.getButtonText().startsWith ("uploading"));
    EXPECT_TRUE (savedFile ("Mirebell", "Own Hall").existsAsFile());
    ASSERT_TRUE (runUntil (
        [&]
        {
            if (!inFlight->load())
                post();
            return !panel.isVisible();
        },
        20000));
    runUntil ([&] { return !inFlight->load(); });

    // Three seconds of upload: dozens of probes answered at once, none held up.
    EXPECT_GE (answeredInTime, 10);
    EXPECT_LT (longestWaitMs, 1000.0);

    const auto assetId = reverb.getAssetId();
    EXPECT_GT (assetId, 0) << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_EQ ((int) readPreset (savedFile ("Mirebell", "Own Hall")).getChildWithName ("asset")["id"], assetId);
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 1; }));
    EXPECT_EQ (fieldValue (requestsTo ("presets/upload_preset/")[0], "asset_id"), juce::String (assetId));
}

// Removing the effect while its media go up ends the save there: the local save stays, nothing is
// shared, and a notice says so; the panel, which showed the save, closes. (Closing the panel itself
// cuts nothing: see the journeys of the Save panel.)
TEST_F (PresetSavePanelSharing, LosingTheProcessorWhileItsMediaGoUpLeavesTheLocalSaveAndSaysItWasNotShared)
{
    setHostileMode ("delay:clip/upload_audio/", "10000");
    auto reverb = std::make_unique<MirebellProcessor>();
    logIn (*reverb);
    const auto impulse = folder.getChildFile ("Removed Hall.wav");
    writeClip (impulse);
    ASSERT_TRUE (reverb->setImpulse (impulse).wasOk());
    PresetSavePanel panel (*reverb);
    panel.setVisible (true);
    panel.nameField.setText ("Removed Hall");
    ASSERT_EQ (panel.save(), PresetSavePanel::SaveOutcome::uploading);
    ASSERT_TRUE (runUntil ([] { return requestsTo ("clip/upload_audio/").size() == 1; }));

    const auto removing = juce::Time::getMillisecondCounterHiRes();
    reverb.reset();
    EXPECT_TRUE (runUntil ([&] { return !panel.isVisible() && !panel.isSaving(); }, 2000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - removing, 2000.0);
    EXPECT_TRUE (savedFile ("Mirebell", "Removed Hall").existsAsFile());
    EXPECT_TRUE (ToastMessage::getRecentTexts().joinIntoString ("|").contains ("so it was not shared"))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
    runUntil ([] { return false; }, 300);
    EXPECT_TRUE (requestsTo ("presets/upload_preset/").isEmpty());
}
// The deck's own input while Stack is pressed on and off, as a user does: 30 blocks (348 ms) of a
// 1 kHz tone at 0.25 layered from the clip's start; the layer has faded out when it returns.
void stackTone (SamplePlayer& player)
{
    juce::AudioBuffer<float> block (2, mediaBlockSize);
    juce::MidiBuffer midi;
    player.setStacking (true, false);
    for (int b = 0; b < 30; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < mediaBlockSize; ++i)
                block.setSample (c, i,
                                 0.25f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f *
                                                   (float) (b * mediaBlockSize + i) / (float) mediaRate));
        player.processBlock (block, midi);
    }
    player.setStacking (false, false);
    for (int b = 0; b < 8; ++b)
    {
        block.clear();
        player.processBlock (block, midi);
    }
}

// The share of the first 300 ms of the deck's clip (left channel) that the 1 kHz tone holds.
double layerShare (SamplePlayer& player)
{
    const AudioClip::AudioReadScope scope (player.clip);
    const auto* audio = scope.getAudio();
    const int length = (int) (0.3 * mediaRate);
    if (audio == nullptr || audio->getNumSamples() < length)
        return 0.0;
    return toneShare (audio->getReadPointer (0), length, 1000.0 / mediaRate);
}

// The shared preset of that name opened on another computer as the browser opens it (the store's
// record, then "Load"); true once its clip has arrived from the store.
bool openSharedPreset (SamplePlayer& fresh, const juce::String& name)
{
    fresh.prepareToPlay (mediaRate, mediaBlockSize);
    const auto found = fresh.apiAdaptor->getPreset ("Sample Player", name, true).response;
    if (found.getNumChildren() != 1 || !fresh.loadPresetFromReply (found.getChild (0), true))
        return false;
    fresh.loadPresetByName (name, false);
    return LoopbackContentService::runUntil (
        [&]
        {
            fresh.dispatchAudioRequests();
            return !fresh.isBusy() && fresh.clip.getNumSamples() > 0 &&
                   fresh.clip.getFile().isAChildOf (userDownloadsFolder());
        },
        20000);
}

// A deck's preset shared, then a layer stacked onto its clip and the preset saved again: the audio
// it plays now goes to the store (a second upload), the shared preset names that clip, and whoever
// opens the shared preset on another computer hears the layer, and keeps the preset's name and clip
// once the audio has arrived. Saved once more with nothing new, nothing goes up.
TEST_F (PresetSavePanelSharing, ALayerStackedOntoASharedClipGoesUpAgainAndTheSharedPresetPlaysIt)
{
    const juce::String name ("Layered Deck");
    const auto clipFile = folder.getChildFile ("layered.wav");
    int firstAsset = -1, secondAsset = -1;
    double share = 0.0;
    {
        SamplePlayer player;
        logIn (player);
        loadClip (player, clipFile);
        PresetSavePanel first (player);
        saveAs (first, name);
        firstAsset = player.getAssetId();
        ASSERT_GT (firstAsset, 0) << ToastMessage::getRecentTexts().joinIntoString ("|");
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 1; }));

        stackTone (player);
        share = layerShare (player);
        ASSERT_GT (share, 0.05);
        PresetSavePanel second (player);
        saveAs (second, name);
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 2; }));
        EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 2);
        secondAsset = player.getAssetId();
        EXPECT_GT (secondAsset, 0);
        EXPECT_NE (secondAsset, firstAsset);
        EXPECT_EQ (fieldValue (requestsTo ("presets/upload_preset/")[1], "asset_id"), juce::String (secondAsset));
        EXPECT_EQ ((int) readPreset (savedFile ("Sample Player", name)).getChildWithName ("asset")["id"], secondAsset);
        // The layer was written to a file of the deck's own; the user's file stays as it was.
        EXPECT_TRUE (player.clip.getFile().isAChildOf (userMediaFolder())) << player.clip.getFile().getFullPathName();
        EXPECT_TRUE (clipFile.existsAsFile());

        PresetSavePanel third (player);
        saveAs (third, name);
        ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 3; }));
        EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 2);
        EXPECT_EQ (player.getAssetId(), secondAsset);
    }

    // Another computer: neither the preset, the clip, the deck's written audio nor a copy is there.
    userPresetsFolder().getChildFile ("Sample Player").deleteRecursively();
    userDownloadsFolder().deleteRecursively();
    clipFile.deleteFile();

    SamplePlayer fresh;
    ASSERT_TRUE (openSharedPreset (fresh, name))
        << "asset " << fresh.getAssetId() << ", clip " << fresh.clip.getFile().getFullPathName();
    // What the clip's arrival sets off (its metadata, the store's look-ups) has come back.
    runUntil (
        [&]
        {
            fresh.dispatchAudioRequests();
            return false;
        },
        500);
    EXPECT_EQ (fresh.getAssetId(), secondAsset);
    EXPECT_EQ (fresh.getPresetName(), name);
    EXPECT_NEAR (layerShare (fresh), share, 0.02);
}

// A store clip loaded into a deck (as the browser or the load menu loads it), a layer stacked onto it
// and the deck's preset shared: the deck plays the user's own audio now, which goes up to the store,
// and the shared preset names that clip, not the store's.
TEST_F (PresetSavePanelSharing, ALayerStackedOntoAStoreClipGoesUpWithTheSharedPreset)
{
    SamplePlayer player;
    logIn (player);
    player.prepareToPlay (mediaRate, mediaBlockSize);
    // The store's clip 301 as the browser lists it, loaded; then the store's record for its file.
    juce::ValueTree item ("clip");
    item.setProperty ("id", 301, nullptr).setProperty ("download_link", "API/Media/5462/kick_loop.wav", nullptr);
    player.loadOnlineClip (item);
    ASSERT_TRUE (runUntil (
        [&]
        {
            player.dispatchAudioRequests();
            return !player.isBusy() && player.clip.getNumSamples() > 0;
        },
        20000));
    player.apiAdaptor->getAudioInfoByFilename ("kick_loop.wav", true, {});
    ASSERT_TRUE (runUntil (
        [&]
        {
            player.dispatchAudioRequests();
            return player.getAssetId() == 301;
        }))
        << "asset " << player.getAssetId() << ", clip " << player.clip.getFile().getFullPathName();

    stackTone (player);
    PresetSavePanel panel (player);
    saveAs (panel, "Layered Kick");
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 1; }));
    EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 1);
    const int asset = player.getAssetId();
    EXPECT_GT (asset, 0);
    EXPECT_NE (asset, 301);
    EXPECT_EQ (fieldValue (requestsTo ("presets/upload_preset/")[0], "asset_id"), juce::String (asset));
}
} // namespace
