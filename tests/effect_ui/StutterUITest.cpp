#include "effect_ui/StutterUI.h"

#include "effects/StutterProcessor.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using parvane::test::mouseAt;
using parvane::test::paintInto;

struct StutterPanel : parvane::test::EffectWithPanel<StutterProcessor, StutterUI>
{
    StutterUI::MeasureViewer& viewer() { return ui->measureViewer; }
    float normalised (int index) { return processor.getParam (index)->getNormalisedValue(); }
};
} // namespace

// The viewer over the upper half up to 60 pixels from the right edge, the meters there, the
// switches and the six knobs below; the gains live in the meters.
TEST_F (StutterPanel, TheNaturalSizeLaysOutEveryControl)
{
    EXPECT_EQ (ui->getBounds(), R (0, 0, 700, 250));
    EXPECT_EQ (viewer().getBounds(), R (4, 4, 632, 117));
    EXPECT_EQ (ui->stutterMeter.getBounds(), R (640, 0, 30, 187));
    EXPECT_EQ (ui->thruMeter.getBounds(), R (670, 0, 30, 187));
    EXPECT_EQ (ui->gateButton.getBounds(), R (4, 129, 100, 25));
    EXPECT_EQ (ui->dynamicsButton.getBounds(), R (4, 159, 100, 25));
    const std::pair<int, int> knobs[] = { { 2, 150 }, { 3, 230 }, { 4, 310 }, { 5, 390 }, { 6, 470 }, { 7, 550 } };
    for (auto [index, x] : knobs)
        EXPECT_EQ (ui->getSlider (index).getBounds(), R (x, 129, 80, 80)) << index;
    for (int hidden : { 0, 1, 8, 9 })
        EXPECT_TRUE (ui->getSlider (hidden).getBounds().isEmpty()) << hidden;
    EXPECT_EQ (ui->thruMeter.getGainSlider()->getParameter()->getValueObject(),
               processor.getParam (StutterProcessor::thruIndex)->getValueObject());
    EXPECT_EQ (ui->stutterMeter.getGainSlider()->getParameter()->getValueObject(),
               processor.getParam (StutterProcessor::stuttersIndex)->getValueObject());
}

// The viewer keeps its 4-pixel margin on the meters' side as on the others, at any size.
TEST_F (StutterPanel, TheViewerEndsFourPixelsShortOfTheMeters)
{
    for (auto [w, h] : { std::pair{ 700, 250 }, { 500, 200 }, { 1003, 401 } })
    {
        ui->setSize (w, h);
        EXPECT_EQ (viewer().getPosition(), juce::Point<int> (4, 4)) << w;
        EXPECT_EQ (viewer().getRight() + 4, ui->stutterMeter.getX()) << w;
    }
}

// The switches write the effect's modes, and a new panel starts from what the effect holds.
TEST_F (StutterPanel, TheSwitchesWriteAndShowTheEffectsModes)
{
    processor.gateTarget.store (0.0f);
    ui->gateButton.triggerClick();
    ui->dynamicsButton.triggerClick();
    parvane::test::flushMessages();
    EXPECT_TRUE (processor.gateEnabled.load());
    EXPECT_EQ (processor.gateTarget.load(), 1.0f);
    EXPECT_TRUE (processor.dynamicsEnabled.load());

    ui.reset (dynamic_cast<StutterUI*> (processor.createInternalUI()));
    EXPECT_TRUE (ui->gateButton.getToggleState());
    EXPECT_TRUE (ui->dynamicsButton.getToggleState());
    ui->dynamicsButton.triggerClick();
    parvane::test::flushMessages();
    EXPECT_FALSE (processor.dynamicsEnabled.load());
}

struct PressCase
{
    float x, y;
    float position, length;
};

class StutterPress : public StutterPanel, public ::testing::WithParamInterface<PressCase>
{
};

// A press switches the stutter on and sets the grain's start across and its size up the view.
TEST_P (StutterPress, APressPlaysTheGrainUnderTheMouse)
{
    const auto c = GetParam();
    processor.getParam (StutterProcessor::enabledIndex)->setNormalisedValue (0.0f, false, 0.0);
    auto& v = viewer();
    v.mouseDown (mouseAt (v, c.x, c.y));
    EXPECT_EQ (normalised (StutterProcessor::enabledIndex), 1.0f);
    EXPECT_NEAR (normalised (StutterProcessor::grainPositionIndex), c.position, 1.0e-3f);
    EXPECT_NEAR (normalised (StutterProcessor::grainLengthIndex), c.length, 1.0e-3f);
    v.mouseUp (mouseAt (v, c.x, c.y));
    EXPECT_EQ (normalised (StutterProcessor::enabledIndex), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Points, StutterPress,
                          ::testing::Values (PressCase{ 0.0f, 0.0f, 0.0f, 1.0f },
                                             PressCase{ 632.0f, 117.0f, 1.0f, 0.0f },
                                             PressCase{ 158.0f, 58.5f, 0.25f, 0.5f },
                                             PressCase{ 700.0f, -20.0f, 1.0f, 1.0f }));

// In Live mode the stutter sounds only while the mouse is held; a drag follows the mouse.
TEST_F (StutterPanel, LiveModePlaysOnlyWhileHeld)
{
    processor.liveParam->setNormalisedValue (1.0f, false, 0.0);
    auto& v = viewer();
    v.mouseDown (mouseAt (v, 314.0f, 117.0f));
    EXPECT_EQ (normalised (StutterProcessor::enabledIndex), 1.0f);
    v.mouseDrag (mouseAt (v, -50.0f, -50.0f));
    EXPECT_EQ (normalised (StutterProcessor::grainPositionIndex), 0.0f);
    EXPECT_EQ (normalised (StutterProcessor::grainLengthIndex), 1.0f);
    v.mouseUp (mouseAt (v, -50.0f, -50.0f));
    EXPECT_EQ (normalised (StutterProcessor::enabledIndex), 0.0f);
}

// A write head that stands still draws nothing; one that moves draws its stripe, and after a wrap
// the drawing starts over from the ring's start.
TEST_F (StutterPanel, TheImageFollowsTheWriteHeadOnly)
{
    ASSERT_NO_FATAL_FAILURE (fillRing (0.5f));
    const int length = processor.ringLength.load();

    auto& v = viewer();
    const auto before = v.getWaveImage().createCopy();
    v.timerCallback();
    EXPECT_EQ (v.getLastDrawnPosition(), 0);
    EXPECT_EQ (v.getWaveImage().getPixelAt (10, 5), before.getPixelAt (10, 5));

    processor.writePosition.store (length / 2);
    v.timerCallback();
    EXPECT_EQ (v.getLastDrawnPosition(), length / 2);
    EXPECT_NE (v.getWaveImage().getPixelAt (10, 5), before.getPixelAt (10, 5));
    const int w = v.getWaveImage().getWidth();
    EXPECT_EQ (v.getWaveImage().getPixelAt (w - 5, 5), before.getPixelAt (w - 5, 5));

    processor.writePosition.store (length / 4);
    v.timerCallback();
    EXPECT_EQ (v.getLastDrawnPosition(), 0);
}

// An image wider than the ring (a tiny ring) still draws, one sample per column.
TEST_F (StutterPanel, AnImageWiderThanTheRingStillDraws)
{
    processor.ringLength.store (100);
    processor.writePosition.store (60);
    viewer().timerCallback();
    EXPECT_EQ (viewer().getLastDrawnPosition(), 60);
    paintInto (viewer());
}

// Grids only where their lines stand more than 4 pixels apart.
TEST (StutterGrid, GridsNeedMoreThanFourPixels)
{
    EXPECT_TRUE (StutterUI::MeasureViewer::gridPositions (4.0, 100).isEmpty());
    EXPECT_TRUE (StutterUI::MeasureViewer::gridPositions (50.0, 0).isEmpty());
    EXPECT_EQ (StutterUI::MeasureViewer::gridPositions (4.5, 10), (juce::Array<float>{ 0.0f, 4.5f, 9.0f }));
    EXPECT_EQ (StutterUI::MeasureViewer::gridPositions (25.0, 100).size(), 4);
}

// A small viewer keeps the image it had.
TEST_F (StutterPanel, ASmallViewerKeepsItsImage)
{
    const auto size = viewer().getWaveImage().getBounds();
    for (auto [w, h] : { std::pair{ 99, 100 }, { 300, 19 } })
    {
        viewer().setSize (w, h);
        EXPECT_EQ (viewer().getWaveImage().getBounds(), size) << w << " x " << h;
    }
    viewer().setSize (200, 40);
    EXPECT_EQ (viewer().getWaveImage().getBounds(), R (0, 0, 300, 30));
}

// Tempo changes make the effect follow a new bar length while the viewer draws with audio running.
TEST_F (StutterPanel, TempoChangesWhileDrawingAreSafe)
{
    processor.getParam (StutterProcessor::enabledIndex)->setNormalisedValue (1.0f, false, 0.0);
    changeTempoWhileRunning (3,
                             [&]
                             {
                                 viewer().timerCallback();
                                 paintInto (viewer());
                                 EXPECT_LE (viewer().getLastDrawnPosition(), processor.captureRing.getNumSamples());
                             });
}
