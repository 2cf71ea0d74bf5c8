#include "editor/SamplePlayerUI.h"

#include "context/MySharedData.h"

#include "DeckViewTestSupport.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace parvane::test;

namespace
{
class SamplePlayerUITest : public testing::Test
{
protected:
    DeckFixture f;
};

TEST_F (SamplePlayerUITest, ButtonsAreBoundToTheTransportParameters)
{
    auto& player = f.player (0);
    SamplePlayerUI ui (&player);
    EXPECT_EQ (ui.launchButton.getParameter(), player.param (SamplePlayer::launchIndex));
    EXPECT_EQ (ui.playButton->getParameter(), player.param (SamplePlayer::playIndex));
    EXPECT_EQ (ui.stopButton->getParameter(), player.param (SamplePlayer::stopIndex));
    EXPECT_EQ (ui.recordButton->getParameter(), player.param (SamplePlayer::recordIndex));
    EXPECT_EQ (ui.stackButton->getParameter(), player.param (SamplePlayer::stackIndex));
    EXPECT_TRUE (ui.launchButton.isMomentary());
    EXPECT_TRUE (ui.stopButton->isMomentary());
    // Its preset's save button, clear of the transport buttons.
    EXPECT_TRUE (ui.saveButton.isVisible());
    for (auto* b : std::initializer_list<juce::Component*>{ &ui.launchButton, ui.playButton.get(), ui.stopButton.get(),
                                                            ui.recordButton.get(), ui.stackButton.get(),
                                                            &ui.playModeToggle, &ui.waveform })
        EXPECT_FALSE (ui.saveButton.getBounds().intersects (b->getBounds())) << b->getName();
}

// The player's own panel is its transport row, and the row's 20-pixel buttons draw the player's
// transport shapes (a name would be cut to "Re" or "S..."); "mode" is written once, above the toggle.
TEST_F (SamplePlayerUITest, ThePlayersPanelIsItsTransportRowWithShapedSmallButtons)
{
    auto& player = f.player (0);
    std::unique_ptr<ColorShiftingComponent> panel (player.createInternalUI());
    auto* ui = dynamic_cast<SamplePlayerUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getName(), "Transport");
    EXPECT_EQ (ui->launchButton.getParameter(), player.param (SamplePlayer::launchIndex));
    for (QM_Button* b : { (QM_Button*) ui->playButton.get(), (QM_Button*) ui->stopButton.get(), ui->recordButton.get(),
                          ui->stackButton.get() })
    {
        EXPECT_EQ (b->getWidth(), 20);
        EXPECT_GT (b->makeIcon()->getPath().getLength(), 0.0f) << b->getName();
    }
    EXPECT_GT (ui->playButton->makeOnIcon()->getPath().getLength(), 0.0f);
    EXPECT_FALSE (ui->playModeToggle.showsCaption);
}

TEST_F (SamplePlayerUITest, WithoutPlayerParametersEveryButtonGetsAPrivateOne)
{
    SamplePlayerUI ui (nullptr);
    for (QM_Button* b : { (QM_Button*) &ui.launchButton, (QM_Button*) ui.playButton.get(),
                          (QM_Button*) ui.stopButton.get(), ui.recordButton.get(), ui.stackButton.get() })
    {
        ASSERT_NE (b->getParameter(), nullptr);
        EXPECT_TRUE (b->isVisible());
    }
}

TEST_F (SamplePlayerUITest, NarrowPanelHidesTheWaveformAndKeepsTheButtons)
{
    SamplePlayerUI ui (&f.player (0));
    ui.setSize (300, 180);
    EXPECT_TRUE (ui.waveform.isVisible());
    EXPECT_EQ (ui.waveform.getBounds(), juce::Rectangle<int> (0, 0, 300, 100));
    EXPECT_EQ (ui.launchButton.getBounds(), juce::Rectangle<int> (0, 120, 60, 60));
    EXPECT_EQ (ui.playButton->getBounds(), juce::Rectangle<int> (60, 134, 20, 20));
    EXPECT_EQ (ui.stackButton->getBounds(), juce::Rectangle<int> (80, 154, 20, 20));
    const auto play = ui.playButton->getBounds();
    ui.setSize (99, 180);
    EXPECT_FALSE (ui.waveform.isVisible());
    EXPECT_EQ (ui.playButton->getBounds(), play);
}

// (beat, ms since the blink started) -> on.
class Blink : public testing::TestWithParam<std::tuple<int, int, bool>>
{
};

TEST_P (Blink, FollowsTheBeatOrEvery300Ms)
{
    const auto [beat, elapsed, on] = GetParam();
    EXPECT_EQ (LaunchButton::isBlinkOn (beat, 1000u + (juce::uint32) elapsed, 1000u), on);
}

INSTANTIATE_TEST_SUITE_P (Table, Blink,
                          testing::Values (std::tuple (0, 500, false), std::tuple (1, 0, true),
                                           std::tuple (2, 0, false), std::tuple (7, 900, true),
                                           std::tuple (-1, 0, false), std::tuple (-1, 299, false),
                                           std::tuple (-1, 300, true), std::tuple (-1, 599, true),
                                           std::tuple (-1, 600, false)));

TEST_F (SamplePlayerUITest, PlayModeToggleCyclesButDrumStays)
{
    auto& player = f.player (0);
    player.clip.replaceAudio (sineClip (44100));
    PlayModeToggle toggle (&player);
    ASSERT_EQ (player.getPlayMode(), SamplePlayer::Sample);
    toggle.mouseDown (mouseOn (toggle, 5.0f, 5.0f));
    EXPECT_EQ (player.getPlayMode(), SamplePlayer::Loop);

    // A clip over a minute is a drum clip: the toggle leaves it.
    player.clip.replaceAudio (sineClip ((int) (61.0 * f.processor->getSampleRate())));
    player.updateModeSettings();
    ASSERT_EQ (player.getPlayMode(), SamplePlayer::Drum);
    toggle.mouseDown (mouseOn (toggle, 5.0f, 5.0f));
    EXPECT_EQ (player.getPlayMode(), SamplePlayer::Drum);
}

TEST_F (SamplePlayerUITest, StackingTintLeavesTheSharedIconAlone)
{
    auto* sheet = StyleSheet::getDefault();
    ASSERT_NE (sheet, nullptr);
    const auto before = sheet->icons[27].getStrokeFill().colour;
    auto& player = f.player (0);
    f.startPlaying (0, 44100);
    player.setStacking (true, false);
    LaunchButton button (player.param (SamplePlayer::launchIndex), &player);
    button.setSize (60, 60);
    ASSERT_EQ (LaunchButton::iconIndexFor (player), 27);
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    juce::Graphics g (image);
    button.paintEntireComponent (g, false);
    EXPECT_EQ (sheet->icons[27].getStrokeFill().colour, before);
    EXPECT_NE (before, juce::Colours::darkred);
    player.setStacking (false, false);
}

// While a recording waits for its bar, the launch button blinks on the quarter notes of the
// program's own transport, which the message thread may read; the host's play head belongs to the
// audio thread and is never asked from here.
TEST_F (SamplePlayerUITest, TheRecordStopBlinkFollowsTheProgramsTransportNotTheHosts)
{
    struct BeatHead : juce::AudioPlayHead
    {
        explicit BeatHead (double q)
            : ppq (q)
        {
        }
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++calls;
            PositionInfo info;
            info.setPpqPosition (ppq);
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
            info.setIsPlaying (true);
            return info;
        }
        double ppq;
        mutable int calls = 0;
    };

    auto& shared = *MySharedData::getInstance();
    auto& player = f.player (0);
    player.setTrackMode (true);
    player.handleRecordPress(); // armed to stop on the bar
    ASSERT_EQ (player.getTransportState(), SamplePlayer::RecordStopArmed);
    BeatHead host (1.0); // an odd beat: the host's transport would light the button
    player.setPlayHead (&host);
    host.calls = 0;

    LaunchButton button (player.param (SamplePlayer::launchIndex), &player);
    button.setSize (60, 60);
    const auto paintedBody = [&]
    {
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        return button.getLastBodyColour();
    };
    const auto lit = juce::Colours::lightgreen.withAlpha (0.5f);

    BeatHead evenBeat (2.0), oddBeat (3.0);
    shared.playHead.syncFromHost (&evenBeat);
    EXPECT_NE (paintedBody(), lit);
    shared.playHead.syncFromHost (&oddBeat);
    EXPECT_EQ (paintedBody(), lit);
    EXPECT_EQ (host.calls, 0);

    BeatHead start (0.0);
    shared.playHead.syncFromHost (&start);
    player.setPlayHead (nullptr);
}

TEST_F (SamplePlayerUITest, LaunchButtonPressLaunchesThePlayer)
{
    auto& player = f.player (0);
    player.clip.replaceAudio (sineClip (44100));
    SamplePlayerUI ui (&player);
    ui.setSize (300, 180);
    ui.launchButton.mouseDown (mouseOn (ui.launchButton, 30.0f, 30.0f));
    processBlock (*f.processor);
    EXPECT_TRUE (player.isPlaying());
    ui.launchButton.mouseUp (mouseOn (ui.launchButton, 30.0f, 30.0f));
    EXPECT_EQ (player.param (SamplePlayer::launchIndex)->getValue(), 0.0f);
}

// In Loop mode the launch button is a gate, heard at the processor's output: a press plays the deck
// from cue 1 (left side, crossfader at the left), and its release stops it, the envelope fading it
// to silence.
TEST_F (SamplePlayerUITest, InLoopModeAPressPlaysFromCueOneAndItsReleaseStopsTheDeck)
{
    auto& player = f.player (0);
    const int length = 88200;
    f.processor->getParam (ParvaneProcessor::crossfadeIndex)->setPlainValue (0.0f);
    player.clip.replaceAudio (rampClip (length));
    player.setCuePoint (0, 0.5f);
    PlayModeToggle toggle (&player);
    toggle.mouseDown (mouseOn (toggle, 5.0f, 5.0f));
    ASSERT_EQ (player.getPlayMode(), SamplePlayer::Loop);
    SamplePlayerUI ui (&player);
    ui.setSize (300, 180);
    renderOutput (*f.processor, 8192); // the strips' gains settle

    ui.launchButton.mouseDown (mouseOn (ui.launchButton, 30.0f, 30.0f));
    const auto held = renderOutput (*f.processor, 8192);
    // The ramp from its middle, sample for sample, behind the deck's constant delay and at its
    // constant gain once the attack is over: heard = gain (length / 2 + k - delay) 0.5 / length.
    const float gain = (held[6000] - held[5000]) * length / 0.5f / 1000.0f;
    ASSERT_NEAR (gain, 1.0f, 0.05f);
    const float delay = 44100.0f + 5000.0f - held[5000] * length / 0.5f / gain;
    EXPECT_GT (delay, 0.0f);
    EXPECT_LT (delay, 200.0f);
    EXPECT_NEAR (held[7000] * length / 0.5f / gain, 44100.0f + 7000.0f - delay, 1.0f);

    ui.launchButton.mouseUp (mouseOn (ui.launchButton, 30.0f, 30.0f));
    const auto released = renderOutput (*f.processor, 48000);
    float tail = 0.0f;
    for (size_t k = released.size() - 4096; k < released.size(); ++k)
        tail = std::max (tail, std::abs (released[k]));
    EXPECT_LT (tail, 1.0e-4f);
}
} // namespace
