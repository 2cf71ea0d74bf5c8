#include "dsp/RingLevels.h"

#include "dsp/RingBuffer.h"
#include "support/RingLevelsCheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct WriteCase
{
    const char* name;
    int length;    // the ring's length in use
    int blockSize; // samples written per call
    int blocks;
};

class RingLevelsWrites : public testing::TestWithParam<WriteCase>
{
};

// Blocks written around a ring, across its wrap and over stretches already measured, leave every
// stretch's level equal to what the ring holds, whatever the block size and the ring's length.
TEST_P (RingLevelsWrites, LevelsFollowWhatTheRingHolds)
{
    const auto& c = GetParam();
    constexpr int capacity = 4000;
    juce::AudioBuffer<float> ring (2, capacity);
    ring.clear();
    RingLevels levels;
    levels.prepare (2, capacity);

    juce::Random random (11);
    juce::AudioBuffer<float> block (2, c.blockSize);
    int write = 5;
    for (int b = 0; b < c.blocks; ++b)
    {
        const float scale = random.nextFloat();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                block.setSample (ch, i, scale * (random.nextFloat() * 2.0f - 1.0f));
        juce::AudioBuffer<float> view (ring.getArrayOfWritePointers(), 2, c.length);
        RingBuffer::copyIntoRingWithRamp (view, write, block, 1.0f, 1.0f);
        levels.measure (ring, c.length, write, c.blockSize);
        write = RingBuffer::wrap (write + c.blockSize, c.length);
    }
    EXPECT_TRUE (parvane::test::levelsMatchRing (levels, ring, c.length));
}

INSTANTIATE_TEST_SUITE_P (Cases, RingLevelsWrites,
                          testing::Values (WriteCase{ "WholeStretchesOddBlocks", 3200, 333, 20 },
                                           WriteCase{ "PartLastStretchOneSampleBlocks", 1001, 1, 2500 },
                                           WriteCase{ "PartLastStretchBlocksAcrossTheWrap", 1001, 250, 9 },
                                           WriteCase{ "BlockLongerThanTheRing", 100, 512, 3 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A range across stretches weighs each by the samples it shares with the range; clearing silences
// every level; ranges outside the storage read silent.
TEST (RingLevels, RangesWeighTheirStretchesAndClearSilencesThem)
{
    constexpr int k = RingLevels::chunkSamples;
    juce::AudioBuffer<float> ring (1, 4 * k);
    ring.clear();
    for (int i = 0; i < k; ++i)
        ring.setSample (0, k + i, 1.0f); // the second stretch at full scale
    RingLevels levels;
    levels.prepare (1, 4 * k);
    levels.measure (ring, 4 * k, 0, 4 * k);

    EXPECT_FLOAT_EQ (levels.getRmsLevel (0, k, k), 1.0f);
    // Half of the range lies in the loud stretch: a mean square of 0.5.
    EXPECT_FLOAT_EQ (levels.getRmsLevel (0, k / 2, k), std::sqrt (0.5f));
    EXPECT_EQ (levels.getRmsLevel (0, 4 * k, k), 0.0f);
    EXPECT_EQ (levels.getRmsLevel (1, 0, k), 0.0f);
    EXPECT_EQ (levels.getRmsLevel (0, 0, 0), 0.0f);

    levels.clear();
    EXPECT_EQ (levels.getRmsLevel (0, 0, 4 * k), 0.0f);
}
} // namespace
