// Journeys through a deck's Save panel, from the top processor's editor made as a host makes it, for
// a user signed in to the loopback content service: saving a recording that has no file yet, and
// closing the panel while the deck's clip goes up to the store.

#include "JourneyTestSupport.h"
#include "SessionSaveTestSupport.h"
#include "content/LoopbackContentService.h"
#include "support/FolderMeeting.h"
#include "support/TestEnvironment.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "content_ui/PresetSavePanel.h"
#include "editor/SamplePlayerUI.h"
#include "widgets/PresetsComboBox.h"
#include "engine/SamplePlayerEffectsHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace parvane::test;

namespace
{
constexpr const char* deckProduct = "Sample Player";

juce::ValueTree readPreset (const juce::String& name)
{
    const auto file = userPresetsFolder().getChildFile (deckProduct).getChildFile ("User").getChildFile (name + ".fx");
    const auto xml = juce::parseXML (file);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// The file a deck's saved preset names for its clip, or none.
juce::File clipFileOf (const juce::ValueTree& preset)
{
    std::function<juce::String (const juce::ValueTree&)> find = [&find] (const juce::ValueTree& tree)
    {
        if (tree.hasType ("samplePlayer") && tree.hasProperty ("path"))
            return tree["path"].toString();
        for (const auto& child : tree)
            if (const auto path = find (child); path.isNotEmpty())
                return path;
        return juce::String();
    };
    const auto path = find (preset);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// A timer on the message thread that counts its runs (the turns of the message loop) until the run
// at which isOver first holds. Audio written on the message thread, inside the callback that asked
// for it, would be written before the next run: the run after it sees the write over. Counted turns
// stand where a wall-clock bound would measure how long a sanitised build takes to paint the window.
class Heartbeat : private juce::Timer
{
public:
    explicit Heartbeat (std::function<bool()> isOverToUse)
        : isOver (std::move (isOverToUse))
    {
        startTimer (intervalMs);
    }
    ~Heartbeat() override { stopTimer(); }

    int beats = 0;
    static constexpr int intervalMs = 20;

private:
    void timerCallback() override
    {
        if (hasEnded)
            return;
        ++beats;
        hasEnded = isOver();
    }

    std::function<bool()> isOver;
    bool hasEnded = false;
};

class PresetSaveJourney : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        API_Adaptor::clearSessionToken();
        ToastMessage::clearRecentTexts();
        host = std::make_unique<HostedEditor>();
        // Signed in with the service's session, so that the store takes uploads.
        const auto reply =
            host->processor->apiAdaptor->login (loopbackAccounts::adaEmail, loopbackAccounts::adaPassword);
        ASSERT_EQ ((int) reply["id"], 7);
        shared->getUserData()
            .setProperty ("id", reply["id"], nullptr)
            .setProperty ("email", loopbackAccounts::adaEmail, nullptr);
    }

    void TearDown() override
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                delete screen;
        host.reset();
        ToastMessage::clearRecentTexts();
        shared->logout();
        API_Adaptor::clearSessionToken();
        userPresetsFolder().getChildFile (deckProduct).deleteRecursively();
        userPresetsFolder().getChildFile ("Parvane").deleteRecursively();
        userDownloadsFolder().deleteRecursively();
        scratchDirectory().getChildFile ("save-journey").deleteRecursively();
        LoopbackContentService::TearDown();
    }

    // The deck's pad, its right click and "Effects Chain", then the save button of the chain's
    // transport row: the Save panel that opened, or null.
    PresetSavePanel* openSavePanel (int deck)
    {
        auto* pad = host->find ("Pad " + juce::String (deck + 1));
        if (pad == nullptr || !host->mouse.rightClick (*pad) || !chooseFromOpenMenu ({ "Effects Chain" }) ||
            !host->chainViewShows (&host->processor->players[deck]->getPlayerChain()))
            return nullptr;
        auto* transport = findFirst<SamplePlayerUI> (*host->chainView());
        if (transport == nullptr || !transport->saveButton.isShowing() || !host->mouse.click (transport->saveButton))
            return nullptr;
        runUntil ([] { return !openWindows<PresetSavePanel> ("Save Preset").empty(); });
        const auto panels = openWindows<PresetSavePanel> ("Save Preset");
        return panels.empty() ? nullptr : panels.front();
    }

    // Types the name and presses "save".
    bool saveAs (PresetSavePanel& panel, const juce::String& name)
    {
        panel.nameField.setText (name);
        return panel.saveButton.isEnabled() && host->mouse.click (panel.saveButton);
    }

    static bool isOpen (PresetSavePanel* panel)
    {
        for (auto* open : openWindows<PresetSavePanel> ("Save Preset"))
            if (open == panel)
                return true;
        return false;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<HostedEditor> host;
};

// A take of that many seconds.
juce::AudioBuffer<float> take (double seconds)
{
    return takeOfLength ((int) (HostedEditor::rate * seconds));
}

// A deck's preset saved with a recording of ten minutes that has no file yet: the take is written
// while the panel says so and the window goes on answering, and the saved preset names the take's
// file. The take stays the deck's recording: its loop points stand. (Its file is larger than the
// store takes, so the preset is not shared, and a notice says why.)
TEST_F (PresetSaveJourney, ARecordingWithoutAFileIsWrittenWhileTheWindowAnswersAndThePresetNamesIt)
{
    auto& player = *host->processor->players[0];
    auto recorded = take (600.0);
    const int length = recorded.getNumSamples();
    player.setTrackMode (true);
    player.clip.replaceAudio (std::move (recorded), AudioClip::OverviewBy::loader);
    player.loopIn->setPlainValue (0.25f);
    ASSERT_TRUE (runUntil ([&] { return player.clip.getNumSamples() == length && !player.clip.isLoaderBusy(); }));

    auto* panel = openSavePanel (0);
    ASSERT_NE (panel, nullptr);
    // Until the take has its file: what the window does with the file then is not the save's.
    Heartbeat heartbeat ([&player] { return player.clip.getFile() != juce::File(); });
    ASSERT_TRUE (runUntil ([&] { return heartbeat.beats > 0; }));
    const int beatsBefore = heartbeat.beats;
    ASSERT_TRUE (saveAs (*panel, "Long Take"));
    // The panel shows that the save goes on, and the window answers while the take is written: the
    // message loop turns on meanwhile.
    EXPECT_EQ (panel->saveButton.getButtonText(), "writing audio...");
    EXPECT_FALSE (panel->saveButton.isEnabled());
    ASSERT_TRUE (runUntil ([&] { return !isOpen (panel); }, 60000));
    EXPECT_GE (heartbeat.beats - beatsBefore, 3);

    const auto file = clipFileOf (readPreset ("Long Take"));
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_EQ (player.clip.getFile(), file);
    EXPECT_TRUE (file.isAChildOf (userMediaFolder()));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) length);
    EXPECT_FLOAT_EQ (player.loopIn->getCurrentValue(), 0.25f);
    EXPECT_TRUE (ToastMessage::getRecentTexts().joinIntoString ("|").contains ("not shared"))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
}

// The whole session saved from the header's save button while two decks hold five-minute takes that
// have no file yet: every take is written away from the message thread while the panel says so (the
// message loop turns at least three times before the takes have their files; writing them on the
// message thread held it for 0.65 s in a Release build and 3 s under the sanitizers, without a turn:
// the benchmark TakeSave_WrittenOnTheLoaders gives the time), and the session's preset names a file
// of its own for each deck, holding that deck's take.
TEST_F (PresetSaveJourney, TheHeadersSaveWritesEveryDecksTakeWhileTheWindowAnswersAndThePresetNamesThem)
{
    const std::array<int, 2> decks{ 0, 2 };
    std::array<int, 2> lengths{};
    for (size_t k = 0; k < decks.size(); ++k)
    {
        auto& player = *host->processor->players[decks[k]];
        auto recorded = take (300.0 - (double) k);
        lengths[k] = recorded.getNumSamples();
        player.clip.replaceAudio (std::move (recorded), AudioClip::OverviewBy::loader);
    }
    ASSERT_TRUE (runUntil (
        [&]
        {
            for (auto d : decks)
                if (!host->processor->players[d]->clip.hasOverview() ||
                    host->processor->players[d]->clip.isLoaderBusy())
                    return false;
            return true;
        },
        20000));

    ASSERT_TRUE (host->mouse.click (host->header().saveButton));
    ASSERT_TRUE (runUntil ([] { return !openWindows<PresetSavePanel> ("Save Preset").empty(); }));
    auto* panel = openWindows<PresetSavePanel> ("Save Preset").front();
    // Until both takes have their files.
    Heartbeat heartbeat (
        [&]
        {
            for (auto d : decks)
                if (host->processor->players[d]->clip.getFile() == juce::File())
                    return false;
            return true;
        });
    ASSERT_TRUE (runUntil ([&] { return heartbeat.beats > 0; }));
    const int beatsBefore = heartbeat.beats;
    ASSERT_TRUE (saveAs (*panel, "Two Takes"));
    EXPECT_EQ (panel->saveButton.getButtonText(), "writing audio...");
    ASSERT_TRUE (runUntil ([&] { return !isOpen (panel); }, 60000));
    EXPECT_GE (heartbeat.beats - beatsBefore, 3);

    const auto file = userPresetsFolder().getChildFile ("Parvane").getChildFile ("User").getChildFile ("Two Takes.fx");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr) << file.getFullPathName();
    const auto preset = juce::ValueTree::fromXml (*xml);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (size_t k = 0; k < decks.size(); ++k)
    {
        const auto deckState = preset.getChildWithName ("Parvane").getChildWithName ("Parvane").getChildWithName (
            "playerMidi" + juce::String (decks[k]));
        const juce::File named (deckState.getChildWithName ("samplePlayer")["path"].toString());
        ASSERT_TRUE (named.existsAsFile()) << deckState.toXmlString();
        EXPECT_EQ (named, host->processor->players[decks[k]]->clip.getFile());
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (named));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, (juce::int64) lengths[k]);
    }
}

// The header's Save panel, open: null when it did not open.
PresetSavePanel* openHeadersSavePanel (HostedEditor& host)
{
    if (!host.mouse.click (host.header().saveButton) ||
        !runUntil ([] { return !openWindows<PresetSavePanel> ("Save Preset").empty(); }))
        return nullptr;
    return openWindows<PresetSavePanel> ("Save Preset").front();
}

// The header's save refused by the disk (a regular file where the program's presets folder should
// be): the notice says the preset could not be written and nothing is written. The session is still
// unsaved: the box keeps "*Base*", and the panel stays open with its form. Once the folder can be
// made again, the same panel's save writes the preset and clears the mark.
TEST_F (PresetSaveJourney, ASaveTheDiskRefusesKeepsTheMarkAndThePanel)
{
    auto& p = *host->processor;
    auto& box = host->header().presetBox;
    const auto folder = userPresetsFolder().getChildFile ("Parvane");
    const auto preset = folder.getChildFile ("User").getChildFile ("Base.fx");

    auto* first = openHeadersSavePanel (*host);
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (saveAs (*first, "Base"));
    ASSERT_TRUE (runUntil ([&] { return !isOpen (first) && box.getText() == "Base"; })) << box.getText();
    p.getParameters()[ParvaneProcessor::crossfadeIndex]->setValueNotifyingHost (0.2f);
    ASSERT_TRUE (runUntil ([&] { return box.getText() == "*Base*"; })) << box.getText();

    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    ToastMessage::clearRecentTexts();
    auto* panel = openHeadersSavePanel (*host);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (saveAs (*panel, "Base"));
    EXPECT_TRUE (ToastMessage::getRecentTexts().joinIntoString ("|").contains ("could not be written"))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
    // Whatever the mark's poller and the box make of it meanwhile.
    runUntil ([] { return false; }, 500);
    EXPECT_FALSE (preset.exists());
    EXPECT_EQ (box.getText(), "*Base*");
    EXPECT_TRUE (p.hasUnsavedChanges());
    EXPECT_TRUE (isOpen (panel));
    EXPECT_TRUE (panel->saveButton.isEnabled());
    EXPECT_EQ (panel->saveButton.getButtonText(), "save");

    ASSERT_TRUE (folder.deleteFile());
    ASSERT_TRUE (saveAs (*panel, "Base"));
    EXPECT_TRUE (runUntil ([&] { return !isOpen (panel) && box.getText() == "Base"; })) << box.getText();
    EXPECT_TRUE (preset.existsAsFile());
    EXPECT_FALSE (p.hasUnsavedChanges());
}

// A host deletes the instance while the header's save writes two decks' three-minute takes: the save
// ends before the instance goes. The preset is written naming both takes, and both read whole.
TEST_F (PresetSaveJourney, AnInstanceDeletedWhileItsSaveWritesFinishesTheSaveFirst)
{
    // Three minutes at the host's rate: the takes take a while to write.
    const std::array<int, 2> lengths{ (int) (HostedEditor::rate * 180.0), (int) (HostedEditor::rate * 179.0) };
    ASSERT_TRUE (giveTwoDecksTakes (*host->processor, lengths));
    auto* panel = openHeadersSavePanel (*host);
    ASSERT_NE (panel, nullptr);
    // The writes wait a moment at the creation of their folder (this disk is quick): the instance
    // certainly goes while they write.
    const ScopedFolderMeeting writesHeld (userMediaFolder(), std::numeric_limits<int>::max(), 1000);
    ASSERT_TRUE (saveAs (*panel, "Whole Session"));
    ASSERT_EQ (panel->saveButton.getButtonText(), "writing audio...");

    // The host closes the editor and deletes the instance at once.
    host.reset();

    const auto saved = readSavedSession ("Whole Session", lengths);
    ASSERT_TRUE (saved.exists) << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_NE (saved.takes[0], saved.takes[1]);
    for (size_t k = 0; k < 2; ++k)
    {
        EXPECT_TRUE (saved.takes[k].isAChildOf (userMediaFolder())) << saved.takes[k].getFullPathName();
        EXPECT_TRUE (saved.whole[k]) << saved.takes[k].getFullPathName();
    }
}

// The same for a deck's own save, from its Save panel: the deck's preset names its take, whole.
TEST_F (PresetSaveJourney, AnInstanceDeletedWhileADecksSaveWritesFinishesTheSaveFirst)
{
    auto& player = *host->processor->players[0];
    const int length = (int) (HostedEditor::rate * 180.0);
    player.clip.replaceAudio (takeOfLength (length), AudioClip::OverviewBy::loader);
    ASSERT_TRUE (runUntil ([&] { return player.clip.hasOverview() && !player.clip.isLoaderBusy(); }, 20000));
    auto* panel = openSavePanel (0);
    ASSERT_NE (panel, nullptr);
    const ScopedFolderMeeting writesHeld (userMediaFolder(), std::numeric_limits<int>::max(), 1000);
    ASSERT_TRUE (saveAs (*panel, "Deck Take"));
    ASSERT_EQ (panel->saveButton.getButtonText(), "writing audio...");

    host.reset();

    const auto file = clipFileOf (readPreset ("Deck Take"));
    ASSERT_TRUE (file.existsAsFile()) << ToastMessage::getRecentTexts().joinIntoString ("|");
    EXPECT_TRUE (file.isAChildOf (userMediaFolder())) << file.getFullPathName();
    EXPECT_TRUE (holdsWholeTake (file, length)) << file.getFullPathName();
}

// Closing the Save panel while it shows "uploading audio..." (a click on the darkened screen around
// it, or its "X") cuts nothing: the user asked for the preset to be shared, and it is, naming the
// clip the store took, once the upload has ended. Closing does not wait for it.
class PresetSaveJourneyClosing : public PresetSaveJourney, public ::testing::WithParamInterface<bool>
{
};

TEST_P (PresetSaveJourneyClosing, ClosingThePanelWhileItUploadsLetsTheSaveFinishAndShareThePreset)
{
    const bool byCloseButton = GetParam();
    auto& player = *host->processor->players[1];
    // A file of its own: the library would know the other's as the store's clip.
    const auto clipFile =
        scratchDirectory().getChildFile ("save-journey").getChildFile (byCloseButton ? "walk x.wav" : "walk.wav");
    {
        clipFile.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (clipFile), HostedEditor::rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = take (1.0);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }
    player.loadMediaFile (clipFile);
    ASSERT_TRUE (runUntil ([&] { return !player.isBusy() && player.clip.getFile() == clipFile; }, 20000));
    // The store holds back its answer to the clip until the panel has been closed and opened again.
    setHostileMode ("hold:clip/upload_audio/", "on");

    auto* panel = openSavePanel (1);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (saveAs (*panel, "Walk Deck"));
    ASSERT_TRUE (runUntil ([] { return requestsTo ("clip/upload_audio/").size() == 1; }));
    ASSERT_EQ (panel->saveButton.getButtonText(), "uploading audio...");

    if (byCloseButton)
    {
        auto* window = panel->findParentComponentOfClass<SettingsWindow>();
        ASSERT_NE (window, nullptr);

        ASSERT_TRUE (host->mouse.click (window->closeButton));
    }
    else
    {
        auto* screen = panel->findParentComponentOfClass<Screen>();
        ASSERT_NE (screen, nullptr);
        ASSERT_TRUE (host->mouse.click (*screen, { 4, 4 }, Mouse::leftButton()));
    }
    // Closing waits for nothing: the panel goes while the store still holds back its answer.
    ASSERT_TRUE (runUntil ([&] { return !isOpen (panel); }));

    // Opened again meanwhile, the panel shows the save that goes on, and takes none of its own.
    auto* again = openSavePanel (1);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->saveButton.getButtonText(), "uploading audio...");
    EXPECT_FALSE (again->saveButton.isEnabled());
    EXPECT_TRUE (requestsTo ("presets/upload_preset/").isEmpty());

    setHostileMode ("hold:clip/upload_audio/", "off");
    ASSERT_TRUE (runUntil ([] { return requestsTo ("presets/upload_preset/").size() == 1; }, 15000))
        << ToastMessage::getRecentTexts().joinIntoString ("|");
    const auto assetId = player.getAssetId();
    EXPECT_GT (assetId, 0);
    EXPECT_EQ ((int) readPreset ("Walk Deck").getChildWithName ("asset")["id"], assetId);
    juce::String sharedAsset;
    for (const auto& field : fieldsOf (requestsTo ("presets/upload_preset/")[0]))
        if (field.startsWith ("asset_id="))
            sharedAsset = field.fromFirstOccurrenceOf ("=", false, false);
    EXPECT_EQ (sharedAsset, juce::String (assetId));
    // Once the save is done, the panel opened meanwhile is a form again.
    EXPECT_TRUE (
        runUntil ([&] { return again->saveButton.getButtonText() == "save" && again->saveButton.isEnabled(); }));
    EXPECT_TRUE (isOpen (again));
}

INSTANTIATE_TEST_SUITE_P (Ways, PresetSaveJourneyClosing, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "ByItsX" : "ByAClickAroundIt"; });
} // namespace
