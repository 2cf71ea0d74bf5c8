#pragma once

// The gain ramp of juce::AudioBuffer's applyGainRamp and addFromWithRamp, over several channels at
// once: the gain starts at startGain and grows by (endGain - startGain) / numSamples after every
// sample, each step rounded as it is added. The gains are worked out once for all channels, and the
// channels are then taken eight (or four) samples at a time; the results are those of the buffer's
// own functions to the bit whenever the two gains differ. (With equal gains those functions take
// other paths, clearing or copying, which callers keep.) Plain functions on the caller's thread,
// usually the audio thread: no allocation.
struct SteppedGainRamp
{
    // channels[c][k] *= gain (k), k < numSamples, for every channel.
    static void apply (float* const* channels, int numChannels, int numSamples, float startGain,
                       float endGain) noexcept;

    // destinations[c][k] += gain (k) * sources[c][k], k < numSamples, for every channel.
    static void add (float* const* destinations, const float* const* sources, int numChannels, int numSamples,
                     float startGain, float endGain) noexcept;

    // A buffer's applyGainRamp (c, 0, numSamples, keepStart, keepEnd) on every destination channel,
    // then its addFromWithRamp (c, 0, sources[c], numSamples, addStart, addEnd), in one pass and to
    // the bit, for a buffer that is not marked clear and add gains that differ. Equal keep gains
    // take the buffer's applyGain: 0 leaves +0 (cleared), 1 leaves the samples, others multiply.
    static void applyAndAdd (float* const* destinations, const float* const* sources, int numChannels, int numSamples,
                             float keepStart, float keepEnd, float addStart, float addEnd) noexcept;
};
