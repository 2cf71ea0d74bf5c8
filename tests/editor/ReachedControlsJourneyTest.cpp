// Journeys to controls of the header, the decks, the modulators and Mirebell: each starts from the
// top processor's editor made as a host makes it, reaches the control only through what a user
// presses, and checks what pressing it changed.

#include "JourneyTestSupport.h"
#include "support/DeveloperAccount.h"
#include "support/TestEnvironment.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "content_ui/PresetSavePanel.h"
#include "editor/ControlsContainer.h"
#include "editor/CueControl.h"
#include "editor/SamplePlayerUI.h"
#include "editor/SyncControl.h"
#include "editor/WaveNavigator.h"
#include "editor/SamplerPad.h"
#include "effect_ui/FIRImpulseFilterUI.h"
#include "effect_ui/MirebellUI.h"
#include "effects/EffectTestSupport.h"
#include "effects/MirebellProcessor.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/ScannerPresetUploader.h"
#include "modulation/SeqMod.h"
#include "modulation_ui/BlankModUI.h"
#include "modulation_ui/ModRow.h"
#include "modulation_ui/SeqModUI.h"
#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace parvane::test;

namespace
{
double sharedTempo()
{
    return MySharedData::getInstance()->playHead.getPosition()->getBpm().orFallback (0.0);
}

void closeAllPanels()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            delete screen;
}

class ReachedControlsJourney : public testing::Test
{
protected:
    ~ReachedControlsJourney() override
    {
        closeAllPanels();
        MySharedData::getInstance()->playHead.setBpm (120.0f);
    }

    SamplerPad& pad (int index)
    {
        auto* found = dynamic_cast<SamplerPad*> (host.find ("Pad " + juce::String (index + 1)));
        EXPECT_NE (found, nullptr) << index;
        return *found;
    }

    // The pad's right click, then its "Effects Chain" item.
    ChainView* openPlayerChain (int index)
    {
        EXPECT_TRUE (host.mouse.rightClick (pad (index)));
        EXPECT_TRUE (chooseFromOpenMenu ({ "Effects Chain" })) << openMenuTitles().joinIntoString (", ");
        EXPECT_TRUE (host.chainViewShows (&host.processor->players[index]->getPlayerChain()));
        return host.chainView();
    }

    // The deck's chain, then the section of its "Control" row by name; the component of that
    // section's row, or null.
    template <typename Row>
    Row* openSection (int index, const juce::String& name)
    {
        auto* view = openPlayerChain (index);
        auto* controls = view != nullptr ? findFirst<ControlsContainer> (*view) : nullptr;
        if (controls == nullptr)
            return nullptr;
        for (auto* button : controls->sectionButtons)
            if (button->getButtonText() == name && button->isShowing() && host.mouse.click (*button))
                if (auto* content = controls->getContent())
                    return findFirst<Row> (*content);
        return nullptr;
    }

    // The armed step sequencer recording the parameter, or null.
    SeqMod* recorderOf (MidiParam* parameter)
    {
        for (int i = 0; i < host.processor->getNumModulators(); ++i)
            if (auto* seq = dynamic_cast<SeqMod*> (host.processor->getModulator (i).get()))
                if (seq->targetParameter.get() == parameter)
                    return seq;
        return nullptr;
    }

    // Mirebell chosen in the master chain's first slot through its row; the effect and its "IR"
    // button once that shows, or nulls.
    std::pair<MirebellProcessor*, juce::Component*> chooseMirebellInTheMasterChain()
    {
        auto* view = host.openMasterChain();
        auto* row = view != nullptr ? slotRows (*view).front() : nullptr;
        if (row == nullptr || !host.chooseEffect (*row, "Mirebell"))
            return { nullptr, nullptr };
        juce::Component* impulseButton = nullptr;
        runUntil (
            [&]
            {
                auto* panel = findFirst<MirebellUI> (*row);
                impulseButton = panel != nullptr ? findByName (*panel, "IR") : nullptr;
                return impulseButton != nullptr && impulseButton->isShowing();
            });
        return { dynamic_cast<MirebellProcessor*> (host.processor->getEffectsHost()->getHostedProcessor (0)),
                 impulseButton != nullptr && impulseButton->isShowing() ? impulseButton : nullptr };
    }

    HostedEditor host;
};

// Whether a press at the centre of c reaches c (nothing lies over it there).
bool isUnderTheMouse (juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    auto* at = top->getComponentAt (top->getLocalPoint (&c, c.getLocalBounds().getCentre()));
    return at == &c || c.isParentOf (at);
}

// Typed characters, as the keyboard hands them to the focused text editor, then Return unless told.
void type (juce::TextEditor& editor, const juce::String& text, bool pressReturn = true)
{
    for (auto c : text)
        editor.keyPressed (juce::KeyPress ((int) c, {}, c));
    if (pressReturn)
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}
} // namespace

TEST_F (ReachedControlsJourney, TheMainHeaderShowsTheTempoWidgetAndTheLoadMeterBesideItsOtherControls)
{
    auto& header = host.header();
    auto& tempo = header.metronome;
    ASSERT_TRUE (tempo.isShowing());
    ASSERT_TRUE (header.cpuMeter.isShowing());
    ASSERT_FALSE (header.cpuMeter.getBounds().isEmpty());
    for (auto* other : std::initializer_list<juce::Component*>{ &header.favouritesButton, &header.refreshButton,
                                                                &header.chainButton, &header.menuButton })
    {
        ASSERT_TRUE (other->isShowing()) << other->getName();
        for (auto* shown : std::initializer_list<juce::Component*>{ &tempo, &header.cpuMeter })
            EXPECT_FALSE (shown->getBounds().intersects (other->getBounds())) << other->getName();
    }
    EXPECT_FALSE (tempo.getBounds().intersects (header.cpuMeter.getBounds()));

    // A tempo typed into the widget's label is the shared transport's.
    ASSERT_TRUE (host.mouse.click (tempo.tempoLabel));
    auto* field = tempo.tempoLabel.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->selectAll();
    type (*field, "96");
    EXPECT_TRUE (runUntil ([] { return std::abs (sharedTempo() - 96.0) < 0.01; })) << sharedTempo();

    // Two quick taps set another.
    ASSERT_TRUE (host.mouse.click (tempo.tapButton));
    EXPECT_TRUE (tempo.isTapPending());
    ASSERT_TRUE (host.mouse.click (tempo.tapButton));
    EXPECT_FALSE (tempo.isTapPending());
    EXPECT_GT (sharedTempo(), 96.0);

    // The meter shows the load of the audio that runs.
    host.process (20);
    EXPECT_TRUE (runUntil ([&] { return header.cpuMeter.getSmoothedLoad() > 0.0f; }));
}

// A tempo being typed into the header's widget stays open while the tempo moves meanwhile (a host's
// transport, a tap), and a click elsewhere, which takes the focus, applies it rather than losing it.
TEST_F (ReachedControlsJourney, ATempoBeingTypedIsKeptWhileTheTempoMovesAndAppliedWhenFocusMoves)
{
    auto& header = host.header();
    auto& label = header.metronome.tempoLabel;
    ASSERT_TRUE (host.mouse.click (label));
    auto* field = label.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->selectAll();
    type (*field, "9", false);

    MySharedData::getInstance()->playHead.setBpm (140.0f);
    runUntil ([] { return false; }, 200);
    ASSERT_EQ (label.getCurrentTextEditor(), field) << "the entry was closed";
    type (*field, "6", false);
    EXPECT_EQ (field->getText(), "96");

    // The header's own background, between the Live button and "Automation Tools".
    const juce::Point<int> background (header.liveButton.getRight() + 8, header.liveButton.getBounds().getCentreY());
    ASSERT_EQ (header.getComponentAt (background), &header);
    ASSERT_TRUE (host.mouse.click (header, background, Mouse::leftButton()));
    EXPECT_FALSE (label.isBeingEdited());
    EXPECT_TRUE (runUntil ([] { return std::abs (sharedTempo() - 96.0) < 0.01; })) << sharedTempo();
    EXPECT_TRUE (runUntil ([&] { return label.getText() == "96"; })) << label.getText();
}

// Text typed into the header's tempo that is no tempo ("abc", a tempo beyond the limits) is refused
// or clamped, and the label shows the tempo in force as soon as the entry ends, not the typed text
// until the tempo next moves.
TEST_F (ReachedControlsJourney, TheTempoLabelShowsTheTempoInForceAsSoonAsAnEntryEnds)
{
    auto& label = host.header().metronome.tempoLabel;
    MySharedData::getInstance()->playHead.setBpm (120.0f);
    ASSERT_TRUE (runUntil ([&] { return label.getText() == "120"; })) << label.getText();
    const std::pair<const char*, const char*> entries[] = { { "abc", "120" }, { "400", "300" }, { "", "300" } };
    for (const auto& [typed, shown] : entries)
    {
        ASSERT_TRUE (host.mouse.click (label));
        auto* field = label.getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->selectAll();
        field->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        type (*field, typed);
        // Return ends the entry through a posted message.
        ASSERT_TRUE (runUntil ([&] { return !label.isBeingEdited(); }));
        EXPECT_EQ (label.getText(), juce::String (shown)) << typed;
        runUntil ([] { return false; }, 120);
        EXPECT_EQ (label.getText(), juce::String (shown)) << typed;
    }
}

TEST_F (ReachedControlsJourney, TheDecksSaveButtonSavesTheDecksPreset)
{
    DeveloperAccount account (false);
    auto* view = openPlayerChain (1);
    ASSERT_NE (view, nullptr);
    auto* transport = findFirst<SamplePlayerUI> (*view);
    ASSERT_NE (transport, nullptr);
    ASSERT_TRUE (transport->saveButton.isShowing());
    ASSERT_TRUE (host.mouse.click (transport->saveButton));
    ASSERT_TRUE (runUntil ([] { return !openWindows<PresetSavePanel> ("Save Preset").empty(); }));

    auto* panel = openWindows<PresetSavePanel> ("Save Preset").front();
    ASSERT_NE (panel, nullptr);
    panel->nameField.setText ("Deck Keeper");
    ASSERT_TRUE (panel->saveButton.isEnabled());
    panel->saveButton.triggerClick();
    auto* player = host.processor->players[1];
    ASSERT_TRUE (runUntil ([&] { return player->getPresetMeta()["name"].toString() == "Deck Keeper"; }));
    const auto file =
        userPresetsFolder().getChildFile (player->getName()).getChildFile ("User").getChildFile ("Deck Keeper.fx");
    EXPECT_TRUE (file.existsAsFile());
    file.deleteFile();
}

TEST_F (ReachedControlsJourney, ADeveloperAccountsPadOffersTheFolderUploadAndStartsIt)
{
    const juce::String item ("Upload Sample Player Folder");
    {
        DeveloperAccount account (false);
        EXPECT_TRUE (menuPathTo (pad (0).buildMenu(), item).isEmpty());
    }

    DeveloperAccount account (true);
    ScannerPresetUploader::getScanFolder().deleteRecursively();
    ToastMessage::clearRecentTexts();
    ASSERT_TRUE (host.mouse.rightClick (pad (0)));
    ASSERT_TRUE (chooseFromOpenMenu ({ "Load", item })) << openMenuTitles().joinIntoString (", ");
    // The uploader ran for this deck: without its folder on the desktop it says so and ends.
    EXPECT_TRUE (runUntil ([] { return ToastMessage::getRecentTexts().contains ("NO SCAN DIR"); }, 10000));
}

TEST_F (ReachedControlsJourney, TheStepSequencersRecordButtonRecordsTheControlTheUserMoves)
{
    ASSERT_TRUE (host.mouse.click (host.header().automationButton));
    auto& row = host.header().modRow;
    ASSERT_TRUE (row.isShowing());
    const int tile = host.processor->getNumModulators();
    ASSERT_TRUE (host.mouse.click (row.addButton));
    ASSERT_TRUE (runUntil ([&] { return row.getNumTiles() == tile + 1 && row.getTile (tile)->isShowing(); }));
    auto* chooser = dynamic_cast<BlankModUI*> (row.getTile (tile)->getEditor());
    ASSERT_NE (chooser, nullptr);
    ASSERT_TRUE (host.mouse.click (*findByName (*chooser, "Seq")));
    juce::Button* record = nullptr;
    ASSERT_TRUE (runUntil (
        [&]
        {
            auto* t = row.getTile (tile);
            auto* editor = t != nullptr ? dynamic_cast<SeqModUI*> (t->getEditor()) : nullptr;
            record = editor != nullptr ? dynamic_cast<juce::Button*> (findByName (*editor, "rec")) : nullptr;
            return record != nullptr && record->isShowing();
        }));

    ASSERT_TRUE (host.mouse.click (*record));
    EXPECT_TRUE (host.processor->isSequencerRecording());
    EXPECT_TRUE (record->getToggleState());

    // A control of the processor the user moves now is recorded into its own sequencer.
    QM_Slider* control = nullptr;
    std::vector<QM_Slider*> sliders;
    collect (host.frame(), sliders);
    for (auto* s : sliders)
        for (int i = 0; i < host.processor->getNumParams() && control == nullptr; ++i)
            if (s->isShowing() && s->getWidth() > 10 && s->getHeight() > 10 && isUnderTheMouse (*s) &&
                s->getParameter() == host.processor->getParam (i))
                control = s;
    ASSERT_NE (control, nullptr);
    const auto centre = control->getLocalBounds().getCentre();
    ASSERT_TRUE (host.mouse.drag (*control, centre, centre + juce::Point<int> (10, -20)));
    auto* recorder = recorderOf (control->getParameter());
    ASSERT_NE (recorder, nullptr) << control->getName();
    EXPECT_TRUE (recorder->recording.load());

    // Off again: the recording stops.
    ASSERT_TRUE (host.mouse.click (*record));
    EXPECT_FALSE (host.processor->isSequencerRecording());
    EXPECT_FALSE (recorder->recording.load());
    EXPECT_FALSE (record->getToggleState());
}

TEST_F (ReachedControlsJourney, MirebellsImpulseButtonShowsTheConvolutionsPanel)
{
    const auto [mirebell, impulseButton] = chooseMirebellInTheMasterChain();
    ASSERT_NE (mirebell, nullptr);
    ASSERT_NE (impulseButton, nullptr);

    ASSERT_TRUE (host.mouse.click (*impulseButton));
    ASSERT_TRUE (runUntil ([] { return !openWindows<FIRImpulseFilterUI> ("Impulse").empty(); }));
    auto* impulse = openWindows<FIRImpulseFilterUI> ("Impulse").front();
    ASSERT_NE (impulse, nullptr);
    EXPECT_EQ (impulse->getSlider (0)->getParameter(), mirebell->convolver.getParam (0));

    // The panel is bound to the effect's convolution: it closes with the effect's panel, here as the
    // host closes the editor.
    host.close();
    EXPECT_TRUE (runUntil ([] { return openWindows<FIRImpulseFilterUI> ("Impulse").empty(); }));
}

namespace
{
double rmsOf (const std::vector<float>& samples, size_t from)
{
    double sum = 0.0;
    for (auto i = from; i < samples.size(); ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / (double) juce::jmax ((size_t) 1, samples.size() - from));
}
} // namespace

// The impulse's Mix, reached through Mirebell's "IR", blends the impulse's own input into the
// reverb's wet path, so that the sound changes as the knob turns; the host's saved session keeps it.
TEST_F (ReachedControlsJourney, MirebellsImpulseMixChangesTheSoundAndComesBackWithTheSession)
{
    const auto [mirebell, impulseButton] = chooseMirebellInTheMasterChain();
    ASSERT_NE (mirebell, nullptr);
    ASSERT_NE (impulseButton, nullptr);

    // An impulse of the user's that all but cancels a 441 Hz sine: a first difference.
    const auto impulse = scratchDirectory().getChildFile ("impulse-mix").getChildFile ("Edge.wav");
    ASSERT_TRUE (writeWav (impulse, { 1.0f, -1.0f }, HostedEditor::rate));
    ASSERT_TRUE (mirebell->setImpulse (impulse).wasOk());
    // The convolution takes a new impulse up on a thread of its own and fades it in.
    const auto playAWhile = [this]
    {
        for (int i = 0; i < 100; ++i)
        {
            host.process (1, 0.5f);
            juce::Thread::sleep (2);
        }
    };
    playAWhile();
    const auto convolved = host.capture (0.5f, 20);

    ASSERT_TRUE (host.mouse.click (*impulseButton));
    ASSERT_TRUE (runUntil ([] { return !openWindows<FIRImpulseFilterUI> ("Impulse").empty(); }));
    auto* knob = openWindows<FIRImpulseFilterUI> ("Impulse").front()->getSlider (0);
    ASSERT_NE (knob, nullptr);
    const auto centre = knob->getLocalBounds().getCentre();
    ASSERT_TRUE (host.mouse.drag (*knob, centre, centre + juce::Point<int> (0, 300)));
    auto* mix = mirebell->convolver.getParam (0);
    ASSERT_LT (mix->getCurrentValue(), 50.0f);
    const auto mixSet = mix->getValue();

    playAWhile();
    const auto blended = host.capture (0.5f, 20);
    const auto from = convolved.size() / 2;
    EXPECT_GT (std::abs (toDb (rmsOf (blended, from) / rmsOf (convolved, from))), 6.0)
        << rmsOf (blended, from) << " against " << rmsOf (convolved, from);

    juce::MemoryBlock session;
    host.processor->getStateInformation (session);
    auto restored = HostedEditor::makeProcessor();
    restored->prepareToPlay (HostedEditor::rate, HostedEditor::blockSize);
    restored->setStateInformation (session.getData(), (int) session.getSize());
    MirebellProcessor* again = nullptr;
    ASSERT_TRUE (runUntil (
        [&]
        {
            again = dynamic_cast<MirebellProcessor*> (restored->getEffectsHost()->getHostedProcessor (0));
            return again != nullptr && !restored->isBusy() && !again->isBusy() &&
                   std::abs (again->convolver.getParam (0)->getValue() - mixSet) < 1.0e-4f;
        },
        15000))
        << (again != nullptr ? again->convolver.getParam (0)->getValue() : -1.0f) << " against " << mixSet;
}

// The Tempo & Key row's boxes follow their parameters. With "Sync Lock" on (as a new deck has it) the
// first key chosen is taken back at once by the resync it causes: the key box then shows 0, so
// choosing the same key again sets it (the deck now counts as synced). A measure length set
// elsewhere (a host's automation) shows in the measures box, so choosing the old length again sets
// it again.
TEST_F (ReachedControlsJourney, TheTempoAndKeyBoxesFollowTheirParametersSoAChoiceAlwaysActs)
{
    auto* row = openSection<SyncControl> (0, "Tempo & Key");
    ASSERT_NE (row, nullptr);
    auto& player = *host.processor->players[0];
    auto* pitch = player.param (SamplePlayer::pitchSemisIndex);
    auto* length = player.param (SamplePlayer::measureLengthIndex);
    ASSERT_EQ (player.param (SamplePlayer::syncLockIndex)->getCurrentValue(), 1.0f);
    const auto choose = [&] (juce::ComboBox& box, const juce::String& item)
    { return host.mouse.click (box) && chooseFromOpenMenu ({ item }); };
    // The number a box shows: its chosen item, or with nothing chosen its text for that.
    const auto shown = [] (juce::ComboBox& box)
    { return (box.getSelectedId() != 0 ? box.getText() : box.getTextWhenNothingSelected()).trim().getFloatValue(); };

    ASSERT_TRUE (choose (row->keyBox, " +4")) << openMenuTitles().joinIntoString (",");
    runUntil ([] { return false; }, 100);
    ASSERT_EQ (pitch->getCurrentValue(), 0.0f) << "the resync";
    EXPECT_TRUE (runUntil ([&] { return shown (row->keyBox) == 0.0f; })) << shown (row->keyBox);
    ASSERT_TRUE (choose (row->keyBox, " +4"));
    EXPECT_TRUE (runUntil ([&] { return pitch->getCurrentValue() == 4.0f; })) << pitch->getCurrentValue();

    ASSERT_TRUE (choose (row->lengthBox, "6"));
    ASSERT_TRUE (runUntil ([&] { return length->getCurrentValue() == 6.0f; })) << length->getCurrentValue();
    length->setValue (length->getValueObject()->convertTo0to1 (4.0f));
    ASSERT_EQ (length->getCurrentValue(), 4.0f);
    EXPECT_TRUE (runUntil ([&] { return shown (row->lengthBox) == 4.0f; })) << shown (row->lengthBox);
    ASSERT_TRUE (choose (row->lengthBox, "6"));
    EXPECT_TRUE (runUntil ([&] { return length->getCurrentValue() == 6.0f; })) << length->getCurrentValue();
}

// How much a navigator draws over its background in its left and right halves: the pixels of
// its middle rows that differ from the pixel near the top of their column, where no wave reaches.
std::pair<int, int> inkOf (WaveNavigator& navigator)
{
    const auto image = navigator.createComponentSnapshot (navigator.getLocalBounds(), true, 1.0f);
    const int w = image.getWidth(), h = image.getHeight();
    int left = 0, right = 0;
    for (int x = 4; x < w - 4; ++x)
    {
        const auto above = image.getPixelAt (x, 4);
        for (int y = 6; y < h - 6; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            const int difference = std::abs (c.getRed() - above.getRed()) + std::abs (c.getGreen() - above.getGreen()) +
                                   std::abs (c.getBlue() - above.getBlue());
            if (difference > 24)
                ++(x < w / 2 ? left : right);
        }
    }
    return { left, right };
}

// A track whose first half sounds and second half is silent, or the other way round.
juce::AudioBuffer<float> halfLoudClip (int length, bool isFirstHalfLoud)
{
    auto audio = sineClipOf (length);
    audio.clear (isFirstHalfLoud ? length / 2 : 0, length - length / 2);
    return audio;
}

// After a recording replaces a long track, the Cues row's navigator shows the take, not the picture
// of the file it replaced (the take has no file until a save writes one).
TEST_F (ReachedControlsJourney, TheCuesNavigatorShowsTheRecordingThatReplacedTheDecksFile)
{
    auto& player = *host.processor->players[0];
    const int n = (int) (HostedEditor::rate * 62.0);
    const auto file = scratchDirectory().getNonexistentChildFile ("loud first half", ".wav", false);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), HostedEditor::rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = halfLoudClip (n, true);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, n));
    }
    player.loadMediaFile (file);
    ASSERT_TRUE (runUntil ([&] { return !player.clip.isLoading() && player.clip.getFile() == file; }, 20000));

    auto* row = openSection<CueControl> (0, "Cues");
    ASSERT_NE (row, nullptr);
    auto* navigator = row->cueWaveform.getNavigator();
    ASSERT_NE (navigator, nullptr);
    ASSERT_TRUE (runUntil ([&] { return navigator->isShowing() && navigator->getThumbnail().isFullyLoaded(); }));
    const auto [fileLeft, fileRight] = inkOf (*navigator);
    ASSERT_GT (fileLeft, 3 * fileRight + 20);

    // The take that ends a recording becomes the clip as finishRecording hands it over.
    player.clip.replaceAudio (halfLoudClip (n, false), AudioClip::OverviewBy::loader);
    EXPECT_TRUE (runUntil (
        [&]
        {
            const auto [left, right] = inkOf (*navigator);
            return right > 3 * left + 20;
        },
        10000))
        << inkOf (*navigator).first << " " << inkOf (*navigator).second;
    file.deleteFile();
}

// On a track zoomed in with the Cues row's navigator, a press in the row's waveform moves the deck
// to the place of the line it draws there, where "+" then puts the new cue.
TEST_F (ReachedControlsJourney, APressInTheCuesWaveformOfAZoomedTrackMovesTheDeckToTheLineItMarks)
{
    auto& player = *host.processor->players[0];
    const int n = (int) (HostedEditor::rate * 61.0);
    player.clip.replaceAudio (sineClipOf (n));
    ASSERT_TRUE (runUntil ([&] { return !player.clip.isLoading() && player.clip.getNumSamples() == n; }));
    ASSERT_TRUE (player.isLongerThanAMinute());
    auto* row = openSection<CueControl> (0, "Cues");
    ASSERT_NE (row, nullptr);
    auto& wave = row->cueWaveform;
    auto* navigator = wave.getNavigator();
    ASSERT_NE (navigator, nullptr);
    ASSERT_TRUE (runUntil ([&] { return navigator->isShowing(); }));

    // Down on the navigator zooms in around the pointer.
    const juce::Point<int> centre (navigator->getWidth() * 3 / 4, navigator->getHeight() / 2);
    ASSERT_TRUE (host.mouse.drag (*navigator, centre, centre + juce::Point<int> (0, 60)));
    ASSERT_TRUE (runUntil ([&] { return wave.visibleLength < 0.9f && wave.visibleStart > 0.1f; }))
        << wave.visibleStart << " " << wave.visibleLength;

    // A place on the waveform itself, above the navigator and beside the markers.
    const juce::Point<int> place (wave.getWidth() / 3, wave.getHeight() / 3);
    ASSERT_EQ (wave.getComponentAt (place), &wave);
    ASSERT_TRUE (host.mouse.click (wave, place, Mouse::leftButton()));
    ASSERT_EQ (wave.pendingAddX, place.x);
    const double marked = (double) place.x / (double) wave.getWidth() * wave.visibleLength + wave.visibleStart;
    EXPECT_NEAR (player.getPosition() / (double) n, marked, 1.0 / wave.getWidth());

    // A free cue ("X" clears the first), then "+": the cue lands where the deck went.
    ASSERT_TRUE (host.mouse.click (*row->clearButtons[0]));
    ASSERT_TRUE (runUntil ([&] { return player.getCuePoint (0) == -1.0f; })) << player.getCuePoint (0);
    ASSERT_TRUE (host.mouse.click (wave.addButton));
    EXPECT_NEAR (player.getCuePoint (0), player.getPosition() / (double) n, 1.0 / wave.getWidth());
}
