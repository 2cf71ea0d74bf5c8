#include "editor/TT_DiscUI.h"

#include "DeckViewTestSupport.h"
#include "editor/ttControlRowUI.h"
#include "engine/LinkedTurntable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace parvane::test;

namespace
{
class TT_DiscUITest : public testing::Test
{
protected:
    DeckFixture f;
};

// Counts the change messages of a broadcaster.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// A drag 30 right and 10 up with the scale at 0.5 aims the scratch at 2 x 40 x 0.5 = 40: each of
// the next six ticks moves 40 / 6, a speed of 40 / 36; then the speed is 0. The release ends it.
TEST_F (TT_DiscUITest, ADragScratchesTheTurntable)
{
    LinkedTurntable turntable;
    turntable.ObjectWithParamArray::getParam (LinkedTurntable::scratchScaleIndex)
        ->setNormalisedValue (0.5f, false, 0.0);
    TT_DiscUI disc (&turntable);
    disc.setSize (65, 100);
    disc.mouseDown (mouseOn (disc, 30.0f, 50.0f));
    EXPECT_TRUE (turntable.isScratching());
    EXPECT_FLOAT_EQ (disc.scratcher.getCurrentPosition(), 0.0f);
    disc.mouseDrag (mouseOn (disc, 60.0f, 40.0f, juce::ModifierKeys::leftButtonModifier, { 30.0f, 50.0f }));
    EXPECT_FLOAT_EQ (disc.scratcher.getTargetPosition(), 40.0f);
    for (int tick = 1; tick <= 6; ++tick)
    {
        disc.scratcher.timerCallback();
        EXPECT_NEAR (disc.scratcher.getCurrentPosition(), 40.0f * (float) tick / 6.0f, 1.0e-4f) << tick;
        EXPECT_NEAR (turntable.getScratchSpeed(), 40.0f / 36.0f, 1.0e-5f) << tick;
    }
    disc.scratcher.timerCallback();
    EXPECT_EQ (turntable.getScratchSpeed(), 0.0f);
    disc.mouseUp (mouseOn (disc, 60.0f, 40.0f, juce::ModifierKeys::leftButtonModifier, { 30.0f, 50.0f }));
    EXPECT_FALSE (turntable.isScratching());
    EXPECT_FALSE (disc.scratcher.isTimerRunning());
}

// Scratching a linked, playing deck through the top processor, one 441-sample block after each
// tick of the scratcher. The press holds the record still; a drag 30 right and 10 up (target 40)
// moves the play position 40 / 36 of a sample per sample for six ticks, 2940 samples, and the clip
// is heard moving at that speed; then the record stands and is heard standing; dragging back to
// 30 left plays the clip backwards at 70 / 36; letting go gives the deck its own speed back.
TEST_F (TT_DiscUITest, ScratchingMovesThePlayheadAndTheAudioFollows)
{
    auto& player = f.player (0);
    const int length = 441000;
    player.clip.replaceAudio (rampClip (length));
    renderOutput (*f.processor, 8192); // the strips' gains settle
    player.triggerAt (length / 2, 1.0f, false);
    renderOutput (*f.processor, 4096); // past the start's fade-in
    ASSERT_TRUE (player.isPlaying());

    LinkedTurntable turntable;
    turntable.link (player);
    TT_DiscUI disc (&turntable);
    disc.setSize (65, 100);
    const juce::Point<float> down (30.0f, 50.0f);
    const auto drag = [&] (float x, float y)
    { disc.mouseDrag (mouseOn (disc, x, y, juce::ModifierKeys::leftButtonModifier, down)); };
    // One block of the processor; the clip positions heard in it (the ramp clip's value tells them).
    const auto heardBlock = [&]
    {
        juce::AudioBuffer<float> buffer (4, 441);
        buffer.clear();
        juce::MidiBuffer midi;
        f.processor->processBlock (buffer, midi);
        std::vector<float> heard;
        for (int i = 0; i < 441; ++i)
            heard.push_back (buffer.getSample (0, i) * (float) length / 0.5f);
        return heard;
    };
    const auto scratchTicks = [&] (int ticks)
    {
        std::vector<float> heard;
        for (int t = 0; t < ticks; ++t)
        {
            disc.scratcher.timerCallback();
            heard = heardBlock();
        }
        return heard;
    };

    disc.mouseDown (mouseOn (disc, down.x, down.y));
    ASSERT_TRUE (player.isScratched());
    double before = player.getPosition();
    heardBlock();
    EXPECT_DOUBLE_EQ (player.getPosition(), before);

    drag (60.0f, 40.0f);
    auto heard = scratchTicks (6);
    EXPECT_NEAR (player.getPosition() - before, 6.0 * 441.0 * 40.0 / 36.0, 0.05);
    EXPECT_NEAR (heard[440] - heard[240], 200.0f * 40.0f / 36.0f, 4.0f);

    // The seventh tick finds the target reached: the record stands under the hand.
    before = player.getPosition();
    scratchTicks (2);
    heard = heardBlock();
    EXPECT_DOUBLE_EQ (player.getPosition(), before);
    EXPECT_NEAR (heard[440], heard[0], 0.5f);

    drag (0.0f, 50.0f);
    heard = scratchTicks (6);
    EXPECT_NEAR (player.getPosition() - before, -6.0 * 441.0 * 70.0 / 36.0, 0.05);
    EXPECT_NEAR (heard[440] - heard[240], -200.0f * 70.0f / 36.0f, 7.0f);

    disc.mouseUp (mouseOn (disc, 0.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, down));
    EXPECT_FALSE (player.isScratched());
    renderOutput (*f.processor, 4096); // the 50 ms glide back
    before = player.getPosition();
    heard = heardBlock();
    EXPECT_NEAR (player.getPosition() - before, 441.0, 0.05);
    EXPECT_NEAR (heard[440] - heard[240], 200.0f, 2.0f);
}

// A player follows only the turntable it is linked to, and either may go first.
TEST_F (TT_DiscUITest, LinksEndWithEitherSide)
{
    auto& player = f.player (0);
    {
        LinkedTurntable first, second;
        first.link (player);
        second.link (player);
        EXPECT_EQ (player.getLinkedTurntable(), &second);
        EXPECT_FALSE (first.players.contains (&player));
        first.setScratching (true);
        EXPECT_FALSE (player.isScratched());
        second.setScratching (true);
        EXPECT_TRUE (player.isScratched());
    }
    EXPECT_EQ (player.getLinkedTurntable(), nullptr);
    EXPECT_FALSE (player.isScratched());

    LinkedTurntable turntable;
    turntable.link (f.player (1));
    f.processor.reset();
    EXPECT_TRUE (turntable.players.isEmpty());
    turntable.setScratchSpeed (1.0f);
}

// Without a turntable a press does nothing and the needle points straight down.
TEST_F (TT_DiscUITest, WithoutATurntablePressesDoNothing)
{
    TT_DiscUI disc (nullptr);
    disc.setSize (65, 100);
    disc.mouseDown (mouseOn (disc, 30.0f, 50.0f));
    EXPECT_FALSE (disc.scratcher.isActive());
    EXPECT_FALSE (disc.scratcher.isTimerRunning());
    const auto tip = TT_DiscUI::needleTip (65, 100, 0.0f);
    EXPECT_FLOAT_EQ (tip.x, 32.5f);
    EXPECT_FLOAT_EQ (tip.y, 50.0f + 31.5f);
}

// The linked player's levels around its play position fill the ring: a playing clip lifts the
// middle of the buffer above the silence floor.
TEST_F (TT_DiscUITest, LevelsFollowALinkedPlayingClip)
{
    LinkedTurntable turntable;
    turntable.fillDiscLevels (16, 3.0f);
    ASSERT_EQ (turntable.levels.size(), 16);
    for (float v : turntable.levels)
        EXPECT_EQ (v, 0.0f);
    f.startPlaying (0, 44100 * 20);
    turntable.link (f.player (0));
    ASSERT_TRUE (runUntil ([&] { return f.player (0).clip.hasOverview(); }));
    turntable.fillDiscLevels (16, 3.0f);
    // The sine's RMS is 0.5 / sqrt 2, -9 dB: (48 - 9) / 51.
    EXPECT_NEAR (turntable.levels[15], (48.0f - 9.03f) / 51.0f, 0.01f);
    TT_DiscUI disc (&turntable);
    disc.setSize (65, 100);
    juce::Image image (juce::Image::ARGB, 65, 100, true);
    juce::Graphics g (image);
    disc.paintEntireComponent (g, false);
}

// 130 x 100: the disc on the left half, two knobs and the toggles in the quarters right of it; a
// toggle only makes the player send a change message.
TEST_F (TT_DiscUITest, TheRowsTogglesOnlyNotifyThePlayer)
{
    ttControlRowUI row (&f.player (0));
    EXPECT_EQ (row.disc.getBounds(), juce::Rectangle<int> (0, 0, 65, 100));
    EXPECT_EQ (row.freqKnob.getBounds(), juce::Rectangle<int> (69, 0, 28, 50));
    EXPECT_EQ (row.scratchKnob.getBounds(), juce::Rectangle<int> (97, 0, 28, 50));
    EXPECT_EQ (row.toggleOne.getBounds(), juce::Rectangle<int> (69, 76, 28, 22));
    EXPECT_EQ (row.toggleTwo.getBounds(), juce::Rectangle<int> (97, 76, 28, 22));
    EXPECT_FALSE (row.freqKnob.isEnabled());
    ChangeCounter counter;
    f.player (0).addChangeListener (&counter);
    row.toggleTwo.triggerClick();
    EXPECT_TRUE (runUntil ([&] { return counter.count > 0; }));
    f.player (0).removeChangeListener (&counter);
}

// The sliders on the player's "Freq" and "Tempo" are children without a size; the "Resync" button
// is never added.
TEST_F (TT_DiscUITest, TheRowsExtrasAreBuiltButKeptOutOfSight)
{
    auto& player = f.player (0);
    ttControlRowUI row (&player);
    EXPECT_EQ (row.freqSlider.getParameter(), player.ObjectWithParamArray::getParam (SamplePlayer::freqIndex));
    EXPECT_EQ (row.tempoSlider.getParameter(), player.ObjectWithParamArray::getParam (SamplePlayer::tempoIndex));
    EXPECT_EQ (row.resyncButton.getParameter(), player.ObjectWithParamArray::getParam (SamplePlayer::resyncIndex));
    EXPECT_EQ (row.freqSlider.getParentComponent(), &row);
    EXPECT_TRUE (row.freqSlider.getBounds().isEmpty());
    EXPECT_TRUE (row.tempoSlider.getBounds().isEmpty());
    EXPECT_EQ (row.resyncButton.getParentComponent(), nullptr);
}
