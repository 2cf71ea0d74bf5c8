#include "modulation_ui/WaveGeneratorGraph.h"

#include "parameters/MidiParam.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::runUntil;

std::shared_ptr<WaveGenerator> renderedSine()
{
    auto generator = std::make_shared<WaveGenerator>();
    generator->setWaveType (0);
    generator->rerender();
    runUntil ([&] { return generator->getInstalledCount() > 0 && !generator->isRenderPending(); });
    return generator;
}

class WaveDisplay : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (WaveDisplay, FilledCurveFitsTheRangeIntoTheMargins)
{
    juce::Component area;
    area.setSize (200, 100);
    juce::Path path;
    path.startNewSubPath (0.0f, -0.5f);
    path.lineTo (99.0f, 0.5f);
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);
    const auto t = drawFilledCurve (g, area, path, { -1.2f, 1.2f }, 0.0f, 4.0f);

    // yRange lands on the top and bottom margins (2m and h - 2m), x spans m..w-m.
    float x = 0.0f, top = -1.2f, bottom = 1.2f, zero = 0.0f, right = 99.0f;
    t.transformPoint (x, top);
    float x2 = 0.0f;
    t.transformPoint (x2, bottom);
    float x3 = 0.0f;
    t.transformPoint (x3, zero);
    float y4 = 0.0f;
    t.transformPoint (right, y4);
    EXPECT_NEAR (top, 8.0f, 0.01f);
    EXPECT_NEAR (bottom, 92.0f, 0.01f);
    EXPECT_NEAR (zero, 50.0f, 0.01f);
    EXPECT_NEAR (x, 4.0f, 0.01f);
    EXPECT_NEAR (right, 196.0f, 0.01f);
}

TEST_F (WaveDisplay, FilledCurveDrawsNothingWhenNarrowOrFlatInX)
{
    juce::Component area;
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    for (auto c : { std::make_pair (19, 10.0f), std::make_pair (200, 0.0f) })
    {
        area.setSize (c.first, 100);
        juce::Path path;
        path.startNewSubPath (0.0f, 0.0f);
        path.lineTo (c.second, 1.0f);
        juce::Graphics g (image);
        EXPECT_TRUE (drawFilledCurve (g, area, path, { -1.2f, 1.2f }, 0.0f, 4.0f).isIdentity());
    }
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (WaveDisplay, OnePointPerPixelAndTinyResizesIgnored)
{
    WaveGeneratorGraph graph (renderedSine());
    graph.setSize (120, 60);
    EXPECT_EQ (graph.getPointCount(), 120);
    // The icon box may keep its height below the 17 px it is given.
    EXPECT_EQ (graph.selector.getBounds().withHeight (17), juce::Rectangle<int> (88, 2, 30, 17));
    graph.setSize (10, 60);
    EXPECT_EQ (graph.getPointCount(), 120);
}

struct WaveCase
{
    float step;       // radians per sample
    float amp;        // Y handle, normalised
    float expectSpan; // of the path's values
};

class WaveDisplayShape : public testing::TestWithParam<WaveCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// A step of 0 reads one phase everywhere; a Y value of 0 flattens the wave to the zero line; a
// full window (100 samples a pixel covering a whole cycle) spans the wave's full height.
TEST_P (WaveDisplayShape, FollowsStepAndAmplitude)
{
    const auto c = GetParam();
    auto generator = renderedSine();
    generator->phaseIncrement = c.step;
    generator->displayPhase = 1.0f;
    MidiParam x ("x", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam y ("y", juce::NormalisableRange<float> (0.0f, 1.0f));
    y.setNormalisedValue (c.amp, false, 0.0);
    WaveGeneratorGraph graph (generator);
    graph.setHandleParameters (&x, &y);
    graph.setSize (200, 80);
    const auto path = graph.buildWavePath();
    const auto bounds = path.getBounds();
    EXPECT_NEAR (bounds.getHeight(), c.expectSpan, 0.02f);
    EXPECT_NEAR (bounds.getWidth(), 199.0f, 1e-3f);
    if (c.amp == 0.0f)
        EXPECT_NEAR (bounds.getY(), 0.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (Cases, WaveDisplayShape,
                          testing::Values (WaveCase{ 0.0f, 1.0f, 0.0f }, WaveCase{ 0.001f, 0.0f, 0.0f },
                                           WaveCase{ juce::MathConstants<float>::twoPi / 19900.0f, 1.0f, 2.0f },
                                           WaveCase{ juce::MathConstants<float>::twoPi / 19900.0f, 0.5f, 1.0f }));

TEST_F (WaveDisplay, SelectorAndGeneratorFollowEachOther)
{
    auto generator = renderedSine();
    WaveGeneratorGraph graph (generator);
    graph.setSize (200, 80);
    const int before = generator->getInstalledCount();

    // Picking the shape it already has sends nothing to the generator.
    graph.changeListenerCallback (&graph.selector);
    EXPECT_FALSE (generator->isRenderPending());
    EXPECT_EQ (generator->getInstalledCount(), before);

    // A user's pick reaches the generator.
    graph.selector.setSelectedIndex (3);
    EXPECT_TRUE (runUntil ([&] { return generator->getWaveType() == 3; }));

    // A change made elsewhere reaches the selector once the generator announces it.
    generator->setWaveType (4);
    EXPECT_TRUE (runUntil ([&] { return graph.selector.getSelectedIndex() == 4; }));
}
} // namespace
