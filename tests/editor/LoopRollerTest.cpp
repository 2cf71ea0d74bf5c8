#include "editor/LoopRoller.h"

#include "DeckViewTestSupport.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
MidiParam* playerParam (SamplePlayer& p, int index)
{
    return p.ObjectWithParamArray::getParam (index);
}

void press (TrackLoopControl& c, int x)
{
    c.mouseDown (mouseOn (c, (float) x, 10.0f));
    c.mouseUp (mouseOn (c, (float) x, 10.0f));
}

struct CellCase
{
    int width, rightClicks;
    int cells;
    const char* first;
    const char* last;
};

class LoopRollerCells : public testing::TestWithParam<CellCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    MidiParam length{ "length", juce::NormalisableRange<float> (1.0f / 64.0f, 16.0f) };
    MidiParam trigger{ "trigger", juce::NormalisableRange<float> (0.0f, 1.0f) };
};

class LoopRollerTest : public testing::Test
{
protected:
    SamplePlayer& player() { return f.player (0); }
    DeckFixture f;
};
} // namespace

// The cells a strip shows after some clicks on the right arrow: the window stops where its last
// cell is 16 (widths where c / cw falls just short of n in floats included).
TEST_P (LoopRollerCells, TheRightArrowStopsAtSixteen)
{
    const auto& c = GetParam();
    TrackLoopControl strip (&length, &trigger);
    strip.setSize (c.width, 100);
    for (int i = 0; i < c.rightClicks; ++i)
        press (strip, c.width - 2);
    ASSERT_EQ (strip.getNumCells(), c.cells);
    EXPECT_EQ (TrackLoopControl::labelFor (strip.cellLength (0)), c.first);
    EXPECT_EQ (TrackLoopControl::labelFor (strip.cellLength (c.cells - 1)), c.last);
    EXPECT_LE (strip.cellLength (c.cells - 1), 16.0f);
}

INSTANTIATE_TEST_SUITE_P (Table, LoopRollerCells,
                          testing::Values (CellCase{ 305, 0, 9, "1/64", "4" }, CellCase{ 305, 2, 9, "1/16", "16" },
                                           CellCase{ 305, 3, 9, "1/16", "16" }, CellCase{ 248, 9, 7, "1/4", "16" },
                                           CellCase{ 255, 9, 7, "1/4", "16" }, CellCase{ 374, 9, 11, "1/64", "16" },
                                           CellCase{ 2000, 3, 11, "1/64", "16" }));

// A press on a cell holds the trigger and sets its length; a drag follows the cells; the release
// lets go. The left arrow halves the window down to 1/64.
TEST_F (LoopRollerTest, PressingACellRollsItsLength)
{
    LoopRoller row (&player());
    row.setSize (350, 200);
    auto& strip = *row.loopControl;
    ASSERT_EQ (strip.getWidth(), 305);
    auto* length = playerParam (player(), SamplePlayer::sliceLengthIndex);
    auto* trigger = playerParam (player(), SamplePlayer::sliceTriggerIndex);

    // Cell 3 spans 105..136.7 at 31.67 pixels a cell.
    strip.mouseDown (mouseOn (strip, 110.0f, 50.0f));
    EXPECT_FLOAT_EQ (length->getCurrentValue(), 0.125f);
    EXPECT_EQ (trigger->getCurrentValue(), 1.0f);
    strip.mouseDrag (mouseOn (strip, 290.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, { 110.0f, 50.0f }));
    EXPECT_FLOAT_EQ (length->getCurrentValue(), 4.0f);
    strip.mouseUp (mouseOn (strip, 290.0f, 50.0f, juce::ModifierKeys::leftButtonModifier, { 110.0f, 50.0f }));
    EXPECT_EQ (trigger->getCurrentValue(), 0.0f);

    press (strip, 300);
    EXPECT_FLOAT_EQ (strip.baseLength, 1.0f / 32.0f);
    press (strip, 3);
    press (strip, 3);
    EXPECT_FLOAT_EQ (strip.baseLength, 1.0f / 64.0f);
    EXPECT_EQ (trigger->getCurrentValue(), 0.0f);
}

// A strip too narrow for a cell still rolls baseLength between its arrows.
TEST_F (LoopRollerTest, ANarrowStripRollsItsBaseLength)
{
    LoopRoller row (&player());
    row.setSize (85, 200);
    auto& strip = *row.loopControl;
    ASSERT_EQ (strip.getWidth(), 40);
    EXPECT_EQ (strip.getNumCells(), 0);
    strip.baseLength = 0.5f;
    strip.mouseDown (mouseOn (strip, 20.0f, 50.0f));
    EXPECT_FLOAT_EQ (playerParam (player(), SamplePlayer::sliceLengthIndex)->getCurrentValue(), 0.5f);
    EXPECT_EQ (playerParam (player(), SamplePlayer::sliceTriggerIndex)->getCurrentValue(), 1.0f);
    juce::Image image (juce::Image::ARGB, 40, 155, true);
    juce::Graphics g (image);
    strip.paintEntireComponent (g, false);
}

// Each control of the row on its parameter, at the row's 350 x 200.
TEST_F (LoopRollerTest, ControlsSitOnTheirParameters)
{
    LoopRoller row (&player());
    row.setSize (350, 200);
    EXPECT_EQ (row.getComponentID(), "LoopRoll" + juce::String (player().getIndex()));
    EXPECT_TRUE (row.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    EXPECT_EQ (row.speedFader->getParameter(), playerParam (player(), SamplePlayer::speedIndex));
    EXPECT_EQ (row.speedSlider.getParameter(), playerParam (player(), SamplePlayer::speedIndex));
    EXPECT_EQ (row.lengthSlider.getParameter(), playerParam (player(), SamplePlayer::sliceLengthIndex));
    EXPECT_EQ (row.triggerButton.getParameter(), playerParam (player(), SamplePlayer::sliceTriggerIndex));
    EXPECT_EQ (row.loopControl->getBounds(), juce::Rectangle<int> (0, 0, 305, 155));
    EXPECT_EQ (row.lengthSlider.getBounds(), juce::Rectangle<int> (0, 173, 87, 25));
    EXPECT_EQ (row.triggerButton.getBounds(), juce::Rectangle<int> (89, 173, 25, 25));
    EXPECT_EQ (row.speedFader->getBounds(), juce::Rectangle<int> (310, 0, 40, 200));
    EXPECT_EQ (row.speedSlider.getBounds(), juce::Rectangle<int> (245, 175, 60, 20));
}

// The button on the first cue is built but never placed, "sync" and the "Sync Lock" button are
// hidden by the layout. Building the row leaves the cue momentary, as the deck's cue buttons
// expect: the button's toggle mode would have changed the cue parameter itself.
TEST_F (LoopRollerTest, TheExtrasAreBuiltButKeptOutOfSight)
{
    auto* cue = playerParam (player(), SamplePlayer::firstCueIndex);
    const int cueMode = cue->getTriggerMode();
    LoopRoller row (&player());
    row.setSize (350, 200);
    EXPECT_EQ (row.cueButton.getParameter(), cue);
    EXPECT_EQ (row.syncButton.getParameter(), playerParam (player(), SamplePlayer::resyncIndex));
    EXPECT_EQ (row.syncLockButton.getParameter(), playerParam (player(), SamplePlayer::syncLockIndex));
    EXPECT_TRUE (row.cueButton.getBounds().isEmpty());
    EXPECT_FALSE (row.syncButton.isVisible());
    EXPECT_FALSE (row.syncLockButton.isVisible());
    EXPECT_EQ (cue->getTriggerMode(), cueMode);
}
