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

    // applyAndAdd with keep gains 0 on two channels (destinations[c][k] = 0 + gain (k) *
    // sources[c][k]), each result then scaled by its channel's own straight ramp, rampStarts[c] +
    // k * rampSteps[c] (a mixing strip's gains), kept in the destination and added into outputs[c]
    // (outputs[c][k] + result), in one pass and to the bit. With isOutputClear the first output
    // channel takes a copy instead, as a buffer marked clear takes addFrom channel by channel. The
    // destinations and sources share no sample with each other or with the outputs; the two
    // outputs are one and the same channel or apart. numSamples is at most 2^24, where float
    // indices still count exactly. peaks gets the largest magnitude each destination channel took
    // (0 for none; a NaN counts as none).
    static void addRampedAndMix (float* const* destinations, const float* const* sources, float* const* outputs,
                                 int numSamples, float addStart, float addEnd, const float (&rampStarts)[2],
                                 const float (&rampSteps)[2], bool isOutputClear, float (&peaks)[2]) noexcept;
};
