#include "effects/BitCrusherProcessor.h"

#include "modulation/WaveGenMod.h"

#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

// A crusher that adds no noise, keeps 24 bits, does not hold and is all wet, so single stages can
// be looked at.
void makeClean (BitCrusherProcessor& p)
{
    setPlain (*p.noiseParam, -100.0f);
    setPlain (*p.bitsParam, 24.0f);
    setPlain (*p.rateParam, 1.0f);
    setPlain (*p.spreadParam, 100.0f);
    setPlain (*p.getParam (1), 100.0f);
}

// The crusher's own processing of two channels, in blocks of the given size.
std::vector<std::vector<float>> run (BitCrusherProcessor& p, const std::vector<std::vector<float>>& input, int block)
{
    const int length = (int) input[0].size();
    std::vector<std::vector<float>> output (2, std::vector<float> ((size_t) length));
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        juce::AudioBuffer<float> b (2, n);
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, input[(size_t) c].data() + start, n);
        p.processInternal (b, midi);
        for (int c = 0; c < 2; ++c)
            std::copy (b.getReadPointer (c), b.getReadPointer (c) + n, output[(size_t) c].begin() + start);
    }
    return output;
}
} // namespace

struct CrusherRow
{
    int index;
    const char* name;
    const char* units;
    float start, end, value;
};

class BitCrusherParameters : public testing::TestWithParam<CrusherRow>
{
};

TEST_P (BitCrusherParameters, MatchTheTable)
{
    BitCrusherProcessor p;
    ASSERT_EQ (p.getNumParams(), 16);
    const auto& row = GetParam();
    auto* param = p.getParam (row.index);
    EXPECT_EQ (param->getName(), row.name);
    EXPECT_EQ (param->getValueObject()->getUnits(), row.units);
    EXPECT_EQ (param->getFullRange().start, row.start);
    EXPECT_EQ (param->getFullRange().end, row.end);
    EXPECT_NEAR (param->getCurrentValue(), row.value, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Rows, BitCrusherParameters,
                          testing::Values (CrusherRow{ 2, "Noise", "dB", -100.0f, 0.0f, -60.0f },
                                           CrusherRow{ 3, "Bits", "", 2.0f, 32.0f, 16.0f },
                                           CrusherRow{ 4, "Rate Redux", "", 1.0f, 200.0f, 1.0f },
                                           CrusherRow{ 5, "Noise Mode", "", 0.0f, 1.0f, 1.0f },
                                           CrusherRow{ 6, "Spread", "%", 0.0f, 200.0f, 150.0f },
                                           CrusherRow{ 9, "Filter Freq", "Hz", 20.0f, 20000.0f, 8000.1f }));

TEST (BitCrusherProcessor, MixDefaultsToHalfAndTheFilterHandlesShareTheFiltersValues)
{
    BitCrusherProcessor p;
    EXPECT_NEAR (p.getParam (1)->getDefaultValue(), 0.5f, 1.0e-6f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p.getParam (7 + i)->getValueObject(), p.filter.getParam (i)->getValueObject()) << i;
}

// The crusher's own LFO on the filter's cut-off (handle 9), or null.
static WaveGenMod* sweepOf (BitCrusherProcessor& p)
{
    for (int i = 0; i < p.getNumModulators(); ++i)
        if (auto m = p.getModulator (i); m != nullptr && m->targetParameter.get() == p.getParam (9))
            return dynamic_cast<WaveGenMod*> (m.get());
    return nullptr;
}

// An embedded filter runs no modulators of its own, so the sweep is an LFO in the crusher's own
// list, at depth 0.5, with the "Filter LFO" handles 12..15 on its controls: in a slot it moves the
// cut-off, on a new crusher as after a load.
TEST (BitCrusherProcessor, ItsOwnLfoSweepsTheNoiseFilter)
{
    const parvane::test::ScopedSharedRate shared (rate, 256);
    for (const bool reloaded : { false, true })
    {
        BitCrusherProcessor p;
        if (reloaded)
        {
            const auto saved = parvane::test::stateOf (p);
            p.setStateInformation (saved.getData(), (int) saved.getSize());
            ASSERT_TRUE (parvane::test::finishLoading (p));
        }
        auto* lfo = sweepOf (p);
        ASSERT_NE (lfo, nullptr) << reloaded;
        EXPECT_TRUE (lfo->isTypeLocked());
        const int position = p.indexOfModulator (lfo);
        EXPECT_FLOAT_EQ (p.getParam (9)->getValueObject()->getModScalar (position), 0.5f) << reloaded;
        const MidiParam* controls[] = { lfo->freqParam, lfo->ampParam, lfo->skewParam, lfo->phaseParam };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (p.getParam (12 + i)->getValueObject(), controls[i]->getValueObject()) << i;

        p.hostedInSlot = true;
        p.prepareToPlay (rate, 256);
        p.getParam (13)->setNormalisedValue (1.0f, false, 0.0);
        // The LFO's wave is rendered on the generator's own thread.
        ASSERT_TRUE (parvane::test::runUntil ([&] { return lfo->generator->getInstalledCount() > 0; }));
        auto* cutOff = p.filter.freqParam->getValueObject();
        float moved = 0.0f;
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            block.clear();
            p.processBlock (block, midi);
            moved = std::max (moved, std::abs (cutOff->getBlockModulationOffset()));
        }
        EXPECT_GT (moved, 0.01f) << reloaded;
    }
}

struct QuantiseCase
{
    float bits, input, expected;
};

class BitCrusherQuantise : public testing::TestWithParam<QuantiseCase>
{
};

TEST_P (BitCrusherQuantise, TruncatesTowardsZeroToTheStep)
{
    const auto& c = GetParam();
    EXPECT_FLOAT_EQ (BitCrusherProcessor::quantise (c.input, c.bits), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, BitCrusherQuantise,
                          testing::Values (QuantiseCase{ 2.0f, 0.3f, 0.25f }, QuantiseCase{ 2.0f, -0.3f, -0.25f },
                                           QuantiseCase{ 2.0f, 0.2f, 0.0f }, QuantiseCase{ 3.0f, 0.99f, 0.875f },
                                           QuantiseCase{ 8.0f, -0.5f, -0.5f }));

// Bits 2 and hold 4 on a ramp: every sample lands on a multiple of 1/4, and the groups of four start
// at the block start. Everything comes out as late as the crusher reports.
TEST (BitCrusherProcessor, QuantisesAndHoldsGroupsAlignedToTheBlock)
{
    const parvane::test::ScopedSharedRate shared (rate, 64);
    BitCrusherProcessor p;
    p.prepareToPlay (rate, 64);
    makeClean (p);
    setPlain (*p.bitsParam, 2.0f);
    setPlain (*p.rateParam, 4.0f);
    const int latency = p.getLatencySamples();

    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) (latency + 32)));
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 2; ++c)
            input[(size_t) c][(size_t) i] = 0.05f + 0.06f * (float) i;
    const auto output = run (p, input, 16);
    for (int i = 0; i < 16; ++i)
    {
        const float held = BitCrusherProcessor::quantise (input[0][(size_t) (i - i % 4)], 2.0f);
        EXPECT_FLOAT_EQ (output[0][(size_t) (latency + i)], held) << i;
        EXPECT_FLOAT_EQ (output[1][(size_t) (latency + i)], held) << i;
    }
}

// (spread %, expected left, expected right) for left 0.8, right 0.2.
struct SpreadCase
{
    float spread, left, right;
};

class BitCrusherSpread : public testing::TestWithParam<SpreadCase>
{
};

TEST_P (BitCrusherSpread, NarrowsToMonoAndLeavesFullSpreadAlone)
{
    const auto& c = GetParam();
    const parvane::test::ScopedSharedRate shared (rate, 64);
    BitCrusherProcessor p;
    p.prepareToPlay (rate, 64);
    makeClean (p);
    setPlain (*p.spreadParam, c.spread);
    // A steady input, held until the crusher's latency has passed.
    const std::vector<std::vector<float>> input{ std::vector<float> (1280, 0.5f), std::vector<float> (1280, 0.25f) };
    const auto output = run (p, input, 64);
    EXPECT_NEAR (output[0].back(), c.left, 1.0e-6f);
    EXPECT_NEAR (output[1].back(), c.right, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Cases, BitCrusherSpread,
                          testing::Values (SpreadCase{ 100.0f, 0.5f, 0.25f }, SpreadCase{ 0.0f, 0.375f, 0.375f },
                                           SpreadCase{ 50.0f, 0.4375f, 0.3125f }));

// Above 100 % the widener takes the excess over 100 % ("Width" and its share of the output both at
// the excess). Its output arrives N samples late (N = 512 here), so the crushed signal is delayed by
// as much before the two are blended, and N is the latency the crusher reports. For a mono input
// the widener's left channel is the input itself, so the left output is the input N samples late,
// whole: a blend with the undelayed signal would cancel a sine at 1453.125 Hz (an odd multiple of
// 48000 / 1024) almost entirely. The right channel is decorrelated.
TEST (BitCrusherProcessor, SpreadAboveFullBlendsTheWidenerWithTheCrushedSignalInStep)
{
    constexpr int block = 256;
    const parvane::test::ScopedSharedRate shared (rate, block);
    BitCrusherProcessor p;
    p.prepareToPlay (rate, block);
    makeClean (p);
    setPlain (*p.spreadParam, 150.0f);
    const int n = p.widener.getFftSize();
    ASSERT_EQ (n, 512);
    EXPECT_EQ (p.getLatencySamples(), n);

    const int length = 60 * block;
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
    for (int i = 0; i < length; ++i)
        input[0][(size_t) i] = input[1][(size_t) i] =
            0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1453.125 * i / rate);
    const auto output = run (p, input, block);
    EXPECT_NEAR (p.widener.widthParam->getCurrentValue(), 0.5f, 1.0e-6f);

    double error = 0.0, difference = 0.0, inputPower = 0.0, outputPower = 0.0;
    for (int i = length / 2; i < length; ++i)
    {
        const float late = input[0][(size_t) (i - n)];
        error = std::max (error, (double) std::abs (output[0][(size_t) i] - late));
        difference = std::max (difference, (double) std::abs (output[0][(size_t) i] - output[1][(size_t) i]));
        inputPower += (double) late * late;
        outputPower += (double) output[0][(size_t) i] * output[0][(size_t) i];
    }
    EXPECT_LT (error, 1.0e-4);
    EXPECT_NEAR (10.0 * std::log10 (outputPower / inputPower), 0.0, 0.01); // dB
    EXPECT_GT (difference, 0.01);
}

// "Mix" blends the crushed signal with the dry one, both as late as the latency: at 50 % with two
// bits each output sample is half the input and half its crushed copy, N samples on.
TEST (BitCrusherProcessor, TheMixBlendsWithTheDrySignalInStep)
{
    constexpr int block = 128;
    const parvane::test::ScopedSharedRate shared (rate, block);
    BitCrusherProcessor p;
    p.prepareToPlay (rate, block);
    makeClean (p);
    setPlain (*p.bitsParam, 2.0f);
    setPlain (*p.getParam (1), 50.0f);
    const int latency = p.getLatencySamples();
    ASSERT_GT (latency, 0);

    juce::Random random (3);
    const int length = 20 * block;
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
    for (auto& channel : input)
        for (auto& x : channel)
            x = random.nextFloat() - 0.5f;
    const auto output = run (p, input, block);
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < length; ++i)
        {
            const float x = input[(size_t) c][(size_t) (i - latency)];
            ASSERT_NEAR (output[(size_t) c][(size_t) i], 0.5f * x + 0.5f * BitCrusherProcessor::quantise (x, 2.0f),
                         1.0e-6f)
                << c << " " << i;
        }
    EXPECT_TRUE (p.mixesItself);
}

TEST (BitCrusherProcessor, NoiseAtMinus100DecibelsAddsNothingAndLouderNoiseFollowsTheSignal)
{
    const parvane::test::ScopedSharedRate shared (rate, 256);
    BitCrusherProcessor p;
    p.prepareToPlay (rate, 256);
    makeClean (p);
    setPlain (*p.noiseModeParam, 0.0f);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    block.clear();
    p.processInternal (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);

    // Noise mode on: the noise is scaled by the crushed signal, so silence stays silent.
    setPlain (*p.noiseParam, 0.0f);
    setPlain (*p.noiseModeParam, 1.0f);
    for (int b = 0; b < 4; ++b)
    {
        block.clear();
        p.processInternal (block, midi);
    }
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);

    // Noise mode off: noise on silence, once the crusher's latency has passed.
    setPlain (*p.noiseModeParam, 0.0f);
    for (int b = 0; b < 4; ++b)
    {
        block.clear();
        p.processInternal (block, midi);
    }
    EXPECT_GT (block.getRMSLevel (0, 0, 256), 1.0e-3f);
}

// One value in ten of what the crusher outputs (as late as its latency) reaches the goniometer
// queues, on a grid that runs on across blocks.
TEST (BitCrusherProcessor, TheDisplayDecimationContinuesAcrossBlocks)
{
    const parvane::test::ScopedSharedRate shared (rate, 64);
    BitCrusherProcessor p;
    p.prepareToPlay (rate, 64);
    makeClean (p);
    const int latency = p.getLatencySamples();
    juce::MidiBuffer midi;
    int counter = 0;
    for (int round = 0; counter < latency + 300; ++round)
        for (const int n : { 7, 13, 30, 64 })
        {
            juce::AudioBuffer<float> block (2, n);
            for (int i = 0; i < n; ++i, ++counter)
                block.setSample (0, i, (float) counter / 1024.0f), block.setSample (1, i, 0.0f);
            p.processInternal (block, midi);
        }
    float values[200];
    const int count = p.displayQueues[0]->read (values, 200);
    ASSERT_EQ (count, (counter + 9) / 10);
    for (int k = 0; k < count; ++k)
        EXPECT_FLOAT_EQ (values[k], (float) std::max (0, 10 * k - latency) / 1024.0f) << k;
}

TEST (BitCrusherProcessor, TheFilterTravelsInTheChildFilter)
{
    const parvane::test::ScopedSharedRate shared (rate, 64);
    BitCrusherProcessor source;
    source.filter.setFilterType (MultiModeFilter::highPass);
    setPlain (*source.filter.freqParam, 1234.0f);
    juce::ValueTree tree ("BitCrusher");
    source.saveExtraState (tree);
    ASSERT_TRUE (tree.getChildWithName ("filter").isValid());

    BitCrusherProcessor target;
    target.loadExtraState (tree);
    ASSERT_TRUE (parvane::test::finishLoading (target.filter));
    EXPECT_EQ (target.filter.getFilterType(), MultiModeFilter::highPass);
    EXPECT_NEAR (target.filter.freqParam->getCurrentValue(), 1234.0f, 0.5f);
    // A load leaves "Bits" on the range it was built with.
    EXPECT_EQ (target.bitsParam->getFullRange().start, 2.0f);
    EXPECT_EQ (target.bitsParam->getFullRange().end, 32.0f);
}

// A depth above 24 bits comes back from a saved state as it was, at the same host position.
TEST (BitCrusherProcessor, BitsKeepTheirRangeAndValueThroughAStateRoundTrip)
{
    BitCrusherProcessor source;
    setPlain (*source.bitsParam, 28.0f);
    const float position = source.bitsParam->getNormalisedValue();
    const auto saved = parvane::test::stateOf (source);

    BitCrusherProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    EXPECT_EQ (target.bitsParam->getCurrentValue(), 28.0f);
    EXPECT_NEAR (target.bitsParam->getNormalisedValue(), position, 1.0e-6f);
    EXPECT_EQ (target.bitsParam->getFullRange().end, 32.0f);
}
