#include "effects/TremoloProcessor.h"

#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr double rate = 44100.0;
constexpr int block = 512;

// Channel 0 of n samples of DC 1 through the tremolo: its gain, sample by sample.
std::vector<float> gainOver (TremoloProcessor& t, int n)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += block)
    {
        juce::AudioBuffer<float> b (2, std::min (block, n - start));
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, b.getNumSamples());
        t.processInternal (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (b.getReadPointer (0), b.getNumSamples()),
                   juce::FloatVectorOperations::findMaximum (b.getReadPointer (1), b.getNumSamples()));
    }
    return out;
}

TEST (TremoloProcessor, ParametersMatchTheDesign)
{
    TremoloProcessor t;
    const float tenthOfABar = ParameterValueObject::quantiseBeat (5, 0.1f);
    parvane::test::expectParameterTable (t, { { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
                                              { "Depth", "Depth", "%", 0.0f, 100.0f, 8.0f, 0.9f },
                                              { "Freq", "Freq", "meas", 1.0f / 256.0f, 0.5f, tenthOfABar, 0.5f },
                                              { "Skew", "Warp", "%", -100.0f, 100.0f, 0.0f, 0.5f } });
    EXPECT_NEAR (t.freqParam->getFullRange().convertFrom0to1 (0.5f), 0.25f, 1.0e-5f);
    EXPECT_FALSE (t.lfo.generator->stereo.load());
}

struct GainCase
{
    float depthPercent;
    float phaseDegrees;
};

class TremoloGain : public testing::TestWithParam<GainCase>
{
};

// With the LFO standing (no shared sample rate yet) at a chosen phase, the gain on DC is
// 0.5 x (1 - D + D x sin (phase)): halved at depth 0, inverted below the axis above half depth.
TEST_P (TremoloGain, MatchesTheFormulaAtATableOfDepthsAndPhases)
{
    const auto& c = GetParam();
    ScopedSharedRate noRate (0.0, block);
    TremoloProcessor t;
    ASSERT_TRUE (parvane::test::waitForTables (*t.lfo.generator));
    setPlain (*t.depthParam, c.depthPercent);
    setPlain (*t.lfo.phaseParam, c.phaseDegrees);
    t.prepareToPlay (rate, block);

    const double d = c.depthPercent / 100.0;
    const double expected = 0.5 * (1.0 - d + d * std::sin (c.phaseDegrees * juce::MathConstants<double>::pi / 180.0));
    const auto g = gainOver (t, 2 * block);
    EXPECT_NEAR (g.front(), expected, 1.0e-4);
    EXPECT_NEAR (g.back(), expected, 1.0e-4);
    if (c.depthPercent == 0.0f)
    {
        EXPECT_EQ (g.back(), 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, TremoloGain,
                          testing::Values (GainCase{ 0.0f, 0.0f }, GainCase{ 0.0f, -90.0f }, GainCase{ 25.0f, 30.0f },
                                           GainCase{ 50.0f, 90.0f }, GainCase{ 50.0f, -90.0f },
                                           GainCase{ 100.0f, 90.0f }, GainCase{ 100.0f, -90.0f },
                                           GainCase{ 100.0f, 0.0f }, GainCase{ 75.0f, -45.0f }));

struct TempoCase
{
    float bpm;
    double expectedHz;
};

class TremoloRate : public testing::TestWithParam<TempoCase>
{
};

// A quarter bar in 4/4: 2 Hz at 120 bpm, 1 Hz at 60 bpm, counted from the gain's zero crossings at
// full depth.
TEST_P (TremoloRate, QuarterBarFollowsTheTempo)
{
    ScopedSharedRate sharedRate (rate, block);
    const auto sharedData = MySharedData::getInstance(); // keeps the transport alive
    auto& transport = sharedData->playHead;
    transport.setBpm (GetParam().bpm);
    TremoloProcessor t;
    ASSERT_TRUE (parvane::test::waitForTables (*t.lfo.generator));
    setPlain (*t.freqParam, 0.25f);
    setPlain (*t.depthParam, 100.0f);
    t.prepareToPlay (rate, block);
    const auto g = gainOver (t, (int) (6 * rate));
    transport.setBpm (120.0f);

    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < g.size(); ++i)
        if (g[i - 1] < 0.0f && g[i] >= 0.0f)
        {
            count += first >= 0 ? 1 : 0;
            first = first < 0 ? (int) i : first;
            last = (int) i;
        }
    ASSERT_GT (count, 0);
    EXPECT_NEAR (count * rate / (last - first), GetParam().expectedHz, 0.002 * GetParam().expectedHz);
}

INSTANTIATE_TEST_SUITE_P (Tempi, TremoloRate, testing::Values (TempoCase{ 120.0f, 2.0 }, TempoCase{ 60.0f, 1.0 }));

// Depth 0 -> 100 %: the swing and the offset glide together over 50 ms, so the gain moves from
// 0.5 to its new value without a step (at the wave's trough, 0.5 -> -0.5 in a straight line).
TEST (TremoloProcessor, DepthChangeGlidesWithoutAStep)
{
    ScopedSharedRate noRate (0.0, block);
    TremoloProcessor t;
    ASSERT_TRUE (parvane::test::waitForTables (*t.lfo.generator));
    setPlain (*t.depthParam, 0.0f);
    setPlain (*t.lfo.phaseParam, -90.0f);
    t.prepareToPlay (rate, block);
    gainOver (t, block);
    setPlain (*t.depthParam, 100.0f);
    const auto g = gainOver (t, 3000);
    for (const int i : { 0, 500, 1102, 2000, 2204, 2999 })
        EXPECT_NEAR (g[(size_t) i], 0.5 - std::min (1.0, (i + 1) / 2205.0), 1.0e-3) << i;
}
} // namespace
