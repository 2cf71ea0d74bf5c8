#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Block transfers between an audio buffer and a ring of audio (a delay line), wrapping at the
// ring's end, with a gain that moves linearly over the block: sample i of an n-sample block gets
// startGain + i x (endGain - startGain) / n, continuing without a jump across the wrap. Each works
// on the smaller of the two channel counts and on the block buffer's whole length.
//
// Plain loops over the given storage: no allocation, any thread that owns both buffers (normally
// the audio thread).
class RingBuffer
{
public:
    // Adds the ring, read from start onwards, to the destination from its sample 0. Nothing happens
    // when start lies outside the ring (negative, or not below its length).
    static void addFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                                     int start, float startGain, float endGain) noexcept;

    // Copies the ring, read from start onwards, over the destination from its sample 0. Nothing
    // happens when start lies outside the ring.
    static void copyFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                                      int start, float startGain, float endGain) noexcept;

    // Adds the source into the ring from start onwards. Nothing happens when start lies outside the
    // ring.
    static void addIntoRingWithRamp (juce::AudioBuffer<float>& ring, int start, const juce::AudioBuffer<float>& source,
                                     float startGain, float endGain) noexcept;

    // Overwrites the ring from start onwards with the source; start is first reduced modulo the
    // ring's length (negative starts count back from the end).
    static void copyIntoRingWithRamp (juce::AudioBuffer<float>& ring, int start, const juce::AudioBuffer<float>& source,
                                      float startGain, float endGain) noexcept;

    // (index + k x length) reduced into 0..length-1 for any index; 0 for an empty ring.
    static int wrap (juce::int64 index, int length) noexcept;

private:
    // One block between from and to, whichever of them is the ring.
    static void move (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to, int ringStart,
                      bool isReadingRing, bool isAdding, float startGain, float endGain) noexcept;
    // Moves n samples per channel between a block (from its sample 0) and a ring (from ringStart,
    // wrapping). The ring index is the reading side when isReadingRing.
    static void transfer (const float* const* from, float* const* to, int channels, int n, int ringLength,
                          int ringStart, bool isReadingRing, bool isAdding, float startGain, float endGain) noexcept;
};
