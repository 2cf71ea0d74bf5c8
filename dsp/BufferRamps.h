#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Ramped copies into and out of circular buffers, shared by the analyser's bar recording and the
// delay-line effects (compressor look-ahead, vibrato, chorus). All of them work on the smaller of
// the two channel counts, never allocate, and run on whatever thread owns the buffers (usually the
// audio thread).
struct BufferRamps
{
    // Copies every sample of source into the circular destination from position (taken modulo its
    // length), wrapping at the end, multiplied by a linear ramp from startGain to endGain over the
    // source's length. A source longer than the ring leaves only its newest ring-length samples
    // there, with the part of the ramp that belongs to them, instead of writing past the end.
    static void writeCircularWithRamp (juce::AudioBuffer<float>& destination, int position,
                                       const juce::AudioBuffer<float>& source, float startGain, float endGain) noexcept;

    // Fills all of destination from the circular ring starting at readIndex, wrapping, with a
    // linear ramp from startGain to endGain. Nothing for a negative index or one not below the
    // ring length.
    static void readFromRing (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                              int readIndex, float startGain, float endGain) noexcept;

    // Multiplies numSamples of every channel from startSample by gain, unless the buffer is marked
    // clear.
    static void applyGainToRange (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                  float gain) noexcept;

    // buffer[channel][startSample + k] = ramp(k) x source[k] for k < numSamples, the ramp running
    // from startGain towards endGain; marks the buffer not clear.
    static void copyWithRamp (juce::AudioBuffer<float>& buffer, int channel, int startSample, const float* source,
                              int numSamples, float startGain, float endGain) noexcept;
};
