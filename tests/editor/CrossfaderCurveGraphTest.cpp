#include "editor/CrossfaderCurveGraph.h"

#include "engine/ParvaneProcessor.h"
#include "parameters/MidiParam.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace
{
// The top processor's three crossfade parameters, as it makes them.
struct CrossfadeParams
{
    CrossfadeParams()
    {
        curve.setPlainValue (4.5f);
        offset.setPlainValue (0.6f);
        position.setPlainValue (0.5f);
    }
    MidiParam position{ "Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam curve{ "crossfadeCurve", juce::NormalisableRange<float> (0.0f, 10.0f) };
    MidiParam offset{ "crossfadeOffset", juce::NormalisableRange<float> (0.0f, 4.0f) };
};

// The processor's gain from the graph's depth, worked out independently: a fall of 120 dB scaled by
// depth^(1 / curveScale) with curveScale = ln 0.5 / ln 0.05, silent from -100 dB down.
double gainFromDepth (double depth)
{
    const double curveScale = (double) (std::log (0.5f) / std::log (0.05f));
    const double levelDb = -120.0 * std::pow (depth, 1.0 / curveScale);
    return levelDb > -100.0 ? std::pow (10.0, levelDb / 20.0) : 0.0;
}

class CurveMatchesTheGainLaw : public testing::TestWithParam<std::tuple<double, double, double, int>>
{
};

// One law: the depth the graph draws gives exactly the gain the processor applies.
TEST_P (CurveMatchesTheGainLaw, AtEveryPositionCurveAndOffset)
{
    const auto [t, curve, offset, side] = GetParam();
    const double depth = CrossfaderCurveGraph::curveDepth (t, curve, offset, side);
    EXPECT_GE (depth, 0.0);
    EXPECT_LE (depth, 1.0);
    EXPECT_NEAR (gainFromDepth (depth), ParvaneProcessor::crossfadeGain (t, curve, offset, side), 1e-6);
}

INSTANTIATE_TEST_SUITE_P (Table, CurveMatchesTheGainLaw,
                          testing::Combine (testing::Values (0.0, 0.25, 0.5, 0.75, 1.0),
                                            testing::Values (0.0, 1.0, 4.5, 10.0), testing::Values (0.0, 0.6, 1.0),
                                            testing::Values (0, 1)));

TEST (CrossfaderCurveGraph, CurveShapesAtTheEdgeCases)
{
    // At rest (before the offset) a side is at the top for every curve, even 0.
    EXPECT_EQ (CrossfaderCurveGraph::curveDepth (0.3, 0.0, 0.6, 0), 0.0f);
    // Curve 0 past the offset: a hard cut to the bottom.
    EXPECT_EQ (CrossfaderCurveGraph::curveDepth (0.8, 0.0, 0.6, 0), 1.0f);
    // Offset 1: both sides at the top everywhere but the right side's far end (0 / 0, silent).
    for (double t : { 0.2, 0.5, 1.0 })
    {
        EXPECT_EQ (CrossfaderCurveGraph::curveDepth (t, 4.5, 1.0, 0), 0.0f);
        EXPECT_EQ (CrossfaderCurveGraph::curveDepth (t, 4.5, 1.0, 1), 0.0f);
    }
    EXPECT_EQ (CrossfaderCurveGraph::curveDepth (0.0, 4.5, 1.0, 1), 1.0f);
    // Linear curve without offset: the left side's depth is the position.
    EXPECT_NEAR (CrossfaderCurveGraph::curveDepth (0.25, 1.0, 0.0, 0), 0.25f, 1e-6f);
    EXPECT_NEAR (CrossfaderCurveGraph::curveDepth (0.25, 1.0, 0.0, 1), 0.75f, 1e-6f);
}

juce::MouseEvent dragBy (juce::Component& c, int dx, int dy)
{
    const juce::Point<float> down (100.0f, 50.0f);
    const auto at = down + juce::Point<float> ((float) dx, (float) dy);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false);
}

struct DragCase
{
    int dx, dy;
    float curve, offset;
};

class CurveDrag : public testing::TestWithParam<DragCase>
{
};

// Vertical travel of 20 pixels or more sets the curve (|dy| / 50, at most 6); horizontal travel
// always sets the offset (|dx| / 500, at most 1). Direction does not count.
TEST_P (CurveDrag, SetsCurveAndOffsetByDistance)
{
    CrossfadeParams params;
    CrossfaderCurveGraph graph (&params.position, &params.curve, &params.offset);
    graph.setSize (200, 100);

    graph.mouseDown (dragBy (graph, 0, 0));
    EXPECT_TRUE (params.curve.isGestureActive());
    EXPECT_TRUE (params.offset.isGestureActive());
    graph.mouseDrag (dragBy (graph, GetParam().dx, GetParam().dy));
    graph.mouseUp (dragBy (graph, GetParam().dx, GetParam().dy));
    EXPECT_FALSE (params.curve.isGestureActive());
    EXPECT_FALSE (params.offset.isGestureActive());

    EXPECT_NEAR (params.curve.getCurrentValue(), GetParam().curve, 1e-4f);
    EXPECT_NEAR (params.offset.getCurrentValue(), GetParam().offset, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Drags, CurveDrag,
                          testing::Values (DragCase{ 0, 19, 4.5f, 0.0f }, DragCase{ 0, 400, 6.0f, 0.0f },
                                           DragCase{ 0, -100, 2.0f, 0.0f }, DragCase{ 250, 0, 4.5f, 0.5f },
                                           DragCase{ -800, 30, 0.6f, 1.0f }));

juce::Image render (CrossfaderCurveGraph& graph)
{
    juce::Image out (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    juce::Graphics g (out);
    g.fillAll (juce::Colours::black);
    graph.paint (g);
    return out;
}

float hueDistance (float a, float b)
{
    const float d = std::abs (a - b);
    return juce::jmin (d, 1.0f - d);
}

// The column where the white band shows most (the curves are saturated colours, the band white).
int whitestColumn (const juce::Image& image, int y)
{
    int best = 0;
    int whiteness = -1;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto c = image.getPixelAt (x, y);
        if (const int w = juce::jmin (c.getRed(), c.getGreen(), c.getBlue()); w > whiteness)
        {
            whiteness = w;
            best = x;
        }
    }
    return best;
}

class CurveOrientation : public testing::TestWithParam<bool>
{
};

// Inverted, the colours swap and the band moves to 1 - t; the curves stay where they are.
TEST_P (CurveOrientation, PicksColoursAndBandPosition)
{
    const bool inverted = GetParam();
    CrossfadeParams params;
    params.curve.setPlainValue (1.0f);
    params.offset.setPlainValue (0.0f);
    params.position.setPlainValue (0.2f);
    // Inverted afterwards, so that the crossfader stands at 0.2 either way.
    params.position.setInverted (inverted);
    ASSERT_FLOAT_EQ (params.position.getCurrentValue(), 0.2f);
    CrossfaderCurveGraph graph (&params.position, &params.curve, &params.offset);
    graph.setColour (10005, juce::Colour (0xffd4a020));
    graph.setSize (400, 100);

    const auto a = graph.findColour (10005).withRotatedHue (0.3f).withMultipliedSaturation (1.7f);
    const auto b = graph.findColour (10005).withRotatedHue (-0.3f).withMultipliedSaturation (1.7f);
    EXPECT_EQ (graph.getLeftColour(), inverted ? b : a);
    EXPECT_EQ (graph.getRightColour(), inverted ? a : b);

    const auto image = render (graph);
    // Low on the left edge only the left curve's fill lies, low on the right edge only the right's;
    // the band is far from both.
    const auto leftFill = image.getPixelAt (5, 90);
    EXPECT_LT (hueDistance (leftFill.getHue(), graph.getLeftColour().getHue()), 0.03f);
    const auto rightFill = image.getPixelAt (395, 90);
    EXPECT_LT (hueDistance (rightFill.getHue(), graph.getRightColour().getHue()), 0.03f);

    EXPECT_NEAR (whitestColumn (image, 50), (inverted ? 0.8 : 0.2) * 400, 3);
}

INSTANTIATE_TEST_SUITE_P (Orientations, CurveOrientation, testing::Bool());

TEST (CrossfaderCurveGraph, TheProcessorsParametersMayGoFirst)
{
    auto params = std::make_unique<CrossfadeParams>();
    CrossfaderCurveGraph graph (&params->position, &params->curve, &params->offset);
    graph.setSize (200, 100);
    params->curve.setPlainValue (2.0f); // a change message on its way
    params.reset();
    parvane::test::runUntil ([] { return false; }, 50);
    graph.mouseDown (dragBy (graph, 0, 0));
    graph.mouseDrag (dragBy (graph, 40, 40));
    graph.mouseUp (dragBy (graph, 40, 40));
    render (graph);
}
} // namespace
