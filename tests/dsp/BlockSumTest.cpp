/*
 * Holds the BlockSum routines to the results of the JUCE buffer and vector operations they stand
 * beside, bit for bit. Each test builds two equal destinations from seeded noise, runs JUCE on one
 * and BlockSum on the other, and compares them. One table of lengths and cleared flags drives all
 * the tests, though only AddFrom reads the flags.
 */
#include "dsp/BlockSum.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The same seed gives the same samples, so two calls make equal buffers. Indices 3, 14, 25 and so
// on hold -0, the value whose sign shows whether a sum or a copy took place.
juce::AudioBuffer<float> noise (int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numSamples; ++k)
            buffer.setSample (c, k, k % 11 == 3 ? -0.0f : random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// Compares bytes because == takes -0 and +0 as equal. The cleared flag must agree as well, since
// later buffer operations act on it.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return a.hasBeenCleared() == b.hasBeenCleared();
}

struct SumCase
{
    int numSamples;
    bool isDestinationCleared;
    bool isSourceCleared;
};

class BlockSumMatchesTheBuffer : public testing::TestWithParam<SumCase>
{
};

// Lengths about the sixteen-sample steps, and every combination of cleared buffers (a cleared
// destination takes a copy, which keeps a source's -0 where a sum with +0 would not).
TEST_P (BlockSumMatchesTheBuffer, AddFrom)
{
    const auto sum = GetParam();
    auto source = noise (sum.numSamples, 1);
    if (sum.isSourceCleared)
        source.clear();
    auto expected = noise (sum.numSamples, 2);
    if (sum.isDestinationCleared)
        expected.clear();
    auto actual = expected;

    for (int c = 0; c < 2; ++c)
    {
        // One flag covers the whole buffer: on a cleared destination, channel 0 is copied and
        // drops the flag, so channel 1 is added to zeros. The channel order is therefore part of
        // the result.
        expected.addFrom (c, 0, source, c, 0, sum.numSamples);
        BlockSum::addFrom (actual, c, source, c, sum.numSamples);
    }
    EXPECT_TRUE (sameBits (expected, actual));
}

// Adding +0 turns a source's -0 into +0, which is what a fully wet blend relies on.
TEST_P (BlockSumMatchesTheBuffer, AddConstant)
{
    const int n = GetParam().numSamples;
    const auto source = noise (n, 3);
    for (const float amount : { 0.0f, -0.25f })
    {
        auto expected = noise (n, 4);
        // The old contents should be overwritten. Starting from noise exposes a sample left
        // unwritten at the end of a length such as 17.
        auto actual = noise (n, 4);
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::add (expected.getWritePointer (c), source.getReadPointer (c), amount, n);
            BlockSum::addConstant (actual.getWritePointer (c), source.getReadPointer (c), amount, n);
        }
        EXPECT_TRUE (sameBits (expected, actual)) << "amount " << amount;
    }
}

// A channel zeroed by a gain of 0 and then given a scaled source: the product plus +0.
TEST_P (BlockSumMatchesTheBuffer, CopyScaledPlusZero)
{
    const int n = GetParam().numSamples;
    const auto source = noise (n, 5);
    for (const float gain : { 0.5f, -3.0f, 1.0e-30f })
    {
        auto expected = noise (n, 6);
        auto actual = noise (n, 6);
        for (int c = 0; c < 2; ++c)
        {
            expected.applyGain (c, 0, n, 0.0f);
            expected.addFrom (c, 0, source.getReadPointer (c), n, gain);
            BlockSum::copyScaledPlus (actual.getWritePointer (c), source.getReadPointer (c), gain, 0.0f, n);
        }
        EXPECT_TRUE (sameBits (expected, actual)) << "gain " << gain;
    }
}

// 15 stays below one step of sixteen, 17 leaves one sample over, and 333 is 20 steps and 13
// samples.
INSTANTIATE_TEST_SUITE_P (Table, BlockSumMatchesTheBuffer,
                          testing::Values (SumCase{ 1, false, false }, SumCase{ 15, false, false },
                                           SumCase{ 16, false, false }, SumCase{ 17, false, false },
                                           SumCase{ 333, false, false }, SumCase{ 512, true, false },
                                           SumCase{ 512, false, true }, SumCase{ 512, true, true }));
} // namespace
