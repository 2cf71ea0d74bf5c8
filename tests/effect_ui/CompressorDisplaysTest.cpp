// The compressor's transfer curve, history graph, zoom control and lamp: what they draw from the
// compressor, and what the mouse changes.
#include "effect_ui/CompHistGraph.h"
#include "effect_ui/CompressorUI.h"
#include "effect_ui/TransferCurve.h"
#include "effects/CompressorProcessor.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> where, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt,
                             now, 1, where != downAt);
}

juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    return mouseAt (c, { x, y }, { x, y });
}

void push (LockFreeQueue& queue, float value, int count)
{
    for (int i = 0; i < count; ++i)
        queue.push (&value, 1);
}

float threshold (CompressorProcessor& p)
{
    return p.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue();
}

void setPlain (CompressorProcessor& p, int index, float value)
{
    p.getParam (index)->setPlainValue (value);
}

juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

struct Fixture : public ::testing::Test
{
    Fixture() { MySharedData::getInstance()->installStyleSheet(); }
    CompressorProcessor compressor;
};

using TransferCurveTest = Fixture;
using CompHistGraphTest = Fixture;
} // namespace

// The curve is the gain computer's: with a hard knee, 1:1 below the threshold and the overshoot
// halved above it (Ratio 0.5 removes half of it), at every column.
TEST_F (TransferCurveTest, TheCurveFollowsTheCompressorsGainComputerAtEveryColumn)
{
    setPlain (compressor, CompressorProcessor::thresholdIndex, -24.0f);
    setPlain (compressor, CompressorProcessor::ratioIndex, 0.5f);
    setPlain (compressor, CompressorProcessor::kneeIndex, 0.0f);
    TransferCurve curve (&compressor);
    const float w = 300.0f, h = 240.0f;

    int checked = 0;
    const auto path = curve.makeCurve (w, h);
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType != juce::Path::Iterator::lineTo)
            continue;
        const float in = TransferCurve::xToLevel (it.x1, w);
        const float out = in < -24.0f ? in : -24.0f + 0.5f * (in + 24.0f);
        EXPECT_NEAR (it.y1, TransferCurve::levelToY (out, h), 0.05f) << "column " << it.x1;
        ++checked;
    }
    EXPECT_EQ (checked, 300);
}

// Press and drag place the threshold line under the pointer by one mapping, so the first drag step
// at the press position changes nothing; Ratio follows the width.
TEST_F (TransferCurveTest, PressAndDragSetThresholdByTheSameMapping)
{
    TransferCurve curve (&compressor);
    curve.setSize (300, 300);
    for (float y : { 0.0f, 40.0f, 150.0f, 260.0f, 300.0f })
    {
        curve.mouseDown (mouseAt (curve, 90.0f, y));
        const float pressed = threshold (compressor);
        curve.mouseDrag (mouseAt (curve, { 90.0f, y }, { 90.0f, y }));
        EXPECT_NEAR (threshold (compressor), pressed, 1.0e-3f) << y;
        EXPECT_NEAR (TransferCurve::levelToY (threshold (compressor), 300.0f), y, 0.01f) << y;
        EXPECT_NEAR (compressor.getParam (CompressorProcessor::ratioIndex)->getNormalisedValue(), 0.3f, 1.0e-4f);
        curve.mouseUp (mouseAt (curve, 90.0f, y));
        EXPECT_FALSE (compressor.getParam (CompressorProcessor::thresholdIndex)->isGestureActive());
    }
    EXPECT_NEAR (threshold (compressor), -60.0f, 1.0e-3f); // the bottom edge is the floor
}

// A single new level pair is drawn at full strength: a batch of one must not divide by zero.
TEST_F (TransferCurveTest, ASingleNewLevelPairIsDrawnAndCounted)
{
    TransferCurve curve (&compressor);
    curve.setSize (200, 200);
    push (*compressor.detector.detectorTraceQueue, 0.1f, 1); // -20 dB in
    push (*compressor.detector.gainTraceQueue, 0.1f, 1);
    juce::Image trail (juce::Image::ARGB, 200, 200, true);
    ASSERT_EQ (curve.readLevels (trail, 200.0f, 200.0f), 1);

    const float x = TransferCurve::levelToX (-20.0f, 200.0f), y = TransferCurve::levelToY (-20.0f, 200.0f);
    EXPECT_NEAR (curve.livePoint.x * 200.0f, x, 0.01f);
    EXPECT_NEAR (curve.livePoint.y * 200.0f, y, 0.01f);
    EXPECT_NEAR (trail.getPixelAt ((int) x, (int) y).getFloatAlpha(), 0.33f, 0.05f);
    for (float v : curve.inHistogram)
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_EQ (curve.inHistogram[(size_t) (59.0f * x / 200.0f)], 1.0f);
}

// With nothing waiting in the queues the view still shows the curve and the threshold line.
TEST_F (TransferCurveTest, AnIdleViewStillDrawsTheCurveAndTheThresholdLine)
{
    setPlain (compressor, CompressorProcessor::thresholdIndex, -30.0f);
    TransferCurve curve (&compressor);
    curve.setSize (200, 200);
    paintOf (curve);
    const auto image = paintOf (curve);
    const int lineY = juce::roundToInt (TransferCurve::levelToY (-30.0f, 200.0f));
    const auto line = image.getPixelAt (100, lineY), away = image.getPixelAt (100, lineY + 12);
    EXPECT_GT (std::abs (line.getBrightness() - away.getBrightness()), 0.05f);
    // The curve at the left edge runs along the 1:1 line below the threshold.
    const int curveY = juce::roundToInt (TransferCurve::levelToY (TransferCurve::xToLevel (20.0f, 200.0f), 200.0f));
    EXPECT_GT (
        std::abs (image.getPixelAt (20, curveY).getBrightness() - image.getPixelAt (20, curveY - 8).getBrightness()),
        0.05f);
}

struct GainBandRow
{
    float thresholdDb, bandScaleDb;
    std::vector<int> grid;
};

class CompHistGraphGainBand : public Fixture, public ::testing::WithParamInterface<GainBandRow>
{
};

// The gain band's full scale is one and a half times the threshold's depth (at least 3 dB); the
// grid goes to 6..60 dB, and its deepest line lies on the band's bottom once the scale is short.
TEST_P (CompHistGraphGainBand, ScaleAndGridFollowTheThreshold)
{
    const auto row = GetParam();
    setPlain (compressor, CompressorProcessor::thresholdIndex, row.thresholdDb);
    CompHistGraph graph (&compressor);
    graph.setSize (400, 300);
    EXPECT_FLOAT_EQ (graph.getGainBandScale(), row.bandScaleDb);
    EXPECT_EQ (graph.getGainGridValues(), row.grid);
    const float bandBottom = 4.0f + (300.0f * graph.getSeparator() - 20.0f);
    EXPECT_NEAR (graph.gainToY (row.bandScaleDb), bandBottom, 1.0e-3f);
    EXPECT_NEAR (graph.gainToY (0.0f), 4.0f, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Thresholds, CompHistGraphGainBand,
                          ::testing::Values (GainBandRow{ -60.0f, -90.0f, { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 } },
                                             GainBandRow{ -10.0f, -15.0f, { 0, 1, 3, 6, 9, 12 } },
                                             GainBandRow{ 0.0f, -3.0f, { 0, 1, 3, 6 } }));

TEST_F (CompHistGraphTest, LevelsRunFromTheBandTopToFourAboveTheBottomAndBack)
{
    CompHistGraph graph (&compressor);
    graph.setSize (400, 300);
    const float top = 300.0f * graph.getSeparator() + 10.0f;
    EXPECT_NEAR (graph.levelToY (0.0f), top, 1.0e-3f);
    EXPECT_NEAR (graph.levelToY (-60.0f), 296.0f, 1.0e-3f);
    for (float db : { -3.0f, -12.0f, -30.0f, -50.0f })
        EXPECT_NEAR (graph.levelToY (graph.yToLevel (graph.levelToY (db))), graph.levelToY (db), 1.0f) << db;
}

// Dragging the separator keeps it within 0.1..0.7 of the height; the next graph of the same
// compressor starts from the stored share, and a broken stored value falls back into range.
TEST_F (CompHistGraphTest, TheSeparatorClampsAndPersists)
{
    {
        CompHistGraph graph (&compressor);
        graph.setSize (400, 300);
        ASSERT_TRUE (graph.isInfoEnabled());
        const float y = 300.0f * graph.getSeparator();
        graph.mouseDown (mouseAt (graph, 10.0f, y));
        graph.mouseDrag (mouseAt (graph, { 10.0f, -500.0f }, { 10.0f, y }));
        EXPECT_FLOAT_EQ (graph.getSeparator(), 0.1f);
        graph.mouseDrag (mouseAt (graph, { 10.0f, 900.0f }, { 10.0f, y }));
        EXPECT_FLOAT_EQ (graph.getSeparator(), 0.7f);
        graph.mouseDrag (mouseAt (graph, { 10.0f, 150.0f }, { 10.0f, y }));
        EXPECT_FLOAT_EQ (graph.getSeparator(), 0.5f);
        graph.mouseUp (mouseAt (graph, 10.0f, 150.0f));
        graph.infoButton.setToggleState (false, juce::dontSendNotification);
    }
    EXPECT_FLOAT_EQ ((float) compressor.settingsTree.getProperty ("graph_separator_prop"), 0.5f);
    {
        CompHistGraph graph (&compressor);
        EXPECT_FLOAT_EQ (graph.getSeparator(), 0.5f);
        EXPECT_FALSE (graph.isInfoEnabled());
    }
    compressor.settingsTree.setProperty ("graph_separator_prop", 9.0, nullptr);
    CompHistGraph graph (&compressor);
    EXPECT_FLOAT_EQ (graph.getSeparator(), 0.7f);
}

// Without the info overlay the separator cannot be grabbed.
TEST_F (CompHistGraphTest, TheSeparatorStaysWhileTheOverlayIsOff)
{
    CompHistGraph graph (&compressor);
    graph.setSize (400, 300);
    graph.infoButton.setToggleState (false, juce::dontSendNotification);
    const float y = 300.0f * graph.getSeparator();
    graph.mouseDown (mouseAt (graph, 10.0f, y));
    graph.mouseDrag (mouseAt (graph, { 10.0f, 200.0f }, { 10.0f, y }));
    graph.mouseUp (mouseAt (graph, 10.0f, 200.0f));
    EXPECT_FLOAT_EQ (graph.getSeparator(), 0.33f);
}

TEST_F (CompHistGraphTest, DraggingTheThresholdLineKeepsItUnderThePointer)
{
    setPlain (compressor, CompressorProcessor::thresholdIndex, -20.0f);
    CompHistGraph graph (&compressor);
    graph.setSize (400, 300);
    const float lineY = graph.levelToY (-20.0f);
    graph.mouseDown (mouseAt (graph, 200.0f, lineY + 5.0f));
    for (float y : { 150.0f, 200.0f, 260.0f })
    {
        graph.mouseDrag (mouseAt (graph, { 200.0f, y }, { 200.0f, lineY + 5.0f }));
        EXPECT_NEAR (graph.levelToY (threshold (compressor)), y, 1.0f) << y;
    }
    graph.mouseUp (mouseAt (graph, 200.0f, 260.0f));
    // Far from the line a press changes nothing.
    const float before = threshold (compressor);
    graph.mouseDown (mouseAt (graph, 200.0f, 100.0f));
    graph.mouseDrag (mouseAt (graph, { 200.0f, 280.0f }, { 200.0f, 100.0f }));
    graph.mouseUp (mouseAt (graph, 200.0f, 280.0f));
    EXPECT_FLOAT_EQ (threshold (compressor), before);
}

// While a button is held on the graph nothing scrolls; the values wait and come in on release.
TEST_F (CompHistGraphTest, HoldingTheMouseFreezesTheHistory)
{
    CompHistGraph graph (&compressor);
    graph.setSize (400, 300);
    EXPECT_EQ (graph.updateHistory(), 400); // the first paint draws everything
    ASSERT_FALSE (graph.isFrozen());

    graph.mouseDown (mouseAt (graph, 300.0f, 20.0f));
    for (auto* q : { &compressor.detector.detectorLevelQueue, &compressor.detector.outputEnvelopeQueue,
                     &compressor.detector.gainQueue })
        push (**q, -12.0f, 10);
    EXPECT_TRUE (graph.isFrozen());
    EXPECT_EQ (graph.updateHistory(), 0);
    EXPECT_EQ (graph.ringWriteIndex, 0);

    graph.mouseUp (mouseAt (graph, 300.0f, 20.0f));
    EXPECT_EQ (graph.updateHistory(), 10);
    EXPECT_EQ (graph.ringWriteIndex, 10);
    EXPECT_FLOAT_EQ (graph.inRing[9], -12.0f);
    // Fewer than four waiting values are left for the next paint.
    push (*compressor.detector.detectorLevelQueue, -6.0f, 3);
    EXPECT_EQ (graph.updateHistory(), 0);
}

struct ZoomRow
{
    float startRate;
    float dx, dy;
    float expectedRate;
};

class ZoomButtonDrag : public Fixture, public ::testing::WithParamInterface<ZoomRow>
{
};

// 200 points per second per pixel (right or up), always within 20..2000.
TEST_P (ZoomButtonDrag, SetsTheHistoryRate)
{
    const auto row = GetParam();
    compressor.historyRate.store (row.startRate);
    CompHistGraph::ZoomButton zoom (&compressor);
    zoom.setSize (22, 22);
    zoom.mouseDown (mouseAt (zoom, 11.0f, 11.0f));
    zoom.mouseDrag (mouseAt (zoom, { 11.0f + row.dx, 11.0f + row.dy }, { 11.0f, 11.0f }));
    EXPECT_FLOAT_EQ (compressor.historyRate.load(), row.expectedRate);
}

INSTANTIATE_TEST_SUITE_P (
    Drags, ZoomButtonDrag,
    ::testing::Values (ZoomRow{ 100.0f, 1.0f, 0.0f, 300.0f }, ZoomRow{ 100.0f, 0.0f, -1.0f, 300.0f },
                       ZoomRow{ 500.0f, -2.0f, 0.0f, 100.0f }, ZoomRow{ 100.0f, -5.0f, 0.0f, 20.0f },
                       ZoomRow{ 100.0f, 40.0f, 0.0f, 2000.0f }, ZoomRow{ 1900.0f, 0.0f, 0.0f, 1900.0f }));

// The history rate reaches the detector: at 1000 values per second a second of playing audio gives
// ten times as many history values as at 100.
TEST_F (CompHistGraphTest, TheHistoryRateSetsTheDetectorsPace)
{
    compressor.prepareToPlay (44100.0, 441);
    juce::AudioBuffer<float> buffer (4, 441);
    juce::MidiBuffer midi;
    auto count = [&] (float rate)
    {
        compressor.historyRate.store (rate);
        auto& queue = *compressor.detector.detectorLevelQueue;
        std::vector<float> sink ((size_t) queue.getTotalSize());
        queue.read (sink.data(), queue.getNumReady());
        for (int block = 0; block < 10; ++block)
        {
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 441; ++i)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (0.06 * i));
            compressor.processBlock (buffer, midi);
        }
        return queue.getNumReady();
    };
    EXPECT_NEAR (count (100.0f), 10, 1);
    EXPECT_NEAR (count (1000.0f), 100, 1);
}

TEST_F (Fixture, TheLampShowsItsLevelAsBrightness)
{
    std::atomic<float> level{ 0.0f };
    CompressorUI::ShaperLED lamp (&level);
    lamp.setSize (20, 20);
    const float dark = paintOf (lamp).getPixelAt (10, 10).getBrightness();
    level.store (1.0f);
    const float lit = paintOf (lamp).getPixelAt (10, 10).getBrightness();
    EXPECT_LT (dark, 0.05f);
    EXPECT_GT (lit, 0.5f);
}
