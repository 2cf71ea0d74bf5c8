/*
 * Compares the filter graph with the filter behind it: the vertical scale alone, the drawn curve
 * against gains measured on sines, and the handle, selectors and spectrum against the processor's
 * state. The path stores negated decibels, which responseTransform places in the view. Changes
 * made in the processor reach the selectors and the spectrum's visibility through
 * updateFromProcessor, so the tests call it before they look.
 */
#include "effect_ui/FilterGraph.h"

#include "base/SharedFolders.h"
#include "effects/AutoFilterProcessor.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;

// Goes through the parameter's own range, so a test can give plain values such as hertz where the
// parameter takes 0 to 1.
void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// Plays 0.4 s for the filter to settle and fits a sine to the next 0.2 s. At 48 kHz that is 19200
// + 9600 samples, or 60 blocks of 480. The input has amplitude 1, so the fitted amplitude is the
// gain itself. The processor is not reset between calls; the settling part keeps the previous tone
// out of the fit.
double measureDb (AutoFilterProcessor& p, double hz, double rate)
{
    const int block = 480, settle = (int) (0.4 * rate), measure = (int) (0.2 * rate);
    std::vector<float> out;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, block);
    for (int start = 0; start < settle + measure; start += block)
    {
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i,
                                  (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (start + i) / rate));
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return gainToDb (fitSine (out.data() + settle, measure, hz / rate).amplitude);
}

struct ViewCase
{
    const char* name;
    float highestDb, lowestDb; // the response's extremes (gain, not negated)
    float viewTopDb, viewBottomDb;
};

class FilterGraphView : public ::testing::TestWithParam<ViewCase>
{
};
} // namespace

// The vertical scale shows at least +-6 dB, grows up with a boost and down with a cut to -24 dB.
TEST_P (FilterGraphView, TheScaleFollowsTheResponse)
{
    const auto& c = GetParam();
    // The bounds are in path coordinates, with decibels negated: a peak of 12 dB has its top at y
    // = -12 and a height of 12.
    const juce::Rectangle<float> bounds (0.0f, -c.highestDb, 499.0f, c.highestDb - c.lowestDb);
    const auto t = FilterGraph::responseTransform (bounds, 208.0f, 108.0f);
    auto yOf = [&] (float db)
    {
        float x = 0.0f, y = -db;
        t.transformPoint (x, y);
        return y;
    };
    // A height of 108 leaves 4 pixels above and below a 100-pixel scale. For the 40 dB cut that
    // scale holds 30 dB, from 6 down to -24, so the lowest 16 dB of the response lie below it.
    EXPECT_NEAR (yOf (c.viewTopDb), 4.0f, 1e-3f) << c.name;
    EXPECT_NEAR (yOf (c.viewBottomDb), 104.0f, 1e-3f) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Responses, FilterGraphView,
                          ::testing::Values (ViewCase{ "flat", 0.0f, 0.0f, 6.0f, -6.0f },
                                             ViewCase{ "cut40", 0.0f, -40.0f, 6.0f, -24.0f },
                                             ViewCase{ "peak12", 12.0f, 0.0f, 12.0f, -6.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The drawn curve is the filter: at each probe frequency its height, read back through the
// graph's own scale, matches the gain measured on a sine through the running effect.
TEST (FilterGraph, TheCurveMatchesTheMeasuredResponse)
{
    constexpr double rate = 48000.0;
    const parvane::test::ScopedSharedRate shared (rate, 480);
    AutoFilterProcessor p;
    p.setFilterType (1);
    p.setOrder (2);
    p.prepareToPlay (rate, 480);
    setPlain (*p.freqParam, 1000.0f);
    setPlain (*p.resParam, 2.0f);
    measureDb (p, 1000.0, rate); // settles the glides

    FilterGraph graph (&p);
    graph.setSize (500, 200);
    graph.paintGraph();
    const auto& path = graph.getResponsePath();
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType != juce::Path::Iterator::closePath)
            points.push_back ({ it.x1, it.y1 });
    ASSERT_EQ ((int) points.size(), 500);

    for (double hz : { 200.0, 700.0, 1000.0, 1500.0, 4000.0 })
    {
        // Point i lies at display position (i + 1) / N.
        const float position = convertSpectrumNormalized_Mel (20.0f, 20000.0f, (float) hz);
        // Inverts position = (i + 1) / 500: a position of 0.5 gives point 249.
        const int i = juce::jlimit (0, 499, (int) std::lround (position * 500.0f) - 1);
        // The sine is measured at the frequency of the chosen point, not at the probe, so rounding
        // to a whole point adds no error to the 0.1 dB comparison.
        const double hzAtPoint = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (i + 1) / 500.0f);
        // The path holds -dB per point; the graph's scale then places it (checked separately).
        EXPECT_NEAR (-points[(size_t) i].y, measureDb (p, hzAtPoint, rate), 0.1) << hz;
    }
}

TEST (FilterGraph, DraggingMovesCutOffOnTheDisplayAxis)
{
    AutoFilterProcessor p;
    FilterGraph graph (&p);
    graph.setSize (400, 200);
    ASSERT_EQ (graph.getXParameter(), p.freqParam);
    ASSERT_EQ (graph.getYParameter(), p.resParam);

    graph.mouseDown (mouseAt (graph, 200.0f, 100.0f));
    // 800 Hz lies midway on the 20 Hz to 20 kHz display axis, hence pixel 200 of 400.
    EXPECT_NEAR (p.freqParam->getCurrentValue(), 800.0f, 1.0f);
    graph.mouseDrag (mouseAt (graph, 400.0f, 100.0f));
    EXPECT_NEAR (p.freqParam->getCurrentValue(), 20000.0f, 1.0f);
    graph.mouseUp (mouseAt (graph, 400.0f, 100.0f));
    // The grid's frequency axis agrees with the handle's.
    EXPECT_NEAR (graph.frequencyToX (800.0f), 200.0f, 0.5f);
    EXPECT_NEAR (graph.gainToY (0.0f), 100.0f, 1e-4f);
}

TEST (FilterGraph, SelectorsSetTypeAndOrderAndTheSpectrumFollowsTheSwitch)
{
    AutoFilterProcessor p;
    FilterGraph graph (&p);
    graph.adoptByOwner();
    EXPECT_TRUE (graph.typeSelector.isVisible());

    // Synchronous notification lets the listeners run before the call returns, so the order can be
    // read at once.
    graph.orderSelector.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (p.getOrder(), 4);
    // Indices count from 0 and filter types from 1: index 6 is type 7, and type 2 shows as index
    // 1.
    graph.typeSelector.setSelectedIndex (6);
    EXPECT_EQ (p.getFilterType(), 7);

    p.setFilterType (2);
    graph.updateFromProcessor();
    EXPECT_EQ (graph.typeSelector.getSelectedIndex(), 1);

    p.enabledMirror->setNormalisedValue (0.0f, false, 0.0);
    graph.updateFromProcessor();
    EXPECT_FALSE (graph.spectrum.isVisible());
    p.enabledMirror->setNormalisedValue (1.0f, false, 0.0);
    graph.updateFromProcessor();
    EXPECT_TRUE (graph.spectrum.isVisible());
}

// The filter's analyser works only for the graph's spectrum: nothing reaches it while no graph is
// open, the spectrum fills as soon as one is, and stops again when it closes.
TEST (FilterGraph, TheSpectrumIsFedWhileTheGraphIsOpen)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    AutoFilterProcessor p;
    p.prepareToPlay (44100.0, 512);
    const int n = p.analyser.getFFTSize();
    juce::MidiBuffer midi;
    // The phase restarts in each block, which is enough here: the test asks whether samples
    // arrive, not what frequency they show.
    const auto play = [&]
    {
        for (int start = 0; start < n; start += 512)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 44.1));
            p.processInternal (block, midi);
        }
    };
    play();
    EXPECT_EQ (p.analyser.getNumReady(), 0);

    {
        FilterGraph graph (&p);
        graph.setSize (400, 200);
        graph.spectrum.setVisible (true);
        play();
        EXPECT_TRUE (graph.spectrum.updateSpectrum());
    }

    // Samples may remain from the open graph, so the count is compared with itself rather than
    // with 0.
    const int left = p.analyser.getNumReady();
    play();
    EXPECT_EQ (p.analyser.getNumReady(), left);
}
