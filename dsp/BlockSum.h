#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// Sums of sample blocks (a strip into its side, a side into the output), sixteen samples at a time
// in two 256-bit vectors on processors that have them (chosen when the program runs). A sum rounds
// the same in any lane, so the results are those of juce::FloatVectorOperations::add and
// juce::AudioBuffer::addFrom to the bit. Plain functions on the caller's thread (usually the audio
// thread): no allocation.
struct BlockSum
{
    // destination[k] += source[k], k < numSamples.
    static void add (float* destination, const float* source, int numSamples) noexcept;

    // destination[k] = source[k] + amount, k < numSamples (juce::FloatVectorOperations::add with
    // an amount).
    static void addConstant (float* destination, const float* source, float amount, int numSamples) noexcept;

    // destination[k] = source[k] * gain + amount, k < numSamples: the product rounded before the
    // sum, as a buffer cleared and then given addWithMultiply (amount +0) has it.
    static void copyScaledPlus (float* destination, const float* source, float gain, float amount,
                                int numSamples) noexcept;

    // juce::AudioBuffer::addFrom at unity gain from the start of both buffers: nothing from a
    // cleared source, a copy into a cleared destination, otherwise add.
    static void addFrom (juce::AudioBuffer<float>& destination, int destinationChannel,
                         const juce::AudioBuffer<float>& source, int sourceChannel, int numSamples) noexcept;

    // Whether two channels of numSamples samples are one and the same or share no sample: a pass
    // over both then leaves them as one channel after the other does.
    static bool areSameOrApart (const float* left, const float* right, int numSamples) noexcept
    {
        const auto l = reinterpret_cast<std::uintptr_t> (left);
        const auto r = reinterpret_cast<std::uintptr_t> (right);
        const auto length = (std::uintptr_t) numSamples * sizeof (float);
        return l == r || l + length <= r || r + length <= l;
    }
};
