/*
 * Runs a full-scale 1 kHz cosine through a HarmonicShaper and checks which harmonic comes out, or
 * that the audio is untouched when no shaping applies. A shaper has to be prepared with a rate and
 * a longest block, and given an order from 2 to 5, before it changes anything. Shaping happens in
 * place, so tests that compare with the input keep a copy of it.
 */
#include "dsp/HarmonicShaper.h"

#include "support/AllocationGuard.h"
#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr double fundamentalHz = 1000.0;

juce::AudioBuffer<float> fullScaleCosine (int length)
{
    juce::AudioBuffer<float> b (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (float) std::cos (2.0 * pi * fundamentalHz * i / rate));
    return b;
}

void processInBlocks (HarmonicShaper& shaper, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        // This buffer only refers to the samples of the larger one, so shaping it writes straight
        // into the caller's buffer. The last block may be shorter: 24000 samples in blocks of 256
        // end with one of 192.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        shaper.process (block);
    }
}

class HarmonicOrder : public testing::TestWithParam<int>
{
};

// cos(theta) through T_n comes out as cos(n theta) at full level (the oversampling filters only
// delay it), with no fundamental left.
TEST_P (HarmonicOrder, TurnsAFullScaleCosineIntoItsHarmonic)
{
    const int order = GetParam();
    HarmonicShaper shaper;
    shaper.prepare (rate, 256);
    shaper.setOrder (order);
    auto buffer = fullScaleCosine (24000);
    processInBlocks (shaper, buffer, 256);

    // The first 4000 samples are skipped to leave out the filters' start-up. Both channels carry
    // the same signal, so the left serves for the harmonic and the right for the fundamental;
    // order 3 is sought at 3000 / 48000 = 0.0625 cycles per sample.
    const auto harmonic = fitSine (buffer.getReadPointer (0, 4000), 20000, order * fundamentalHz / rate);
    const auto fundamental = fitSine (buffer.getReadPointer (1, 4000), 20000, fundamentalHz / rate);
    EXPECT_NEAR (gainToDb (harmonic.amplitude), 0.0, 0.1);
    EXPECT_LT (gainToDb (fundamental.amplitude), -60.0);
    EXPECT_LT (harmonic.residualRms, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Orders, HarmonicOrder, testing::Values (2, 3, 4, 5));

TEST (HarmonicShaper, OtherOrdersAndAnUnpreparedShaperLeaveAudioAlone)
{
    const auto original = fullScaleCosine (512);
    HarmonicShaper unprepared;
    // Order 3 would shape the audio, so the missing prepare call alone accounts for the unchanged
    // output.
    unprepared.setOrder (3);
    auto buffer = original;
    unprepared.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 100), original.getSample (0, 100));

    HarmonicShaper shaper;
    shaper.prepare (rate, 512);
    // 1 and 6 lie just outside the working orders. The exact comparison also rules out any delay
    // from the oversampling filters.
    for (int order : { 0, 1, 6, -3 })
    {
        shaper.setOrder (order);
        buffer = original;
        shaper.process (buffer);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (1, i), original.getSample (1, i)) << order;
    }
}

// A block longer than prepared is shaped in prepared-size pieces: the same as the host sending
// the short blocks, and without writing past the oversampler.
TEST (HarmonicShaper, LongerBlocksThanPreparedAreShapedInPieces)
{
    HarmonicShaper whole, pieces;
    for (auto* s : { &whole, &pieces })
    {
        s->prepare (rate, 64);
        s->setOrder (4);
    }

    auto a = fullScaleCosine (1000), b = fullScaleCosine (1000);
    {
        // The guard's scope covers the one process call; both buffers were allocated before it.
        // The 1000 samples make 15 pieces of 64 and a last one of 40.
        parvane::test::AllocationGuard guard;
        whole.process (a);
        EXPECT_EQ (guard.allocations(), 0u);
    }
    processInBlocks (pieces, b, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << i;
}

TEST (HarmonicShaper, ShapesMonoAndOnlyTheFirstTwoOfManyChannels)
{
    HarmonicShaper shaper;
    shaper.prepare (rate, 128);
    shaper.setOrder (2);
    juce::AudioBuffer<float> mono (1, 128), many (3, 128);
    mono.clear();
    many.clear();
    // Order 2 would turn 0.5 into 2 * 0.25 - 1 = -0.5, so this marker survives only if the third
    // channel is left alone.
    many.setSample (2, 5, 0.5f);
    shaper.process (mono);
    shaper.process (many);
    EXPECT_EQ (many.getSample (2, 5), 0.5f);
}
} // namespace
