// The compressor panel: its views, what its buttons write into the compressor, and its layouts.
#include "effect_ui/CompressorUI.h"
#include "effects/CompressorProcessor.h"
#include "widgets/NameAndValueLabel.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using P = CompressorProcessor;

// Returns once the click has been handled. triggerClick only posts a message to the button, so the
// loop hands out waiting messages until the queue is empty, including those the click handlers
// post themselves. Checks can follow directly, with no wait of their own.
void click (juce::Button& b)
{
    b.triggerClick();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

struct CompressorUITest : public ::testing::Test
{
    // The compressor member is built before this body runs, the panels only in the test bodies, so
    // each panel finds the style sheet installed.
    CompressorUITest() { MySharedData::getInstance()->installStyleSheet(); }
    CompressorProcessor compressor;
};
} // namespace

TEST_F (CompressorUITest, AFreshPanelOpensInTheHistoryViewWithItsKnobsBelowTheGraph)
{
    // The caller owns the panel that createInternalUI returns; the unique_ptr deletes it at the
    // end of the test, before the fixture's compressor goes.
    std::unique_ptr<ColorShiftingComponent> panel (compressor.createInternalUI());
    auto* ui = dynamic_cast<CompressorUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 715, 520));
    // The fallback of false makes a missing property fail here just as a false one would.
    EXPECT_TRUE ((bool) ui->getProperties().getWithDefault ("miniview", false));
    // The history view is the state with neither of the other views on, and its own button stays
    // unlit in it.
    EXPECT_FALSE (ui->historyButton.getToggleState());
    EXPECT_FALSE (ui->responseButton.getToggleState());
    EXPECT_FALSE (ui->inputButton.getToggleState());
    EXPECT_FALSE (ui->isInputView() || ui->isResponseView());

    // c = 59; the graph fills the middle; u = (597 + 520) / 12 = 93.
    EXPECT_EQ (ui->graph.getBounds(), juce::Rectangle<int> (59, 0, 597, 520));
    EXPECT_FALSE (ui->curve.isVisible());
    // The knobs are placed from the middle, 715 / 2 = 357: Threshold starts two units of 93 to the
    // left, Ratio one unit. Their bottom edge is 423 + 93 = 516, four pixels above the panel's.
    EXPECT_EQ (ui->getSlider (P::thresholdIndex)->getBounds(), juce::Rectangle<int> (357 - 186, 423, 93, 93));
    EXPECT_EQ (ui->getSlider (P::ratioIndex)->getBounds(), juce::Rectangle<int> (357 - 93, 423, 93, 93));
    EXPECT_EQ (ui->getSlider (P::attackIndex)->getBounds(), juce::Rectangle<int> (357, 423, 93, 83));
    // Release starts 74 after Attack though both are 93 wide, so their bounds overlap by 19
    // pixels.
    EXPECT_EQ (ui->getSlider (P::releaseIndex)->getBounds(), juce::Rectangle<int> (357 + 74, 423, 93, 83));
    // The button is centred under Release: (93 - 46) / 2 = 23 in whole pixels.
    EXPECT_EQ (ui->autoReleaseButton.getBounds(), juce::Rectangle<int> (431 + 23, 503, 46, 15));
    // Each meter fills its side column with a margin of 10 on both sides: 10 + 39 + 10 = 59. Mix
    // shares the output meter's left edge, 715 - 49 = 666.
    EXPECT_EQ (ui->inMeter.getBounds(), juce::Rectangle<int> (10, 4, 39, 260));
    EXPECT_EQ (ui->outMeter.getBounds(), juce::Rectangle<int> (715 - 39 - 10, 4, 39, 260));
    EXPECT_EQ (ui->getSlider (P::mixIndex)->getBounds(), juce::Rectangle<int> (666, 287, 39, 50));
    for (int i = 0; i < P::numParameters; ++i)
        EXPECT_EQ (ui->getSlider (i)->getParameter(), compressor.getParam (i)) << i;
}

struct ModeRow
{
    // Modes are two independent bits: bit 0 is Up (clear for Down), bit 1 is Expand (clear for
    // Compress). Mode 3 is therefore Expand with Up.
    int startMode;
    const char* button;
    int expectedMode;
};

class CompressorUIModes : public CompressorUITest, public ::testing::WithParamInterface<ModeRow>
{
};

// A mode button combines its own half with the lit button of the other pair.
TEST_P (CompressorUIModes, AClickCombinesWithTheOtherPair)
{
    const auto row = GetParam();
    // Set before the panel is built, so that the panel has to take its lit buttons from the
    // compressor.
    compressor.setCompressorMode (row.startMode);
    CompressorUI ui (&compressor);
    // The mode buttons belong to the response view, while a fresh panel opens in the history view.
    click (ui.responseButton);
    ASSERT_TRUE (ui.isResponseView());
    const juce::String name (row.button);
    // Any name other than the first three ends at Down, so a misspelt row would press Down without
    // a warning.
    auto& b = name == "Compress" ? ui.compressButton
              : name == "Expand" ? ui.expandButton
              : name == "Up"     ? ui.upButton
                                 : ui.downButton;
    ASSERT_TRUE (b.isVisible());
    click (b);
    EXPECT_EQ (compressor.compressorMode.load(), row.expectedMode);
    // Both bits are checked, so the half that was not clicked must have survived too: from 3, Down
    // clears bit 0 and leaves 2, with Expand still lit.
    EXPECT_EQ (ui.upButton.getToggleState(), (row.expectedMode & 1) != 0);
    EXPECT_EQ (ui.expandButton.getToggleState(), (row.expectedMode & 2) != 0);
}

// The rows set and clear each bit, both from a state where the other bit is clear and from one
// where it is set, except that Down is tried only with Expand on.
INSTANTIATE_TEST_SUITE_P (Table, CompressorUIModes,
                          ::testing::Values (ModeRow{ 0, "Up", 1 }, ModeRow{ 0, "Expand", 2 },
                                             ModeRow{ 1, "Expand", 3 }, ModeRow{ 3, "Down", 2 },
                                             ModeRow{ 3, "Compress", 1 }, ModeRow{ 2, "Compress", 0 }));

// Clicking the lit M of the mid row leaves the mid channel without a detector; the row goes dark.
TEST_F (CompressorUITest, TheMidRowRoutingButtonsSetTheMidDetector)
{
    compressor.useMidSideMode.store (true);
    // In these routing values 0 is the M detector, 1 is S and 2 is none, as the checks below show.
    compressor.midCompBy.store (0);
    CompressorUI ui (&compressor);
    click (ui.inputButton);
    ASSERT_TRUE (ui.midMButton.isVisible());
    EXPECT_FALSE (ui.getSlider (P::stereoLinkIndex)->isVisible());
    ASSERT_TRUE (ui.midMButton.getToggleState());
    click (ui.midMButton);
    EXPECT_EQ (compressor.midCompBy.load(), 2);
    EXPECT_FALSE (ui.midMButton.getToggleState());
    EXPECT_FALSE (ui.midSButton.getToggleState());
    click (ui.sideSButton);
    EXPECT_EQ (compressor.sideCompBy.load(), 1);
    // Mid/side is on at this point, so the click switches it off: the mid row disappears and
    // Stereo Link, hidden until now, takes over.
    click (ui.stereoButton);
    EXPECT_FALSE (compressor.useMidSideMode.load());
    EXPECT_FALSE (ui.midMButton.isVisible());
    EXPECT_TRUE (ui.getSlider (P::stereoLinkIndex)->isVisible());
    EXPECT_TRUE (ui.stereoButton.getButtonText().startsWith ("Left "));
}

TEST_F (CompressorUITest, TheSourceBoxAndTriggerButtonsWriteTheirParameters)
{
    CompressorUI ui (&compressor);
    click (ui.inputButton);
    // The synchronous notification writes the parameter before the call returns. Going to item 1
    // first makes the later step back to item 0 a real change, which the box does report.
    ui.sourceBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (compressor.getParam (P::sidechainIndex)->getCurrentValue(), 1.0f);
    ui.sourceBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (compressor.getParam (P::sidechainIndex)->getCurrentValue(), 0.0f);

    click (ui.responseButton);
    EXPECT_FALSE (ui.isInputView());
    click (ui.rmsButton);
    EXPECT_EQ (compressor.getParam (P::usePeakIndex)->getNormalisedValue(), 0.0f);
    EXPECT_TRUE (ui.rmsButton.getToggleState());
    click (ui.peakButton);
    EXPECT_EQ (compressor.getParam (P::usePeakIndex)->getNormalisedValue(), 1.0f);
    EXPECT_TRUE (ui.peakButton.getToggleState());
    click (ui.auditionButton); // hidden outside the input view, but wired
    EXPECT_TRUE (compressor.audition.load());
}

// The chosen view comes back with the next panel of the same compressor.
TEST_F (CompressorUITest, TheViewIsKeptInTheCompressorsSettings)
{
    {
        // Each panel is destroyed before the next one is built, so the view can only travel
        // through the compressor's settings.
        CompressorUI ui (&compressor);
        click (ui.responseButton);
    }
    EXPECT_TRUE ((bool) compressor.settingsTree.getProperty ("viewRespOpts"));
    {
        CompressorUI ui (&compressor);
        EXPECT_TRUE (ui.isResponseView());
        click (ui.inputButton);
        EXPECT_FALSE (ui.responseButton.getToggleState()); // the two views exclude each other
    }
    CompressorUI ui (&compressor);
    EXPECT_TRUE (ui.isInputView());
}

struct SizeRow
{
    int w, h;
    bool small;
};

class CompressorUISizes : public CompressorUITest, public ::testing::WithParamInterface<SizeRow>
{
};

// Below 715 x 520 only the history with the curve over its level band; from there the full layout.
TEST_P (CompressorUISizes, SmallOrFullLayout)
{
    const auto row = GetParam();
    CompressorUI ui (&compressor);
    // The curve and the mode buttons checked below need the response view, so it is chosen before
    // the resize.
    click (ui.responseButton);
    ui.setSize (row.w, row.h);
    EXPECT_EQ (ui.isSmallLayout(), row.small);
    if (row.small)
    {
        // The graph starts 17 pixels outside the left edge and is wider by the same amount, so its
        // right edge still meets the panel's.
        EXPECT_EQ (ui.graph.getBounds(), juce::Rectangle<int> (-17, 0, row.w + 17, row.h));
        // The curve covers the graph from its 0 dB line down to the panel's bottom. At 400 x 280
        // with the separator at its initial 0.33, that line is at 280 * 0.33 + 10 = 102.4, so the
        // curve starts at 102 and is 178 high.
        const int y0 = (int) ui.graph.levelToY (0.0f);
        EXPECT_EQ (ui.curve.getBounds(), juce::Rectangle<int> (0, y0, row.w, row.h - y0));
        EXPECT_TRUE (ui.curve.isVisible());
    }
    else
    {
        // Whole-number division: 715 gives c = 59 and a graph 597 wide, 1430 gives 119 and 1192.
        // Unlike in the history view, the graph stops 84 pixels above the bottom.
        const int c = row.w / 12;
        EXPECT_EQ (ui.graph.getBounds(), juce::Rectangle<int> (c, 0, row.w - 2 * c, row.h - 84));
        const int top = (int) ui.graph.levelToY (0.0f), bottom = (int) ui.graph.levelToY (-60.0f);
        // The width is cut to whole pixels, not rounded: 0.66 * 597 = 394.02 gives 394, and 0.66 *
        // 1192 = 786.72 gives 786.
        EXPECT_EQ (ui.curve.getBounds(),
                   juce::Rectangle<int> (c + 20, top, (int) (0.66f * (float) (row.w - 2 * c)), bottom - top));
        EXPECT_EQ (ui.compressButton.getBounds(),
                   juce::Rectangle<int> (3 * row.w / 4, ui.curve.getBottom() + 20, c - 4, 15));
        EXPECT_EQ (ui.downButton.getY(), ui.compressButton.getBottom());
        EXPECT_EQ (ui.peakButton.getY(), ui.downButton.getBottom() + 16);
        EXPECT_TRUE (ui.getSlider (P::kneeIndex)->isVisible());
    }
}

// One pixel short in either direction is enough for the small layout, and the minimum size itself
// already gets the full one.
INSTANTIATE_TEST_SUITE_P (Sizes, CompressorUISizes,
                          ::testing::Values (SizeRow{ 714, 520, true }, SizeRow{ 715, 519, true },
                                             SizeRow{ 715, 520, false }, SizeRow{ 1430, 1040, false },
                                             SizeRow{ 400, 280, true }));

// Threshold changes made elsewhere (a host, a knob) redraw the whole history at the next paint.
TEST_F (CompressorUITest, AThresholdChangeRequestsAFullHistoryRedraw)
{
    CompressorUI ui (&compressor);
    // Cleared after construction, so that only the threshold change below can set it again.
    ui.graph.refreshRequested = false;
    compressor.getParam (P::thresholdIndex)->setPlainValue (-30.0f);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return ui.graph.refreshRequested; }));
}

TEST_F (CompressorUITest, AutoSwitchesDisableTheControlsTheyReplace)
{
    CompressorUI ui (&compressor);
    compressor.getParam (P::autoReleaseIndex)->setPlainValue (1.0f);
    compressor.getParam (P::autoMakeupIndex)->setPlainValue (1.0f);
    // Called directly, so the controls take up the new switch values without waiting for the
    // message loop.
    ui.refresh();
    EXPECT_FALSE (ui.getSlider (P::releaseIndex)->isEnabled());
    EXPECT_FALSE (ui.outMeter.getGainSlider()->isEnabled());
    compressor.getParam (P::autoReleaseIndex)->setPlainValue (0.0f);
    ui.refresh();
    EXPECT_TRUE (ui.getSlider (P::releaseIndex)->isEnabled());
}

// The Ratio reads as a ratio on the panel; its value, host text and name stay as the host knows them.
TEST_F (CompressorUITest, TheRatioReadsAsARatioWithoutChangingWhatTheHostSees)
{
    auto* ratio = compressor.getParam (P::ratioIndex);
    ratio->setPlainValue (0.75f);
    // The host's text and name are taken before any panel exists, to show that building one alters
    // neither.
    const auto hostText = ratio->getText (ratio->getValue(), 100);
    const auto hostName = ratio->getName (100);
    CompressorUI ui (&compressor);
    // Ratio holds the share of the overshoot that is removed, so the panel shows 1 / (1 - value):
    // 0.75 reads as 4, 0.5 as 2. The trailing space is part of the text.
    EXPECT_EQ (NameAndValueLabel::formatValue (ui.getSlider (P::ratioIndex)->getParameter()), "4.0:1 ");
    ratio->setPlainValue (0.5f);
    EXPECT_EQ (NameAndValueLabel::formatValue (ratio), "2.0:1 ");
    // Back to the first value, because the host text saved above belongs to 0.75.
    ratio->setPlainValue (0.75f);
    EXPECT_FLOAT_EQ (ratio->getCurrentValue(), 0.75f);
    EXPECT_EQ (ratio->getText (ratio->getValue(), 100), hostText);
    EXPECT_EQ (ratio->getName (100), hostName);
}

// Picking another band in the detector equaliser's graph moves all its band controls to that band:
// Freq, Gain and Q never stay on the old band while the switches act on the new one.
TEST_F (CompressorUITest, TheDetectorBandControlsFollowTheBandPickedInTheGraph)
{
    auto& eq = compressor.eq;
    for (int i : { 0, 2 })
    {
        eq.bands[(size_t) i].filter.setInUse (true);
        // Both bands are in use but only band 0 is enabled, so the enable button tells which band
        // the controls are on.
        eq.bands[(size_t) i].filter.setEnabled (i == 0);
        eq.bands[(size_t) i].filter.setFilterType (MultiModeFilter::peak);
        eq.updateBandRanges (i);
    }
    // The two frequencies lie far apart, so a press on band 2's handle cannot be taken for one on
    // band 0's.
    eq.bands[0].freqParam->setNormalisedValue (0.2f, true, 0.0);
    eq.bands[2].freqParam->setNormalisedValue (0.8f, true, 0.0);
    eq.selectBand (0);
    CompressorUI ui (&compressor);
    click (ui.inputButton);
    ASSERT_TRUE (ui.eqGraph.isVisible());
    ASSERT_EQ (ui.bandControls.freqSlider.getParameter(), eq.bands[0].freqParam);

    const auto handle = ui.eqGraph.getHandlePosition (2, true);
    const auto at = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), handle, {}, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &ui.eqGraph, &ui.eqGraph, juce::Time::getCurrentTime(), handle,
                                      juce::Time::getCurrentTime(), 1, false);
    // The handlers are called directly rather than through the message queue, and the controls
    // must have moved by the time they return: nothing below runs the message loop.
    ui.eqGraph.mouseDown (at);
    ui.eqGraph.mouseUp (at);

    EXPECT_EQ (eq.getSelectedBand(), 2);
    EXPECT_EQ (ui.bandControls.freqSlider.getParameter(), eq.bands[2].freqParam);
    EXPECT_EQ (ui.bandControls.gainSlider.getParameter(), eq.bands[2].gainParam);
    EXPECT_EQ (ui.bandControls.qSlider.getParameter(), eq.bands[2].qParam);
    EXPECT_FALSE (ui.bandControls.enableButton.getToggleState());
}
