#include "editor/CueControl.h"

#include "DeckViewTestSupport.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
class CueControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        player().clip.replaceAudio (sineClip (40000));
        for (int i = 0; i < SamplePlayer::numCues; ++i)
            player().setCuePoint (i, -1.0f);
        row = std::make_unique<CueControl> (&player());
        row->setSize (400, 150);
    }

    SamplePlayer& player() { return f.player (0); }
    CueWaveform& wave() { return row->cueWaveform; }

    DeckFixture f;
    std::unique_ptr<CueControl> row;
};

TEST_F (CueControlTest, ButtonsAreBoundToTheCueAndClearParameters)
{
    ASSERT_EQ (row->cueButtons.size(), 8);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (row->cueButtons[k]->getParameter(), player().param (SamplePlayer::firstCueIndex + k));
        EXPECT_EQ (row->clearButtons[k]->getParameter(), player().param (SamplePlayer::firstClearCueIndex + k));
        EXPECT_TRUE ((bool) row->cueButtons[k]->getProperties()["square"]);
    }
    // 400 x 150: the waveform takes the upper two thirds, the pairs share the eighths below.
    EXPECT_EQ (wave().getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
    EXPECT_EQ (row->cueButtons[1]->getBounds(), juce::Rectangle<int> (50, 104, 25, 46));
    EXPECT_EQ (row->clearButtons[1]->getBounds(), juce::Rectangle<int> (75, 104, 25, 46));
}

// The narrow buttons write their cue's number and "X": at the row's own size each label fits its
// button whole (the full names "Cue1" and "Clear Cue1" do not).
TEST_F (CueControlTest, ButtonsShowTheCueNumbersAndXWhole)
{
    row->setSize (350, 150);
    for (int k = 0; k < 8; ++k)
    {
        for (auto [button, label] : { std::pair (row->cueButtons[k], juce::String (k + 1)),
                                      std::pair (row->clearButtons[k], juce::String ("X")) })
        {
            EXPECT_EQ (button->getLabelText(), label);
            // The button writes its label in min(height - 6, 14) px into its width less a fifth.
            const int inset = juce::jmin (button->getHeight() / 5, button->getWidth() / 5);
            const juce::Font font ((float) juce::jmin (button->getHeight() - 6, 14));
            EXPECT_LE (font.getStringWidthFloat (label), (float) (button->getWidth() - inset)) << label;
        }
    }
    const juce::Font font (14.0f);
    EXPECT_GT (font.getStringWidthFloat ("Cue1"), (float) (row->cueButtons[0]->getWidth() - 4));
}

TEST_F (CueControlTest, PressAddAndRemoveACue)
{
    wave().mouseDown (mouseOn (wave(), 100.0f, 50.0f));
    EXPECT_EQ (wave().pendingAddX, 100);
    EXPECT_EQ (wave().selectedCue, -1);
    // The press moved the play position to the place.
    EXPECT_NEAR (player().getPosition(), 100.0 / 400.0 * 40000.0, 1.0);
    EXPECT_TRUE (wave().addButton.isEnabled());
    EXPECT_FALSE (wave().removeButton.isEnabled());
    wave().addButton.triggerClick();
    runUntil ([&] { return player().getCuePoint (0) != -1.0f; });
    EXPECT_FLOAT_EQ (player().getCuePoint (0), 0.25f);
    EXPECT_EQ (wave().selectedCue, 0);
    EXPECT_EQ (wave().pendingAddX, -1);

    wave().removeButton.triggerClick();
    runUntil ([&] { return player().getCuePoint (0) == -1.0f; });
    EXPECT_FLOAT_EQ (player().getCuePoint (0), -1.0f);
    EXPECT_EQ (wave().selectedCue, -1);
}

TEST_F (CueControlTest, PressOnACuePicksItWithoutMovingThePlayPosition)
{
    player().setCuePoint (2, 0.5f);
    player().setPlayPosition (1234.0);
    wave().mouseDown (mouseOn (wave(), 205.0f, 50.0f));
    EXPECT_EQ (wave().selectedCue, 2);
    EXPECT_EQ (wave().pendingAddX, -1);
    EXPECT_DOUBLE_EQ (player().getPosition(), 1234.0);
    // A drag moves the picked cue inside the view.
    wave().mouseDrag (mouseOn (wave(), 500.0f, 50.0f));
    EXPECT_FLOAT_EQ (player().getCuePoint (2), 1.0f);
}

struct CueJump
{
    int cue;
    float proportion;
};

class CuePressThroughTheProcessor : public CueControlTest, public testing::WithParamInterface<CueJump>
{
};

// A deck plays a ramp from its start; a press on a cue button jumps it to the cue at the first
// sample of the next block, heard at the processor's output (the left side, crossfader at the left).
TEST_P (CuePressThroughTheProcessor, JumpsTheDeckToTheCueAtTheNextBlock)
{
    const auto c = GetParam();
    const int length = 88200;
    f.processor->getParam (ParvaneProcessor::crossfadeIndex)->setPlainValue (0.0f);
    player().clip.replaceAudio (rampClip (length));
    player().setCuePoint (c.cue, c.proportion);
    renderOutput (*f.processor, 8192); // the strips' gains settle
    player().triggerAt (0, 1.0f, false);
    const auto before = renderOutput (*f.processor, 4096);
    // Playing from the start, sample for sample, behind the deck's constant processing delay and
    // at its constant gain: heard = gain (k - delay).
    const float gain = (before[4000] - before[3000]) * length / 0.5f / 1000.0f;
    const float delay = 3000.0f - before[3000] * length / 0.5f / gain;
    ASSERT_NEAR (gain, 1.0f, 0.01f);
    ASSERT_GT (delay, 0.0f);
    ASSERT_LT (delay, 200.0f);
    EXPECT_NEAR (before[3500] * length / 0.5f / gain, 3500.0f - delay, 1.0f);

    auto& button = *row->cueButtons[c.cue];
    button.mouseDown (mouseOn (button, 5.0f, 5.0f));
    const auto after = renderOutput (*f.processor, 4096);
    button.mouseUp (mouseOn (button, 5.0f, 5.0f));
    // Once the jump's short crossfade is over, the cue plays as if it had started at the block.
    const float cueSample = c.proportion * (float) length;
    for (int k : { 1500, 2000, 3000, 4000 })
        EXPECT_NEAR (after[(size_t) k] * length / 0.5f / gain, cueSample + (float) k - delay, 1.0f) << "sample " << k;
}

INSTANTIATE_TEST_SUITE_P (Table, CuePressThroughTheProcessor,
                          testing::Values (CueJump{ 0, 0.5f }, CueJump{ 3, 0.25f }, CueJump{ 7, 0.75f }));

TEST_F (CueControlTest, WithAllCuesSetPlusDoesNothing)
{
    for (int i = 0; i < 8; ++i)
        player().setCuePoint (i, 0.1f * (float) i);
    wave().mouseDown (mouseOn (wave(), 385.0f, 50.0f));
    ASSERT_EQ (wave().pendingAddX, 385);
    wave().addPendingCue();
    EXPECT_EQ (wave().pendingAddX, 385);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (player().getCuePoint (i), 0.1f * (float) i);
}

TEST (CueWaveform, BetweenTwoCloseCuesTheLaterIndexWins)
{
    const float cues[] = { 0.30f, -1.0f, 0.34f, 0.9f };
    // At 400 px the cues lie at 120 and 136: 128 is 8 px from both.
    EXPECT_EQ (CueWaveform::pickCue (cues, 4, 128.0f, 400.0f), 2);
    EXPECT_EQ (CueWaveform::pickCue (cues, 4, 112.0f, 400.0f), 0);
    EXPECT_EQ (CueWaveform::pickCue (cues, 4, 200.0f, 400.0f), -1);
    EXPECT_EQ (CueWaveform::pickCue (cues, 4, 0.0f, 400.0f), -1);
}

TEST_F (CueControlTest, LowRowHidesPlusAndMinusAtTheNextPress)
{
    wave().mouseDown (mouseOn (wave(), 100.0f, 20.0f));
    EXPECT_TRUE (wave().addButton.isVisible());
    row->setSize (400, 45);
    ASSERT_LE (wave().getHeight(), 30);
    wave().mouseDown (mouseOn (wave(), 100.0f, 10.0f));
    EXPECT_FALSE (wave().addButton.isVisible());
    EXPECT_FALSE (wave().removeButton.isVisible());
}

TEST_F (CueControlTest, FollowsTheLastLaunchedPlayerUnlessItsOwnIsSelected)
{
    player().makeSelected();
    f.startPlaying (1, 40000);
    row->timerCallback();
    EXPECT_EQ (row->getPlayer(), &player());

    // Once another plug-in is selected, the row follows the last launched player and stays there.
    f.processor->makeSelected();
    row->timerCallback();
    EXPECT_EQ (row->getPlayer(), &f.player (1));
    EXPECT_EQ (row->cueButtons[0]->getParameter(), f.player (1).param (SamplePlayer::firstCueIndex));
    row->timerCallback();
    EXPECT_EQ (row->getPlayer(), &f.player (1));
}
} // namespace
