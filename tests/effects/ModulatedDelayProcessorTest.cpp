#include "effects/ChorusProcessor.h"
#include "effects/VibratoProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr int block = 512;

// Feeds a ramp x[k] = k through the effect (both channels) and returns, per channel, the delay in
// samples of its swept copy at every sample: a linear interpolation of a ramp is exact, so the copy
// read d samples late is k - d. dryGain and wetGain undo the effect's own mix.
std::vector<std::vector<double>> sweptDelays (ModulatedDelayProcessor& e, int n, double dryGain, double wetGain)
{
    std::vector<std::vector<double>> delays (2);
    juce::MidiBuffer midi;
    for (int start = 0; start < n; start += block)
    {
        const int m = std::min (block, n - start);
        juce::AudioBuffer<float> b (2, m);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
                b.setSample (c, i, (float) (start + i));
        e.processInternal (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
            {
                const double k = start + i;
                delays[(size_t) c].push_back (k - (b.getSample (c, i) - dryGain * k) / wetGain);
            }
    }
    return delays;
}

// Rate in Hz of a swing around its centre, from the upward crossings of the centre.
double rateOf (const std::vector<double>& x, size_t from, double centre, double sampleRate)
{
    long first = -1, last = -1, count = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < centre && x[i] >= centre)
        {
            count += first >= 0 ? 1 : 0;
            first = first < 0 ? (long) i : first;
            last = (long) i;
        }
    return count > 0 ? count * sampleRate / (double) (last - first) : 0.0;
}

TEST (VibratoProcessor, ParametersMatchTheDesign)
{
    VibratoProcessor v;
    const float quarterBar = ParameterValueObject::quantiseBeat (5, 0.25f);
    parvane::test::expectParameterTable (v, { { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
                                              { "Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f, 0.5f },
                                              { "Depth", "Depth", "%", 0.0f, 100.0f, 50.0f, 0.5f },
                                              { "Freq", "Freq", "meas", 1.0f / 64.0f, 2.0f, quarterBar, 0.5f },
                                              { "Skew", "Warp", "%", -100.0f, 100.0f, 0.0f, 0.5f } });
    EXPECT_NEAR (v.freqParam->getFullRange().convertFrom0to1 (0.5f), 0.25f, 1.0e-5f);
    EXPECT_FALSE (v.lfo.generator->stereo.load());
    EXPECT_EQ (v.lfo.ampParam->getCurrentValue(), 1.0f);
    EXPECT_EQ (v.typeId, vibratoEffectType);
}

TEST (ChorusProcessor, ParametersMatchTheDesign)
{
    ChorusProcessor c;
    const float quarterBar = ParameterValueObject::quantiseBeat (5, 0.25f);
    juce::NormalisableRange<float> bars (0.125f, 2.0f);
    bars.setSkewForCentre (0.5f);
    parvane::test::expectParameterTable (
        c, { { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
             { "Freq", "Freq", "meas", 0.125f, 2.0f, quarterBar, bars.convertTo0to1 (0.25f) },
             { "Delay", "Delay", "ms", 10.0f, 40.0f, 25.0f, 0.5f },
             { "Depth", "Depth", "%", 0.0f, 100.0f, 50.0f, 0.5f },
             { "Stereo", "Stereo", "", 0.0f, 1.0f, 0.0f, 0.0f } });
    EXPECT_NEAR (c.freqParam->getFullRange().convertFrom0to1 (0.5f), 0.5f, 1.0e-5f);
    EXPECT_TRUE (c.lfo.generator->stereo.load());
    EXPECT_EQ (c.typeId, chorusEffectType);
}

struct StandingCase
{
    double rate;
    float delayMs, depthPercent, phaseDegrees;
    double expectedDelay; // 1 + d (1 - sin (phase)), d = Delay x Depth in samples
};

class VibratoStanding : public testing::TestWithParam<StandingCase>
{
};

// With the LFO standing (no shared sample rate yet) at a chosen phase, the copy is the input
// exactly 1 + d (1 - sin (phase)) samples late: one sample at zero depth, up to 1 + 2 d.
TEST_P (VibratoStanding, CopyTrailsByTheSweptDelay)
{
    const auto& c = GetParam();
    ScopedSharedRate noRate (0.0, block);
    VibratoProcessor v;
    ASSERT_TRUE (parvane::test::waitForTables (*v.lfo.generator));
    setPlain (*v.delayParam, c.delayMs);
    setPlain (*v.depthParam, c.depthPercent);
    setPlain (*v.lfo.phaseParam, c.phaseDegrees);
    v.prepareToPlay (c.rate, block);

    const auto delays = sweptDelays (v, 12 * block, 0.0, 1.0);
    for (size_t i = 10 * block; i < delays[0].size(); i += 97)
    {
        EXPECT_NEAR (delays[0][i], c.expectedDelay, 0.05) << i;
        EXPECT_NEAR (delays[1][i], c.expectedDelay, 0.05) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, VibratoStanding,
                          testing::Values (StandingCase{ 44100.0, 25.0f, 0.0f, 0.0f, 1.0 },
                                           StandingCase{ 48000.0, 40.0f, 100.0f, -90.0f, 3841.0 },
                                           StandingCase{ 48000.0, 40.0f, 100.0f, 90.0f, 1.0 },
                                           StandingCase{ 44100.0, 25.0f, 50.0f, 0.0f, 552.25 },
                                           StandingCase{ 44100.0, 10.0f, 30.0f, 30.0f, 67.15 }));

struct RateCase
{
    float bpm;
    float bars;
    double expectedHz;
};

class VibratoSweep : public testing::TestWithParam<RateCase>
{
};

// Running, the delay swings between 1 and 1 + 2 d samples at the LFO's tempo-synced rate (a
// quarter bar at 120 bpm in 4/4 is 2 Hz), read from the copy of a ramp.
TEST_P (VibratoSweep, DelaySwingsAtTheLfoRateAndDepth)
{
    constexpr double rate = 44100.0;
    ScopedSharedRate sharedRate (rate, block);
    const auto sharedData = MySharedData::getInstance(); // keeps the transport alive
    sharedData->playHead.setBpm (GetParam().bpm);
    VibratoProcessor v;
    ASSERT_TRUE (parvane::test::waitForTables (*v.lfo.generator));
    setPlain (*v.delayParam, 10.0f);
    setPlain (*v.depthParam, 100.0f);
    setPlain (*v.freqParam, GetParam().bars);
    v.prepareToPlay (rate, block);
    const auto delays = sweptDelays (v, (int) (4 * rate), 0.0, 1.0);
    sharedData->playHead.setBpm (120.0f);

    const double d = 441.0;
    const auto settled = delays[0].begin() + (long) (rate / 2);
    EXPECT_NEAR (*std::min_element (settled, delays[0].end()), 1.0, 0.1);
    EXPECT_NEAR (*std::max_element (settled, delays[0].end()), 1.0 + 2.0 * d, 0.1);
    EXPECT_NEAR (rateOf (delays[0], (size_t) (rate / 2), 1.0 + d, rate), GetParam().expectedHz,
                 0.005 * GetParam().expectedHz);
    EXPECT_EQ (delays[0], delays[1]);
}

INSTANTIATE_TEST_SUITE_P (Tempi, VibratoSweep,
                          testing::Values (RateCase{ 120.0f, 0.25f, 2.0 }, RateCase{ 60.0f, 0.25f, 1.0 },
                                           RateCase{ 120.0f, 0.5f, 1.0 }));

// At depth 0 the chorus is the input at 0.7 plus the input one sample late at 0.7.
TEST (ChorusProcessor, DepthZeroIsDryPlusTheInputOneSampleLate)
{
    constexpr double rate = 48000.0;
    ScopedSharedRate sharedRate (rate, block);
    ChorusProcessor c;
    ASSERT_TRUE (parvane::test::waitForTables (*c.lfo.generator));
    setPlain (*c.depthParam, 0.0f);
    c.prepareToPlay (rate, block);

    juce::Random random (5);
    juce::MidiBuffer midi;
    float previous[2] = { 0.0f, 0.0f };
    for (int round = 0; round < 8; ++round)
    {
        juce::AudioBuffer<float> in (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                in.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> out (in);
        c.processInternal (out, midi);
        // The first blocks carry the grain buffer's start-up glide.
        for (int ch = 0; ch < 2 && round >= 4; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float late = i > 0 ? in.getSample (ch, i - 1) : previous[ch];
                ASSERT_NEAR (out.getSample (ch, i), 0.7f * in.getSample (ch, i) + 0.7f * late, 1.0e-5f)
                    << round << " " << ch << " " << i;
            }
        for (int ch = 0; ch < 2; ++ch)
            previous[ch] = in.getSample (ch, block - 1);
    }
}

// Delay 40 ms at 48 kHz, depth 50 %: the LFO's amplitude is 0.5 and d = 960, so the delay swings
// between 1 + 480 and 1 + 1440 samples at the LFO's rate.
TEST (ChorusProcessor, DelaySwingsWithTheDepthAndStereoShiftsTheRightChannel)
{
    constexpr double rate = 48000.0;
    ScopedSharedRate sharedRate (rate, block);
    ChorusProcessor c;
    ASSERT_TRUE (parvane::test::waitForTables (*c.lfo.generator));
    setPlain (*c.delayParam, 40.0f);
    setPlain (*c.freqParam, 0.5f); // 1 Hz at 120 bpm in 4/4
    c.prepareToPlay (rate, block);
    auto delays = sweptDelays (c, (int) (3 * rate), ChorusProcessor::dryGain, ChorusProcessor::wetGain);

    const auto settled = delays[0].begin() + (long) (rate / 2);
    EXPECT_NEAR (*std::min_element (settled, delays[0].end()), 481.0, 0.2);
    EXPECT_NEAR (*std::max_element (settled, delays[0].end()), 1441.0, 0.2);
    EXPECT_NEAR (rateOf (delays[0], (size_t) (rate / 2), 961.0, rate), 1.0, 0.01);

    // With "Stereo" off one sweep drives both channels. The LFO's quadrature output (its panel's
    // wave) follows the parameter.
    EXPECT_EQ (delays[0], delays[1]);
    c.stereoParam->setNormalisedValue (1.0f, true, 0.0);
    EXPECT_TRUE (c.lfo.generator->stereo.load());

    // "Stereo" on: the right channel's delay swings over the same range a quarter of the LFO's cycle
    // ahead of the left one's (the first half second fills the right channel's line).
    delays = sweptDelays (c, (int) (3 * rate), ChorusProcessor::dryGain, ChorusProcessor::wetGain);
    const auto quarter = (size_t) (rate / 4);
    const auto from = (size_t) (rate / 2);
    EXPECT_NEAR (*std::min_element (delays[1].begin() + (long) from, delays[1].end()), 481.0, 0.2);
    EXPECT_NEAR (*std::max_element (delays[1].begin() + (long) from, delays[1].end()), 1441.0, 0.2);
    double apart = 0.0, worst = 0.0;
    for (size_t k = from; k + quarter < delays[0].size(); ++k)
    {
        apart = std::max (apart, std::abs (delays[1][k] - delays[0][k]));
        worst = std::max (worst, std::abs (delays[1][k] - delays[0][k + quarter]));
    }
    EXPECT_GT (apart, 400.0);
    EXPECT_LT (worst, 0.5);

    c.stereoParam->setNormalisedValue (0.0f, true, 0.0);
    EXPECT_FALSE (c.lfo.generator->stereo.load());
    delays = sweptDelays (c, (int) rate, ChorusProcessor::dryGain, ChorusProcessor::wetGain);
    EXPECT_TRUE (std::equal (delays[0].begin() + (long) from, delays[0].end(), delays[1].begin() + (long) from));
}
} // namespace
