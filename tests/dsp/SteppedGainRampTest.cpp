#include "dsp/SteppedGainRamp.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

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
} // namespace
