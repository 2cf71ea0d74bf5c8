#include "editor/TT_DiscUI.h"

#include "DeckViewTestSupport.h"
#include "editor/ttControlRowUI.h"
#include "engine/LinkedTurntable.h"

#include <gtest/gtest.h>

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
    turntable.players.add (&f.player (0));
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
