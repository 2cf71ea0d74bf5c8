/*
 * Feeds known sources into a GrainBuffer and compares the rendered output with envelopes worked
 * out by hand. Grains go in with addGrain, and each render adds the next stretch of the ring to
 * the output and moves on, so the order and lengths of the calls decide which grains overlap.
 * Constant sources lay the envelope bare, while a ramp shows which source position was read.
 */
#include "dsp/GrainBuffer.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::AudioBuffer<float> constantSource (int channels, int length, float value = 1.0f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
    return b;
}

// Renders n samples of the ring on top of silence.
juce::AudioBuffer<float> renderSilence (GrainBuffer& grains, int n)
{
    juce::AudioBuffer<float> out (2, n);
    // A new juce::AudioBuffer holds undefined samples and rendering adds to them, so without the
    // clear garbage would mix with the grains.
    out.clear();
    grains.renderNextBlock (out);
    return out;
}

TEST (GrainBuffer, AGrainFallsLinearlyFromFullLevelToZero)
{
    GrainBuffer grains;
    grains.addGrain (0.0, constantSource (2, 10000), 1.0f, 1.0f);
    const auto out = renderSilence (grains, 2100);
    // The grain has its default length of 2000 samples; dividing by 1999 makes the fade reach 0 on
    // its last sample.
    for (int i = 0; i < 2000; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (out.getSample (c, i), 1.0f - i / 1999.0f, 1.0e-6f) << i;
    EXPECT_EQ (out.getMagnitude (2000, 100), 0.0f);
}

TEST (GrainBuffer, GrainsNearTheSourceEndAreShortenedOrDropped)
{
    const auto source = constantSource (2, 10000);
    GrainBuffer grains;
    grains.addGrain (10000.0 - 100.0, source, 1.0f, 1.0f);
    auto out = renderSilence (grains, 200);
    // 100 samples long; its last read position is the source's last sample, which is skipped.
    for (int i = 0; i < 99; ++i)
        ASSERT_NEAR (out.getSample (0, i), 1.0f - i / 99.0f, 1.0e-6f) << i;
    EXPECT_EQ (out.getMagnitude (99, 101), 0.0f);

    // Six grains that must all be refused: a start 30 samples before the source's end, a negative
    // start, a gain of 0.00005, a rate of 0.0005, a NaN start and an infinite gain.
    grains.addGrain (10000.0 - 30.0, source, 1.0f, 1.0f);
    grains.addGrain (-1.0, source, 1.0f, 1.0f);
    grains.addGrain (10.0, source, 0.5e-4f, 1.0f);
    grains.addGrain (10.0, source, 1.0f, 0.0005f);
    grains.addGrain (std::numeric_limits<double>::quiet_NaN(), source, 1.0f, 1.0f);
    grains.addGrain (10.0, source, std::numeric_limits<float>::infinity(), 1.0f);
    out = renderSilence (grains, 2000);
    EXPECT_EQ (out.getMagnitude (0, 2000), 0.0f);
}

TEST (GrainBuffer, ReadsBackwardsAtRateMinusOne)
{
    juce::AudioBuffer<float> ramp (1, 1000);
    for (int i = 0; i < 1000; ++i)
        ramp.setSample (0, i, (float) i);
    GrainBuffer grains;
    grains.setGrainLength (200);
    // Each ramp sample equals its own index, so the output tells the read position: at i = 100 it
    // is 400 * (1 - 100 / 199), about 199.
    grains.addGrain (500.0, ramp, 1.0f, -1.0f);
    const auto out = renderSilence (grains, 200);
    for (int i = 0; i < 200; ++i)
        ASSERT_NEAR (out.getSample (0, i), (500.0f - i) * (1.0f - i / 199.0f), 1.0e-3f) << i;
    EXPECT_EQ (out.getMagnitude (1, 0, 200), 0.0f); // a mono source fills one channel
}

// Grains every half grain length overlap without a gap, through the ring's wrap-around, whatever
// the render block size: every output sample is the sum of the two envelopes over it.
TEST (GrainBuffer, OverlappingGrainsLeaveNoGap)
{
    const int length = 200, hop = 100;
    const auto source = constantSource (2, 100000);
    GrainBuffer grains;
    grains.setGrainLength (length);

    juce::AudioBuffer<float> out (2, 6000);
    out.clear();
    for (int start = 0; start < out.getNumSamples(); start += hop)
    {
        grains.addGrain ((double) start, source, 1.0f, 1.0f);
        // Render the hop in uneven pieces.
        for (int done = 0; done < hop;)
        {
            const int n = std::min (37, hop - done);
            grains.renderBlock (juce::AudioSourceChannelInfo (&out, start + done, n));
            done += n;
        }
    }

    // The first hop lies under one grain only, so the sum of two envelopes holds from t = 100.
    for (int t = hop; t < out.getNumSamples(); ++t)
    {
        const int i = t % hop;
        const float expected = (1.0f - i / 199.0f) + (1.0f - (i + hop) / 199.0f);
        ASSERT_NEAR (out.getSample (0, t), expected, 1.0e-5f) << t;
        // The sum is lowest at i = 99, where 2 - 298 / 199 is about 0.5025, just above this bound.
        ASSERT_GT (out.getSample (1, t), 0.5f) << t;
    }
}

TEST (GrainBuffer, DuckedSignalGlidesBackOverOneGrain)
{
    GrainBuffer grains;
    grains.setGrainLength (100);
    grains.setGainDb (-100.0f);
    // With no grains added, a constant 1 comes out as the gain itself. It climbs 1 dB per sample
    // and sample 0 already has the first step: -99 dB at 0, -50 dB at 49, 0 dB at 99.
    auto out = constantSource (2, 150);
    grains.renderNextBlock (out);

    EXPECT_LT (out.getSample (0, 0), 1.0e-4f);                                      // silenced at once
    EXPECT_NEAR (out.getSample (0, 49), std::pow (10.0f, -50.0f / 20.0f), 1.0e-6f); // linear in dB
    EXPECT_FLOAT_EQ (out.getSample (0, 99), 1.0f);                                  // back after one grain
    EXPECT_FLOAT_EQ (out.getSample (1, 149), 1.0f);
}

TEST (GrainBuffer, ExtraSourceChannelsAndRenderingNeverOverrunOrAllocate)
{
    const auto source = constantSource (4, 5000);
    GrainBuffer grains;
    grains.setGrainLength (300);
    juce::AudioBuffer<float> out (4, 4096);
    out.clear();
    grains.renderNextBlock (out);

    parvane::test::AllocationGuard guard;
    for (int n : { 1, 7, 256, 4096 })
    {
        grains.addGrain (100.0, source, 0.5f, 1.3f);
        grains.renderBlock (juce::AudioSourceChannelInfo (&out, 0, n));
    }
    grains.renderBlock (juce::AudioSourceChannelInfo (&out, 4000, 500)); // runs past the end: clipped
    EXPECT_EQ (guard.allocations(), 0u);
    // Channel 2 has to stay silent although the source and the output both have it.
    EXPECT_EQ (out.getMagnitude (2, 0, 4096), 0.0f);
}
} // namespace
