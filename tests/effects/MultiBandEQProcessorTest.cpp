#include "effects/MultiBandEQProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "support/AllocationGuard.h"
#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;
constexpr float butterworthQ = 0.70710677f;

void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

// A fourth-order Linkwitz-Riley section: two cascaded Butterworth biquads.
Complex lr4 (int type, double frequencyHz, double cutoffHz, double rate)
{
    const auto b = MultiModeFilter::makeDesign (type, 2, (float) rate, (float) cutoffHz, butterworthQ, 1.0f).main;
    const Complex z1 = std::polar (1.0, -2.0 * pi * frequencyHz / rate);
    const Complex h = (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
    return h * h;
}

// The specified sum of the four weighted bands at a frequency (the parallel bands are not
// magnitude-flat; this is what the equaliser is meant to produce).
double analyticSumGain (const std::array<float, 4>& gainsDb, double f, double lo, double hi, double rate)
{
    const double mid = std::sqrt (lo * hi);
    const Complex bands[4] = { lr4 (1, f, lo, rate), lr4 (1, f, mid, rate) * lr4 (2, f, lo, rate),
                               lr4 (1, f, hi, rate) * lr4 (2, f, mid, rate), lr4 (2, f, hi, rate) };
    Complex sum = 0.0;
    for (int k = 0; k < 4; ++k)
        sum += std::pow (10.0, gainsDb[(size_t) k] / 20.0) * bands[k];
    return std::abs (sum);
}

juce::AudioBuffer<float> sine (int channels, int n, double frequencyHz, double rate, int offset = 0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, (float) std::sin (2.0 * pi * frequencyHz * (offset + i) / rate));
    return b;
}

TEST (MultiBandEQProcessor, TheEffectFactoryBuildsItOutsidePresetHandling)
{
    auto effect = createInternalEffect (multiBandEQEffectType);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getName(), "MultiBand EQ");
    EXPECT_FALSE (effect->presetsEnabled);
    ASSERT_EQ (effect->getParameters().size(), 7);
    EXPECT_EQ (effect->getParam (5)->getCurrentValue(), 200.0f);
    EXPECT_EQ (effect->getParam (6)->getCurrentValue(), 8000.0f);
}

struct SumCase
{
    const char* name;
    std::array<float, 4> gainsDb;
    double probeHz;
};

class MultiBandEQSum : public testing::TestWithParam<SumCase>
{
};

// Crossovers at their defaults (200 Hz, sqrt (200 x 8000) = 1264.9 Hz, 8000 Hz): the output's gain
// is the sum of the four Linkwitz-Riley bands weighted by their gains; -80 dB leaves a band at
// x0.0001, not silent.
TEST_P (MultiBandEQSum, OutputIsTheWeightedSumOfTheBands)
{
    const auto& c = GetParam();
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    MultiBandEQProcessor eq;
    for (int k = 0; k < 4; ++k)
        setPlain (*eq.gainParams[(size_t) k], c.gainsDb[(size_t) k]);
    eq.prepareToPlay (rate, block);

    const int settle = (int) (0.3 * rate), measure = (int) (0.2 * rate);
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int start = 0; start < settle + measure; start += block)
    {
        auto b = sine (2, block, c.probeHz, rate, start);
        eq.processInternal (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }

    const auto fit = fitSine (out.data() + settle, measure, c.probeHz / rate);
    EXPECT_NEAR (gainToDb (fit.amplitude), gainToDb (analyticSumGain (c.gainsDb, c.probeHz, 200.0, 8000.0, rate)),
                 0.02);
}

INSTANTIATE_TEST_SUITE_P (Cases, MultiBandEQSum,
                          testing::Values (SumCase{ "FlatAtLowSplit", { 0, 0, 0, 0 }, 200.0 },
                                           SumCase{ "FlatAtMiddleSplit", { 0, 0, 0, 0 }, 1264.9 },
                                           SumCase{ "FlatAtHighSplit", { 0, 0, 0, 0 }, 8000.0 },
                                           SumCase{ "LowDownEightyDb", { -80, 0, 0, 0 }, 60.0 },
                                           SumCase{ "AllDownEightyDb", { -80, -80, -80, -80 }, 100.0 },
                                           SumCase{ "MidBoosted", { 0, 6, 0, 0 }, 500.0 },
                                           SumCase{ "HiCut", { 0, 0, 0, -24 }, 14000.0 },
                                           SumCase{ "MidHiAtMiddleSplit", { -80, -80, 6, -80 }, 1264.9 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Right after the first preparation every band gain rises from 0 over 10 ms: the output is the
// settled equaliser's output times a linear ramp of 441 samples at 44.1 kHz.
TEST (MultiBandEQProcessor, FirstBlockFadesInOverTenMilliseconds)
{
    constexpr double rate = 44100.0;
    constexpr int block = 1024;
    juce::Random random (3);
    juce::AudioBuffer<float> input (2, block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            input.setSample (c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;

    MultiBandEQProcessor fresh;
    fresh.prepareToPlay (rate, block);
    auto faded = input;
    fresh.processInternal (faded, midi);

    // A second preparation jumps the gains to their targets (and restarts the filters), which
    // gives the same output without the fade.
    MultiBandEQProcessor settled;
    settled.prepareToPlay (rate, block);
    auto scratch = input;
    settled.processInternal (scratch, midi);
    settled.prepareToPlay (rate, block);
    auto reference = input;
    settled.processInternal (reference, midi);

    const int fadeSamples = 441;
    for (int i = 0; i < block; ++i)
    {
        const float ramp = i < fadeSamples ? (float) (i + 1) / (float) fadeSamples : 1.0f;
        ASSERT_NEAR (faded.getSample (0, i), ramp * reference.getSample (0, i), 1.0e-5f) << i;
        ASSERT_NEAR (faded.getSample (1, i), ramp * reference.getSample (1, i), 1.0e-5f) << i;
    }
}

// "Freq Lo" 200 -> 400 Hz glides over 50 ms, redesigning every block; the middle split follows as
// the geometric mean of the two crossovers.
TEST (MultiBandEQProcessor, CrossoverGlidesOverFiftyMilliseconds)
{
    constexpr double rate = 44100.0;
    constexpr int block = 441; // a fifth of the 2205-sample glide
    MultiBandEQProcessor eq;
    eq.prepareToPlay (rate, block);
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;

    setPlain (*eq.freqLoParam, 400.0f);
    for (int k = 1; k <= 6; ++k)
    {
        b.clear();
        eq.processInternal (b, midi);
        const float expectedLo = k >= 5 ? 400.0f : 200.0f + 200.0f * (float) k / 5.0f;
        EXPECT_NEAR (eq.getLowCrossoverHz(), expectedLo, 0.01f) << k;
        EXPECT_NEAR (eq.getHighCrossoverHz(), 8000.0f, 0.01f);

        const auto mid = std::sqrt (eq.getLowCrossoverHz() * eq.getHighCrossoverHz());
        const auto expected = MultiModeFilter::makeDesign (1, 2, (float) rate, mid, butterworthQ, 1.0f).main;
        const auto published = eq.bands[1].first.getPublishedDesign().main;
        EXPECT_NEAR (published.b0, expected.b0, 1.0e-7) << k;
        EXPECT_NEAR (published.a1, expected.a1, 1.0e-6) << k;
        const auto lowHighPass = eq.bands[1].second.getPublishedDesign().main;
        const auto expectedHighPass =
            MultiModeFilter::makeDesign (2, 2, (float) rate, eq.getLowCrossoverHz(), butterworthQ, 1.0f).main;
        EXPECT_NEAR (lowHighPass.b0, expectedHighPass.b0, 1.0e-6) << k;
    }
}

// A mono block is equalised on channel 0 exactly as either channel of a stereo block carrying the
// same signal; channels beyond the second are left as they are.
TEST (MultiBandEQProcessor, MonoIsEqualisedOnChannelZeroAndExtraChannelsAreLeftAlone)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    MultiBandEQProcessor mono, wide;
    for (auto* eq : { &mono, &wide })
    {
        setPlain (*eq->gainParams[1], -12.0f);
        eq->prepareToPlay (rate, block);
    }
    juce::MidiBuffer midi;
    juce::Random random (11);
    for (int k = 0; k < 4; ++k)
    {
        juce::AudioBuffer<float> one (1, block), three (3, block);
        for (int i = 0; i < block; ++i)
        {
            const float x = random.nextFloat() - 0.5f;
            one.setSample (0, i, x);
            three.setSample (0, i, x);
            three.setSample (1, i, x);
            three.setSample (2, i, 0.25f);
        }
        mono.processInternal (one, midi);
        wide.processInternal (three, midi);
        for (int i = 0; i < block; ++i)
        {
            ASSERT_EQ (one.getSample (0, i), three.getSample (0, i));
            ASSERT_EQ (three.getSample (1, i), three.getSample (0, i));
            ASSERT_EQ (three.getSample (2, i), 0.25f);
        }
    }
}

// Blocks longer than prepared are processed in prepared-size pieces: the same output as the host
// splitting them, and no allocation at any block size or with four channels.
TEST (MultiBandEQProcessor, AnyBlockSizeWithoutAllocation)
{
    constexpr double rate = 44100.0;
    constexpr int maxBlock = 256;
    MultiBandEQProcessor whole, split;
    for (auto* eq : { &whole, &split })
    {
        setPlain (*eq->gainParams[3], 3.0f);
        eq->prepareToPlay (rate, maxBlock);
        setPlain (*eq->freqHiParam, 5000.0f); // a crossover glide runs during the test
    }

    juce::Random random (5);
    const int longBlock = 3 * maxBlock + 19;
    juce::AudioBuffer<float> a (4, longBlock), b (4, longBlock);
    juce::MidiBuffer midi;
    for (int round = 0; round < 3; ++round)
    {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < longBlock; ++i)
                a.setSample (c, i, random.nextFloat() - 0.5f);
        b.makeCopyOf (a, true);

        parvane::test::AllocationGuard guard;
        whole.processInternal (a, midi);
        for (int start = 0; start < longBlock; start += maxBlock)
        {
            const int n = std::min (maxBlock, longBlock - start);
            juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 4, start, n);
            split.processInternal (view, midi);
        }
        EXPECT_EQ (guard.allocations(), 0u);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < longBlock; ++i)
                ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-6f) << c << " " << i;
    }

    // Through the frame, at sizes up to the prepared one.
    whole.prepareToPlay (rate, maxBlock);
    juce::AudioBuffer<float> buffer (4, maxBlock);
    buffer.clear();
    whole.processBlock (buffer, midi);
    parvane::test::AllocationGuard guard;
    for (const int n : { 1, 7, 255, 256, 100 })
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 4, 0, n);
        whole.processBlock (view, midi);
    }
    EXPECT_EQ (guard.allocations(), 0u);
}

// Crossovers set above Nyquist at the lowest rate stay stable.
TEST (MultiBandEQProcessor, CrossoversAboveNyquistStayStable)
{
    MultiBandEQProcessor eq;
    setPlain (*eq.freqLoParam, 15000.0f);
    setPlain (*eq.freqHiParam, 20000.0f);
    eq.prepareToPlay (22050.0, 256);
    juce::MidiBuffer midi;
    juce::Random random (9);
    float peak = 0.0f;
    for (int k = 0; k < 40; ++k)
    {
        juce::AudioBuffer<float> b (2, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                b.setSample (c, i, random.nextFloat() - 0.5f);
        eq.processInternal (b, midi);
        peak = std::max (peak, b.getMagnitude (0, 0, 256));
    }
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 10.0f);
}
} // namespace
