// The parametric equaliser's panel: its layouts, its band controls and its band selector.
#include "effect_ui/TarnwellEditor.h"
#include "effects/TarnwellEQAP.h"

#include "effect_ui/PanelTestSupport.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

namespace
{
// Passing true makes the dispatch return false once the queue is empty, so the loop ends instead
// of waiting for another message. JUCE delivers triggerClick() through the queue, so tests that
// click run this before checking the result.
void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

struct TarnwellEditorTest : public ::testing::Test
{
    TarnwellEditorTest()
    {
        MySharedData::getInstance()->installStyleSheet();
        eq.prepareToPlay (44100.0, 256);
    }
    // Declared before eq because members are built in order and destroyed in reverse: the shared
    // rate is in place when the equaliser is constructed and outlives it.
    parvane::test::ScopedSharedRate rate{ 44100.0, 256 };
    TarnwellEQAP eq;
};

// A panel size in pixels and whether the compact layout is expected there.
struct LayoutRow
{
    int w, h;
    bool compact;
};

class TarnwellEditorLayout : public TarnwellEditorTest, public ::testing::WithParamInterface<LayoutRow>
{
};
} // namespace

// Below 790 x 390 the graph fills the panel; from there the band row is 5 % of the height.
TEST_P (TarnwellEditorLayout, CompactOrFull)
{
    const auto row = GetParam();
    // The caller owns the returned panel; ui below is only a typed view of the same object.
    std::unique_ptr<ColorShiftingComponent> panel (eq.createInternalUI());
    auto* ui = dynamic_cast<TarnwellEditor*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 800, 400));
    EXPECT_TRUE ((bool) ui->getProperties().getWithDefault ("miniview", false));
    ui->setSize (row.w, row.h);
    EXPECT_EQ (ui->isCompact(), row.compact);
    if (row.compact)
    {
        EXPECT_EQ (ui->graph.getBounds(), ui->getLocalBounds());
        return;
    }
    // The row height is truncated, so a height of 390 gives 19.5 and then 19.
    const int d = (int) ((float) row.h * 0.05f);
    EXPECT_EQ (ui->bandControls.getHeight(), d);
    // The selector's top is worked out from the untruncated row height and truncated last: at 390
    // it is 390 - 19.5 - 4 = 366.5, so 366, where subtracting the truncated 19 would give 367.
    EXPECT_EQ (ui->bandSelector.getBounds(),
               juce::Rectangle<int> (0, (int) ((float) row.h - (float) row.h * 0.05f - 4.0f), d, d));
    // The 28 pixels are the 24-pixel side column and a 4-pixel gap.
    EXPECT_EQ (ui->graph.getWidth(), row.w - 28);
    EXPECT_EQ (ui->limiterControl.getX(), row.w - 24);
}

// The first two sizes each miss one limit by a pixel, since one short side is enough for the
// compact layout; 790 x 390 shows that the limits themselves count as full.
INSTANTIATE_TEST_SUITE_P (Sizes, TarnwellEditorLayout,
                          ::testing::Values (LayoutRow{ 789, 400, true }, LayoutRow{ 800, 389, true },
                                             LayoutRow{ 790, 390, false }, LayoutRow{ 800, 400, false },
                                             LayoutRow{ 1600, 800, false }));

TEST_F (TarnwellEditorTest, TheNaturalSizeGivesTheSideColumnItsPlaces)
{
    TarnwellEditor ui (&eq);
    EXPECT_EQ (ui.bandControls.getBounds(), juce::Rectangle<int> (24, 376, 748, 20));
    EXPECT_EQ (ui.graph.getBounds(), juce::Rectangle<int> (0, 0, 772, 372));
    // The column stacks downwards with 4-pixel gaps, 0 to 74, 78 to 226 and 230 to 350; the button
    // then ends at 372, level with the bottom of the graph.
    EXPECT_EQ (ui.mixSlider.getBounds(), juce::Rectangle<int> (776, 0, 24, 74));
    EXPECT_EQ (ui.gainMeter.getBounds(), juce::Rectangle<int> (776, 78, 24, 148));
    EXPECT_EQ (ui.limiterControl.getBounds(), juce::Rectangle<int> (776, 230, 24, 120));
    EXPECT_EQ (ui.sideButton.getBounds(), juce::Rectangle<int> (776, 352, 20, 20));
    EXPECT_EQ (ui.sideButton.getButtonText(), "<<");

    ui.sideButton.triggerClick();
    drainMessages();
    EXPECT_EQ (ui.sideButton.getButtonText(), ">>");
    EXPECT_EQ (ui.graph.getWidth(), 800 - 74);
    EXPECT_EQ (ui.mixSlider.getBounds(), juce::Rectangle<int> (740, 10, 50, 50));
    EXPECT_GT (ui.limiterControl.getWidth(), 50); // wide enough for its knobs
}

// A low-pass band has no gain: its slider goes and the other two share the row.
TEST_F (TarnwellEditorTest, ALowPassBandHidesTheGainSlider)
{
    eq.selectBand (0);
    TarnwellEditor ui (&eq);
    auto& controls = ui.bandControls;
    EXPECT_TRUE (controls.gainSlider.isVisible());
    EXPECT_EQ (controls.freqSlider.getParameter(), eq.bands[0].freqParam);
    // Taken while three sliders still share the row, as the width to beat once one is gone.
    const int threeWide = controls.freqSlider.getWidth();

    // Nothing drains the queue before the checks, so the filter, the parameter and the layout must
    // all change within this call.
    controls.typeSelector.setSelectedIndex (0); // low pass
    EXPECT_EQ (eq.bands[0].filter.getFilterType(), MultiModeFilter::lowPass);
    EXPECT_FALSE (eq.bands[0].gainParam->isEnabled());
    EXPECT_FALSE (controls.gainSlider.isVisible());
    EXPECT_GT (controls.freqSlider.getWidth(), threeWide);
    // At the natural row height of 20 the gap is (20 - 17) / 2 = 1.5, truncated to 1 pixel.
    EXPECT_EQ (controls.qSlider.getX(), controls.freqSlider.getRight() + (int) ((controls.getHeight() - 17) / 2.0f));

    controls.typeSelector.setSelectedIndex (6); // peak, stored as 8
    EXPECT_EQ (eq.bands[0].filter.getFilterType(), 8);
    EXPECT_TRUE (controls.gainSlider.isVisible());
}

TEST_F (TarnwellEditorTest, FortyEightDecibelsPerOctaveLimitsQ)
{
    eq.selectBand (1);
    TarnwellEditor ui (&eq);
    ui.bandControls.typeSelector.setSelectedIndex (0);
    // The item's id is the filter order itself, and the synchronous notification applies it before
    // the next line reads it.
    ui.bandControls.orderSelector.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (eq.bands[1].filter.getOrder(), 4);
    const auto range = eq.bands[1].qParam->getFullRange();
    EXPECT_FLOAT_EQ (range.start, 0.1f);
    EXPECT_FLOAT_EQ (range.end, 3.0f);
}

// Loading the controls from a band never acts on it: no redesign, no change of its settings.
TEST_F (TarnwellEditorTest, RefreshingTheControlsLeavesTheBandAlone)
{
    eq.selectBand (2);
    eq.bands[2].filter.setOrder (2);
    TarnwellEditor ui (&eq);
    // Cleared after the editor is built, so a request found later can only come from the refresh
    // or the messages it posted.
    eq.bands[2].redesignRequested.store (false);
    ui.bandControls.refreshFromBand();
    drainMessages();
    EXPECT_FALSE (eq.bands[2].redesignRequested.load());
    EXPECT_EQ (ui.bandControls.orderSelector.getSelectedId(), 2);
}

// Band 6 picked while bands 5-10 are unused is placed at 800 Hz, switched on and selected.
TEST_F (TarnwellEditorTest, PickingAnUnusedBandPlacesIt)
{
    TarnwellEditor ui (&eq);
    const auto menu = ui.bandSelector.buildMenu();
    EXPECT_EQ (menu.getNumItems(), 10);
    ASSERT_FALSE (eq.bands[5].filter.isInUse());
    // Menu results count from 1, so 6 means the band at index 5.
    ui.bandSelector.handleMenuResult (6);
    drainMessages();
    EXPECT_EQ (eq.getSelectedBand(), 5);
    EXPECT_TRUE (eq.bands[5].filter.isInUse());
    EXPECT_TRUE (eq.bands[5].filter.isEnabled());
    EXPECT_NEAR (eq.bands[5].freqParam->getCurrentValue(), 800.0f, 1.0f);
    EXPECT_EQ (ui.graph.getActiveBand(), 5);
    EXPECT_EQ (ui.bandControls.freqSlider.getParameter(), eq.bands[5].freqParam);
}

// "X" takes the band off the graph and leaves its settings and the selection.
TEST_F (TarnwellEditorTest, RemoveTakesTheBandOffTheGraphOnly)
{
    eq.selectBand (1);
    // A value set beforehand, so that a removal which reset the frequency would show.
    eq.bands[1].freqParam->setPlainValue (2000.0f);
    TarnwellEditor ui (&eq);
    ui.bandControls.removeButton.triggerClick();
    drainMessages();
    EXPECT_FALSE (eq.bands[1].filter.isInUse());
    EXPECT_NEAR (eq.bands[1].freqParam->getCurrentValue(), 2000.0f, 1.0f);
    EXPECT_EQ (eq.getSelectedBand(), 1);
    ui.graph.setSize (600, 300);
    // Probes the graph at the removed band's own handle position, where a band still on the graph
    // could be picked.
    EXPECT_NE (ui.graph.findBandAt (ui.graph.getHandlePosition (1, true)), 1);
}
