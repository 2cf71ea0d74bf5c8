/*
 * Follows a single impulse through a delay line block by block and checks where it comes out, then
 * checks a line that was never prepared. Processing is in place, so each block is read back from
 * the buffer it was written to.
 */
#include "dsp/PreDelayLine.h"

#include <gtest/gtest.h>

namespace
{
struct DelayCase
{
    double rate;
    int blockSize;
    float delaySamples;
    int expectedDelay;
};

class PreDelay : public testing::TestWithParam<DelayCase>
{
};

// An impulse comes out exactly the delay later (whole samples), across block and ring boundaries.
TEST_P (PreDelay, ImpulseComesOutTheDelayLater)
{
    const auto& c = GetParam();
    PreDelayLine line;
    line.prepare (c.rate, 0.5);
    const int total = (int) c.rate; // two passes round the half-second ring
    // Just past one ring length, so writing has already wrapped: at 44100 the ring spans 22050
    // samples and the impulse sits at 22057.
    const int impulseAt = total / 2 + 7;
    int foundAt = -1;
    juce::AudioBuffer<float> block (2, c.blockSize);
    for (int start = 0; start + c.blockSize <= total; start += c.blockSize)
    {
        block.clear();
        if (impulseAt >= start && impulseAt < start + c.blockSize)
            block.setSample (1, impulseAt - start, 1.0f);
        line.process (block, c.delaySamples);
        for (int i = 0; i < c.blockSize; ++i)
            if (block.getSample (1, i) != 0.0f)
            {
                // Fails on a second nonzero sample. If none comes out, foundAt stays -1 and the
                // final difference is negative, matching no case.
                EXPECT_EQ (foundAt, -1);
                foundAt = start + i;
                EXPECT_EQ (block.getSample (1, i), 1.0f);
            }
    }
    EXPECT_EQ (foundAt - impulseAt, c.expectedDelay);
}

// The fractional case pins the rounding: 100.5 samples must act as 101.
INSTANTIATE_TEST_SUITE_P (Cases, PreDelay,
                          testing::Values (DelayCase{ 44100.0, 512, 0.0f, 0 }, DelayCase{ 44100.0, 1, 8820.0f, 8820 },
                                           DelayCase{ 48000.0, 480, 9600.0f, 9600 },
                                           DelayCase{ 48000.0, 333, 100.5f, 101 }));

TEST (PreDelayLine, BeforePreparationTheBlockPassesUnchanged)
{
    PreDelayLine line;
    juce::AudioBuffer<float> block (2, 64);
    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, (float) i);
    const auto before = block;
    // The delay exceeds the 64-sample block, so applying it could not leave this ramp intact.
    line.process (block, 100.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (block.getSample (0, i), before.getSample (0, i));
}
} // namespace
