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
