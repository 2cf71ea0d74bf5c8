/*
 * Tests the envelope follower's editor: which parameter each control edits, where the parts sit,
 * how the range slider writes the follower's dB range, and how the meter and history graph draw
 * levels. The first test goes through the ModulatorEditors factory, while the others build
 * RangeTrigger or HistGraph directly on the fixture's follower. That follower is the shared state:
 * the range tests read it back, and the history test sets its output by hand because no audio runs
 * here.
 */
#include "modulation_ui/EnvFollModUI.h"

#include "modulation/EnvFollMod.h"
#include "modulation_ui/ModulatorEditors.h"

#include <gtest/gtest.h>

namespace
{
class FollowerEditor : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    juce::ReferenceCountedObjectPtr<EnvFollMod> follower{ new EnvFollMod() };
};

TEST_F (FollowerEditor, ControlsAreBoundToTheirParametersAndLaidOut)
{
    ModulatorEditors::install();
    auto made = ModulatorEditors::create (*follower);
    auto* editor = dynamic_cast<EnvFollModUI*> (made.get());
    ASSERT_NE (editor, nullptr);
    editor->setSize (250, 180);
    struct Row
    {
        MidiParam* parameter;
        const char* label;
        juce::Rectangle<int> bounds;
    };
    // The order follows the indices of the editor's controls. The 50 px knobs step by 54 px, which
    // leaves 4 px gaps, and start 4 px under the 90 px high history. Each 24 px slope knob is
    // centred under its own knob: 35 + (50 - 24) / 2 = 48 and 89 + 13 = 102.
    const Row rows[5] = { { follower->attackParam, "A", { 35, 94, 50, 50 } },
                          { follower->releaseParam, "R", { 89, 94, 50, 50 } },
                          { follower->holdParam, "hold", { 143, 94, 50, 50 } },
                          { follower->attackSlopeParam, "slope", { 48, 148, 24, 24 } },
                          { follower->releaseSlopeParam, "slope", { 102, 148, 24, 24 } } };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (editor->controls[i]->getParameter(), rows[i].parameter) << i;
        EXPECT_EQ (rows[i].parameter->getName (20), rows[i].label) << i;
        EXPECT_EQ (editor->controls[i]->getBounds(), rows[i].bounds) << i;
    }
    EXPECT_TRUE (editor->controls[0]->getTooltip().startsWith ("Attack Time"));
    EXPECT_EQ (editor->range->getBounds(), juce::Rectangle<int> (5, 22, 20, 140));
    EXPECT_EQ (editor->history->getBounds(), juce::Rectangle<int> (45, 0, 205, 90));
}

struct RangeCase
{
    double lo, hi;
    float storedLo, storedHi;
};

// FollowerEditor already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FollowerRange : public FollowerEditor, public testing::WithParamInterface<RangeCase>
{
};

// Equal thumbs would make an empty range: they are pulled 1 dB apart, inside -60..0.
TEST_P (FollowerRange, EqualThumbsArePulledOneDecibelApart)
{
    const auto c = GetParam();
    EnvFollModUI::RangeTrigger range (follower.get());
    range.storeRange (c.lo, c.hi);
    EXPECT_FLOAT_EQ (follower->getRange().lowDb, c.storedLo);
    EXPECT_FLOAT_EQ (follower->getRange().highDb, c.storedHi);
}

// The upper thumb gives way where it can: -30/-30 becomes -30/-29. At 0 there is no room above, so
// the lower one moves to -1 instead. Thumbs already apart, as -48/-12, are stored unchanged.
INSTANTIATE_TEST_SUITE_P (Thumbs, FollowerRange,
                          testing::Values (RangeCase{ -30.0, -30.0, -30.0f, -29.0f },
                                           RangeCase{ 0.0, 0.0, -1.0f, 0.0f },
                                           RangeCase{ -60.0, -60.0, -60.0f, -59.0f },
                                           RangeCase{ -48.0, -12.0, -48.0f, -12.0f }));

TEST_F (FollowerEditor, RangeValuesSetFromCodeLeaveTheFollowerAlone)
{
    EnvFollModUI::RangeTrigger range (follower.get());
    EXPECT_EQ (range.getMinValue(), -60.0);
    EXPECT_EQ (range.getMaxValue(), 0.0);
    // Even a synchronous notification must not reach the follower, which keeps its initial -60..0;
    // the test above has to call storeRange() to change it.
    range.setMinAndMaxValues (-20.0, -10.0, juce::sendNotificationSync);
    EXPECT_EQ (follower->getRange().lowDb, -60.0f);
    EXPECT_EQ (follower->getRange().highDb, 0.0f);
}

TEST_F (FollowerEditor, MeterMapsPeakLevelsOntoSixtyDecibels)
{
    EXPECT_EQ (EnvFollModUI::RangeTrigger::meterProportion (0.0f), 0.0f);
    EXPECT_EQ (EnvFollModUI::RangeTrigger::meterProportion (1.0e-6f), 0.0f);
    // A peak of 0.5 is about -6.02 dB, so the meter stands at (60 - 6.02) / 60, roughly 0.9. The
    // values around it test the clamping: 1.0e-6 is -120 dB and gives 0, and 4.0 is about +12 dB
    // and gives 1.
    EXPECT_NEAR (EnvFollModUI::RangeTrigger::meterProportion (0.5f), (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f,
                 1e-5f);
    EXPECT_EQ (EnvFollModUI::RangeTrigger::meterProportion (4.0f), 1.0f);
}

// The history scrolls 2 px per paint with the newest values at the right edge; a graph too small
// for a history keeps its old image.
TEST_F (FollowerEditor, HistoryScrollsAndKeepsItsImageWhenTooSmall)
{
    EnvFollModUI::HistGraph graph (follower.get());
    graph.setSize (200, 100);
    ASSERT_EQ (graph.getImage().getWidth(), 200);
    juce::Image target (juce::Image::ARGB, 200, 100, true);

    // No output yet: the output trace runs along the bottom line (y = H - 4).
    {
        juce::Graphics g (target);
        graph.paintEntireComponent (g, false);
    }
    const auto background = graph.getImage().getPixelAt (199, 10);
    EXPECT_NE (graph.getImage().getPixelAt (198, 96), background);

    follower->latestOutput = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        juce::Graphics g (target);
        graph.paintEntireComponent (g, false);
    }
    // Three paints scroll the image by 6 px, so column 198 now holds the new output. Full output
    // is drawn near the top, at y = 4, and must differ from the middle of the same column.
    EXPECT_NE (graph.getImage().getPixelAt (198, 4), graph.getImage().getPixelAt (198, 50));

    graph.setSize (80, 40);
    EXPECT_EQ (graph.getImage().getWidth(), 200);
    // The image follows the component's size only up to 1280 x 720.
    graph.setSize (2000, 900);
    EXPECT_EQ (graph.getImage().getWidth(), 1280);
    EXPECT_EQ (graph.getImage().getHeight(), 720);
}
} // namespace
