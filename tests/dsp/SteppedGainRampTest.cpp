#include "dsp/SteppedGainRamp.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{
struct RampCase
{
    int numSamples;
    float startGain;
    float endGain;
};

class SteppedGainRampMatchesTheBuffer : public testing::TestWithParam<RampCase>
{
protected:
    // Two channels of noise with a few exact zeros of both signs, so that signed zeros have to come
    // out as the buffer's own ramps give them.
    static juce::AudioBuffer<float> noise (int numSamples, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < numSamples; ++k)
                buffer.setSample (c, k, k % 13 == 5 ? (k % 2 == 0 ? 0.0f : -0.0f) : random.nextFloat() * 2.0f - 1.0f);
        return buffer;
    }

    static void expectSameBits (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
    {
        for (int c = 0; c < expected.getNumChannels(); ++c)
            EXPECT_EQ (std::memcmp (expected.getReadPointer (c), actual.getReadPointer (c),
                                    sizeof (float) * (size_t) expected.getNumSamples()),
                       0)
                << "channel " << c;
    }
};

TEST_P (SteppedGainRampMatchesTheBuffer, WhenApplied)
{
    const auto ramp = GetParam();
    auto expected = noise (ramp.numSamples, 1);
    auto actual = noise (ramp.numSamples, 1);
    for (int c = 0; c < 2; ++c)
        expected.applyGainRamp (c, 0, ramp.numSamples, ramp.startGain, ramp.endGain);
    SteppedGainRamp::apply (actual.getArrayOfWritePointers(), 2, ramp.numSamples, ramp.startGain, ramp.endGain);
    expectSameBits (expected, actual);
}

TEST_P (SteppedGainRampMatchesTheBuffer, WhenAdded)
{
    const auto ramp = GetParam();
    const auto source = noise (ramp.numSamples, 2);
    auto expected = noise (ramp.numSamples, 3);
    auto actual = noise (ramp.numSamples, 3);
    for (int c = 0; c < 2; ++c)
        expected.addFromWithRamp (c, 0, source.getReadPointer (c), ramp.numSamples, ramp.startGain, ramp.endGain);
    SteppedGainRamp::add (actual.getArrayOfWritePointers(), source.getArrayOfReadPointers(), 2, ramp.numSamples,
                          ramp.startGain, ramp.endGain);
    expectSameBits (expected, actual);
}

// Lengths about the eight-sample vectors and the 64-sample pieces of gains, rising and falling
// ramps, through zero and ramps whose steps round differently from a straight line.
INSTANTIATE_TEST_SUITE_P (Table, SteppedGainRampMatchesTheBuffer,
                          testing::Values (RampCase{ 1, 0.25f, 0.75f }, RampCase{ 7, 1.0f, 0.0f },
                                           RampCase{ 8, 0.0f, 1.0f }, RampCase{ 9, 0.3f, 0.31f },
                                           RampCase{ 63, 1.0f, 0.1f }, RampCase{ 64, 0.7f, 0.2f },
                                           RampCase{ 65, 0.2f, 0.7f }, RampCase{ 333, 3.981f, 0.0001f },
                                           RampCase{ 512, 0.9999f, 1.0f }, RampCase{ 1000, -0.5f, 0.5f },
                                           RampCase{ 2048, 0.123456f, 0.654321f }));

struct MixCase
{
    int numSamples;
    float keepStart, keepEnd, addStart, addEnd;
};

class SteppedGainRampApplyAndAdd : public testing::TestWithParam<MixCase>
{
};

// Keeping the destination at its ramp or gain and adding the source at its ramp in one pass gives
// to the bit what the buffer's applyGainRamp and addFromWithRamp give one after the other: with the
// destination kept whole, cleared, scaled or ramped, and add ramps whose steps move the gain by
// whole units in the last place or not (through the top and the bottom of a binade, down from
// exactly 1, an increment exactly halfway between two units, steps rounding to no change, subnormal
// and huge gains), over lengths about the eight-sample passes.
TEST_P (SteppedGainRampApplyAndAdd, MatchesTheBuffersRampsOneAfterTheOther)
{
    const auto mix = GetParam();
    juce::Random random (mix.numSamples);
    juce::AudioBuffer<float> source (2, mix.numSamples), expected (2, mix.numSamples);
    for (auto* buffer : { &source, &expected })
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < mix.numSamples; ++k)
                buffer->setSample (c, k, k % 11 == 3 ? (k % 2 == 0 ? 0.0f : -0.0f) : random.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> actual (expected);

    for (int c = 0; c < 2; ++c)
    {
        expected.applyGainRamp (c, 0, mix.numSamples, mix.keepStart, mix.keepEnd);
        expected.addFromWithRamp (c, 0, source.getReadPointer (c), mix.numSamples, mix.addStart, mix.addEnd);
    }
    SteppedGainRamp::applyAndAdd (actual.getArrayOfWritePointers(), source.getArrayOfReadPointers(), 2, mix.numSamples,
                                  mix.keepStart, mix.keepEnd, mix.addStart, mix.addEnd);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (expected.getReadPointer (c), actual.getReadPointer (c),
                                sizeof (float) * (size_t) mix.numSamples),
                   0)
            << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P (
    Table, SteppedGainRampApplyAndAdd,
    testing::Values (MixCase{ 512, 0.0f, 0.0f, 1.2f, 1.21f }, MixCase{ 512, 1.0f, 1.0f, 0.7f, 0.69f },
                     MixCase{ 512, 0.25f, 0.25f, 1.99f, 2.02f }, MixCase{ 512, 0.3f, 0.2f, 0.8f, 0.9f },
                     MixCase{ 1, 0.0f, 0.0f, 0.5f, 1.0f }, MixCase{ 15, 0.0f, 0.0f, 1.0f, 1.1f },
                     MixCase{ 16, 1.0f, 1.0f, 1.1f, 1.0f }, MixCase{ 17, 0.5f, 0.5f, 1.5f, 1.50001144f },
                     MixCase{ 23, 0.0f, 1.0f, 1.0f, 0.0f }, MixCase{ 64, 0.0f, 0.0f, 1.0f, 1.0f + 1.0e-7f },
                     MixCase{ 65, 2.0f, 2.0f, 3.0f, 3.5f }, MixCase{ 333, 0.0f, 0.0f, 3.981f, 3.9f },
                     MixCase{ 2048, 1.0f, 1.0f, 0.001f, 0.002f }, MixCase{ 100, 0.0f, 0.0f, -0.5f, -0.4f },
                     MixCase{ 64, 0.0f, 0.0f, 1.5f, 1.50001144f }, MixCase{ 512, 0.0f, 0.0f, 1.01f, 0.99f },
                     MixCase{ 100, 1.0f, 1.0f, 1.0f, 0.5f }, MixCase{ 40, 0.0f, 0.0f, 1.0e-39f, 2.0e-38f },
                     MixCase{ 200, 0.5f, 0.5f, 3.0e38f, 1.0e38f }, MixCase{ 513, 0.0f, 0.0f, 1.999f, 2.001f }));

struct MixIntoCase
{
    int numSamples;
    float addStart, addEnd;
    float rampStarts[2], rampEnds[2];
    bool isOutputClear;
    // How far into the first output channel the second one starts (0: one and the same channel);
    // negative: the channels lie apart.
    int outputOffset;
};

class SteppedGainRampAddRampedAndMix : public testing::TestWithParam<MixIntoCase>
{
};

// A side's add ramp, its strip's own ramps (start + k * step on each channel) and the sum into the
// output in one pass give to the bit what applyAndAdd onto a cleared side, the strip's scaling and
// the output buffer's addFrom give one after the other: the add ramp by whole units in the last
// place or not (through binade edges, steps rounding to no change), lengths about the eight- and
// sixteen-sample passes and the pieces of gains, an output marked clear (its first channel copied,
// keeping -0) or holding sound, and output channels that are one and the same.
TEST_P (SteppedGainRampAddRampedAndMix, MatchesTheSideTheStripAndTheOutputOneAfterTheOther)
{
    const auto mix = GetParam();
    const int n = mix.numSamples;
    juce::Random random (n + mix.outputOffset);
    const auto signal = [&random] (int k)
    { return k % 11 == 3 ? (k % 2 == 0 ? 0.0f : -0.0f) : random.nextFloat() * 2.0f - 1.0f; };
    juce::AudioBuffer<float> source (2, n), side (2, n);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k)
        {
            source.setSample (c, k, signal (k));
            side.setSample (c, k, signal (k));
        }
    const bool isApart = mix.outputOffset < 0;
    std::vector<float> outputMemory ((size_t) (2 * n + 8));
    for (size_t i = 0; i < outputMemory.size(); ++i)
        outputMemory[i] = mix.isOutputClear ? 0.0f : signal ((int) i);
    auto expectedMemory = outputMemory;
    const auto channelsIn = [&] (std::vector<float>& memory)
    {
        float* first = memory.data();
        return std::array<float*, 2>{ first, first + (isApart ? n + 8 : mix.outputOffset) };
    };
    auto expectedOutputs = channelsIn (expectedMemory);
    juce::AudioBuffer<float> expectedOutput (expectedOutputs.data(), 2, n);
    if (mix.isOutputClear)
        expectedOutput.clear();
    juce::AudioBuffer<float> expectedSide (side);

    float steps[2];
    for (int c = 0; c < 2; ++c)
        steps[c] = (mix.rampEnds[c] - mix.rampStarts[c]) / (float) n;
    SteppedGainRamp::applyAndAdd (expectedSide.getArrayOfWritePointers(), source.getArrayOfReadPointers(), 2, n, 0.0f,
                                  0.0f, mix.addStart, mix.addEnd);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k)
            expectedSide.getWritePointer (c)[k] *= mix.rampStarts[c] + (float) k * steps[c];
    for (int c = 0; c < 2; ++c)
    {
        if (expectedOutput.hasBeenCleared())
            expectedOutput.copyFrom (c, 0, expectedSide, c, 0, n);
        else
            expectedOutput.addFrom (c, 0, expectedSide, c, 0, n);
    }

    auto outputs = channelsIn (outputMemory);
    float peaks[2];
    SteppedGainRamp::addRampedAndMix (side.getArrayOfWritePointers(), source.getArrayOfReadPointers(), outputs.data(),
                                      n, mix.addStart, mix.addEnd, mix.rampStarts, steps, mix.isOutputClear, peaks);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (peaks[c], expectedSide.getMagnitude (c, 0, n)) << "peak of channel " << c;
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (expectedSide.getReadPointer (c), side.getReadPointer (c), sizeof (float) * (size_t) n),
                   0)
            << "side channel " << c;
    EXPECT_EQ (std::memcmp (expectedMemory.data(), outputMemory.data(), sizeof (float) * outputMemory.size()), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Table, SteppedGainRampAddRampedAndMix,
    testing::Values (MixIntoCase{ 512, 1.2f, 1.21f, { 0.5f, 0.6f }, { 0.51f, 0.59f }, true, -1 },
                     MixIntoCase{ 512, 1.2f, 1.21f, { 0.5f, 0.6f }, { 0.51f, 0.59f }, false, -1 },
                     MixIntoCase{ 1, 0.5f, 1.0f, { 1.0f, 0.3f }, { 0.9f, 0.4f }, true, -1 },
                     MixIntoCase{ 15, 1.0f, 1.1f, { 0.2f, 0.7f }, { 0.25f, 0.65f }, false, -1 },
                     MixIntoCase{ 16, 1.1f, 1.0f, { 0.2f, 0.7f }, { 0.25f, 0.65f }, true, -1 },
                     MixIntoCase{ 17, 1.5f, 1.50001144f, { 1.9f, 0.01f }, { 2.1f, 0.02f }, false, -1 },
                     MixIntoCase{ 64, 1.0f, 1.0f + 1.0e-7f, { 0.5f, 0.5f }, { 0.4f, 0.6f }, true, -1 },
                     MixIntoCase{ 333, 3.981f, 3.9f, { 0.7f, 0.8f }, { 0.71f, 0.79f }, false, -1 },
                     MixIntoCase{ 513, 1.999f, 2.001f, { 0.9f, 1.1f }, { 1.0f, 1.0f }, true, -1 },
                     MixIntoCase{ 512, 1.01f, 0.99f, { 0.5f, 0.6f }, { 0.51f, 0.59f }, true, 0 },
                     MixIntoCase{ 45, 0.3f, 0.31f, { 0.5f, 0.6f }, { 0.51f, 0.59f }, false, 0 },
                     MixIntoCase{ 2048, 0.001f, 0.002f, { 0.123f, 3.0f }, { 0.321f, 2.0f }, false, -1 }));
} // namespace
