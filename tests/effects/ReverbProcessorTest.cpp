#include "effects/ReverbProcessor.h"

#include "effects/EffectTestSupport.h"
#include "hosting/InternalEffectFactory.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace parvane::test;

// The filter made the identity (a 0 dB peak) and the mix fully wet, so what comes out is the input
// plus half the room.
void makeFilterTransparent (ReverbProcessor& r)
{
    r.filter.setFilterType (MultiModeFilter::peak);
    setExact (*r.filter.gainParam, 0.0f);
    setExact (*r.mixParam, 100.0f);
    settle (r, r.getSampleRate(), r.getBlockSize());
}

std::vector<std::vector<float>> impulseInput (int length, float left = 1.0f, float right = 0.0f)
{
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
    input[0][0] = left;
    input[1][0] = right;
    return input;
}

// The processed share: (output - input) / 0.5.
std::vector<float> wetOf (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> wet (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        wet[i] = 2.0f * (out[i] - in[i]);
    return wet;
}

// Seconds for the backward-integrated energy (Schroeder) to fall from -20 to -50 dB, scaled to 60 dB.
double decayTimeSeconds (const std::vector<float>& x, double rate)
{
    std::vector<double> energy (x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > 0;)
        energy[i] = energy[i + 1] + (double) x[i] * x[i];
    auto crossing = [&] (double db)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (10.0 * std::log10 (energy[i] / energy[0]) < db)
                return (double) i / rate;
        return -1.0;
    };
    return 2.0 * (crossing (-50.0) - crossing (-20.0));
}

TEST (ReverbProcessor, ParametersMatchTheTable)
{
    ReverbProcessor r;
    ASSERT_EQ (r.getParameters().size(), 15);
    const ParameterRow rows[] = {
        { 0, "Mix", "Mix", 0.0f, 100.0f, 20.0f, "%" },     { 1, "PreDelay", "PreDelay", 0.0f, 200.0f, 50.0f, "ms" },
        { 2, "Size", "Size", 0.0f, 100.0f, 50.0f, "%" },   { 3, "Damping", "Damping", 0.0f, 100.0f, 50.0f, "%" },
        { 4, "Width", "Width", 0.0f, 100.0f, 50.0f, "%" }, { 5, "Freeze", "Freeze", 0.0f, 1.0f, 0.0f, nullptr },
    };
    for (const auto& row : rows)
        expectParameterMatches (r, row);
    EXPECT_NEAR (r.preDelayParam->getCurrentValue(), 50.0f, 1.0e-3f);

    // 6..14 share the filter's parameters 0..8, named after them, with four shown differently;
    // 11..14 are moved over to the reverb's own LFO.
    const char* shownAs[9] = { nullptr, nullptr, "Freq", "Q", nullptr, "LFO F", "LFO %", nullptr, nullptr };
    for (int i = 0; i < 9; ++i)
    {
        auto* own = r.getParam (6 + i);
        auto* filterParam = r.filter.getParam (i);
        EXPECT_EQ (own->getParameterID(), "Filter " + filterParam->getName (100)) << i;
        EXPECT_EQ (own->getName (100),
                   shownAs[i] != nullptr ? juce::String (shownAs[i]) : "Filter " + filterParam->getName (100))
            << i;
        if (i < 5)
        {
            EXPECT_EQ (own->getValueObject(), filterParam->getValueObject()) << i;
        }
        else
        {
            EXPECT_NE (own->getValueObject(), filterParam->getValueObject()) << i;
        }
    }
    ASSERT_GE (r.getNumModulators(), 1);
    EXPECT_EQ (r.getModulator (0)->getModType(), lfoModulator);
    EXPECT_TRUE (r.getModulator (0)->isTypeLocked());
    EXPECT_FLOAT_EQ (r.getParam (8)->getValueObject()->getModScalar (0), 0.5f);

    auto built = createInternalEffect (reverbEffectType);
    ASSERT_NE (built, nullptr);
    EXPECT_EQ (built->getName(), "Reverb");
}

struct DecayCase
{
    float sizePercent;
    double rate;
};

class ReverbDecay : public testing::TestWithParam<DecayCase>
{
};

// Without damping every comb of the room recirculates with g = 0.7 + 0.28 x size; the late tail
// follows the longest comb (1617 samples at 44.1 kHz, scaled with the rate), which loses
// 20 log10 g dB per pass: T60 = 60 / (-20 log10 g) x 1617 / 44100 s at every rate.
TEST_P (ReverbDecay, TailDecaysAsTheRoomSizeSays)
{
    const auto& c = GetParam();
    ReverbProcessor r;
    r.prepareToPlay (c.rate, 512);
    makeFilterTransparent (r);
    setExact (*r.preDelayParam, 0.0f);
    setExact (*r.sizeParam, c.sizePercent);
    setExact (*r.dampingParam, 0.0f);

    const double g = 0.7 + 0.28 * c.sizePercent / 100.0;
    const double expected = 60.0 / (-20.0 * std::log10 (g)) * 1617.0 / 44100.0;
    const int length = (int) (c.rate * (3.0 * expected + 0.5));
    const auto input = impulseInput (length);
    const auto out = runThrough (r, input, 512);
    const double measured = decayTimeSeconds (wetOf (out[0], input[0]), c.rate);
    EXPECT_NEAR (measured, expected, 0.1 * expected) << "size " << c.sizePercent;
}

INSTANTIATE_TEST_SUITE_P (Sizes, ReverbDecay,
                          testing::Values (DecayCase{ 20.0f, 44100.0 }, DecayCase{ 50.0f, 44100.0 },
                                           DecayCase{ 80.0f, 44100.0 }, DecayCase{ 50.0f, 96000.0 }));

// The pre-delay moves the processed signal by PreDelay x rate / 1000 samples and nothing else.
TEST (ReverbProcessor, PreDelayShiftsTheProcessedSignal)
{
    constexpr double rate = 44100.0;
    constexpr int shift = 8820; // 200 ms
    std::vector<std::vector<float>> wet[2];
    const auto input = impulseInput (3 * shift);
    for (int k = 0; k < 2; ++k)
    {
        ReverbProcessor r;
        r.prepareToPlay (rate, 441);
        makeFilterTransparent (r);
        setExact (*r.preDelayParam, k == 0 ? 0.0f : 200.0f);
        const auto out = runThrough (r, input, 441);
        wet[k] = { wetOf (out[0], input[0]), wetOf (out[1], input[1]) };
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < shift; ++i)
            ASSERT_EQ (wet[1][(size_t) ch][(size_t) i], 0.0f) << i;
        float peak = 0.0f;
        for (int i = 0; i < 2 * shift; ++i)
        {
            peak = std::max (peak, std::abs (wet[0][(size_t) ch][(size_t) i]));
            ASSERT_NEAR (wet[1][(size_t) ch][(size_t) (i + shift)], wet[0][(size_t) ch][(size_t) i], 1.0e-6f) << i;
        }
        EXPECT_GT (peak, 0.01f);
    }
}

struct MixCase
{
    float mixPercent;
    double expectedWetShare; // of 0.5 x processed on top of the input
};

class ReverbMix : public testing::TestWithParam<MixCase>
{
};

// Mix 0 gives the input; Mix 100 gives input + 0.5 x processed. A reverb still switched to its
// initial engine levels would also add 0.8 of the dry signal through the engine.
TEST_P (ReverbMix, BlendsTheDrySignalAndTheRoom)
{
    const auto& c = GetParam();
    constexpr double rate = 44100.0;
    ReverbProcessor reference, r;
    for (auto* p : { &reference, &r })
    {
        p->prepareToPlay (rate, 512);
        makeFilterTransparent (*p);
        setExact (*p->preDelayParam, 0.0f);
    }
    setExact (*r.mixParam, c.mixPercent);
    const auto input = impulseInput (44100, 0.5f, 0.25f);
    const auto full = runThrough (reference, input, 512);
    const auto out = runThrough (r, input, 512);
    // The mix glides at the start; from then on the blend holds.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4096; i < 44100; i += 7)
        {
            const double processed = full[(size_t) ch][(size_t) i] - input[(size_t) ch][(size_t) i];
            ASSERT_NEAR (out[(size_t) ch][(size_t) i], input[(size_t) ch][(size_t) i] + c.expectedWetShare * processed,
                         1.0e-6)
                << i;
        }
    // No share of the input comes back through the engine at sample 0 beyond the room's own.
    EXPECT_NEAR (full[0][0], 0.5f, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Cases, ReverbMix, testing::Values (MixCase{ 0.0f, 0.0 }, MixCase{ 100.0f, 1.0 }));

// Freeze from 0.5 up holds the room: the tail keeps its level; at 0.4 it decays.
TEST (ReverbProcessor, FreezeHoldsTheTail)
{
    constexpr double rate = 44100.0;
    for (const float freeze : { 1.0f, 0.4f })
    {
        ReverbProcessor r;
        r.prepareToPlay (rate, 512);
        makeFilterTransparent (r);
        setExact (*r.preDelayParam, 0.0f);
        std::vector<std::vector<float>> input (2, std::vector<float> (3 * 44100));
        juce::Random random (3);
        for (int i = 0; i < 22050; ++i)
            input[0][(size_t) i] = input[1][(size_t) i] = random.nextFloat() - 0.5f;
        // Noise fills the room, then Freeze is set and the input stops.
        runThrough (r,
                    { std::vector<float> (input[0].begin(), input[0].begin() + 22050),
                      std::vector<float> (input[1].begin(), input[1].begin() + 22050) },
                    512);
        setExact (*r.freezeParam, freeze);
        auto tail = runThrough (r, { std::vector<float> (2 * 44100), std::vector<float> (2 * 44100) }, 512);
        auto rms = [&] (int from)
        {
            double sum = 0.0;
            for (int i = from; i < from + 4410; ++i)
                sum += (double) tail[0][(size_t) i] * tail[0][(size_t) i];
            return std::sqrt (sum / 4410.0);
        };
        const double drop = toDb (rms (2 * 44100 - 4410)) - toDb (rms (4410));
        if (freeze >= 0.5f)
        {
            EXPECT_NEAR (drop, 0.0, 1.0) << freeze;
        }
        else
        {
            EXPECT_LT (drop, -30.0) << freeze;
        }
    }
}

// Width 0 makes the room mono: both processed channels are the same.
TEST (ReverbProcessor, NoWidthGivesAMonoTail)
{
    ReverbProcessor r;
    r.prepareToPlay (44100.0, 512);
    makeFilterTransparent (r);
    setExact (*r.widthParam, 0.0f);
    const auto input = impulseInput (22050, 1.0f, 0.0f);
    const auto out = runThrough (r, input, 512);
    const auto left = wetOf (out[0], input[0]);
    const auto right = wetOf (out[1], input[1]);
    double energy = 0.0;
    for (size_t i = 1024; i < left.size(); ++i)
    {
        ASSERT_NEAR (left[i], right[i], 1.0e-6f) << i;
        energy += (double) left[i] * left[i];
    }
    EXPECT_GT (energy, 1.0e-3);
}

// Settings reach the engine at the start of the next block on the audio thread, never from the
// thread that changed the parameter.
TEST (ReverbProcessor, SettingsReachTheEngineAtTheNextBlock)
{
    ReverbProcessor r;
    r.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    r.processBlock (block, midi);
    EXPECT_FLOAT_EQ (r.getEngineParameters().roomSize, 0.5f);
    EXPECT_FLOAT_EQ (r.getEngineParameters().wetLevel, 1.0f);
    EXPECT_FLOAT_EQ (r.getEngineParameters().dryLevel, 0.0f);

    setExact (*r.sizeParam, 80.0f);
    EXPECT_FLOAT_EQ (r.getEngineParameters().roomSize, 0.5f);
    r.processBlock (block, midi);
    EXPECT_FLOAT_EQ (r.getEngineParameters().roomSize, 0.8f);
}

// Before any preparation the pre-delay ring is empty: the block is processed without it.
TEST (ReverbProcessor, ProcessingBeforePreparationIsSafe)
{
    ReverbProcessor r;
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    block.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    r.processInternal (block, midi);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 256)));
}

// The filter's whole state travels in the reverb's own tree.
TEST (ReverbProcessor, StateKeepsTheFilter)
{
    ReverbProcessor source;
    source.filter.setFilterType (MultiModeFilter::highShelf);
    juce::ValueTree saved ("Reverb");
    source.saveExtraState (saved);

    ReverbProcessor r;
    r.loadExtraState (saved);
    ASSERT_TRUE (runUntil ([&] { return !r.filter.isSessionLoadOutstanding(); }));
    EXPECT_EQ (r.filter.getFilterType(), MultiModeFilter::highShelf);
}
} // namespace
