#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// What an audio file's header claims, checked before anything is sized from it. A damaged or forged
// header can claim any rate and any length; a reader that believed it would allocate gigabytes, or
// work out a length that no longer fits an int. Every reader of audio files whose headers it does
// not control (a deck's clip loader, the impulse loader) asks here first.
//
// Any thread.
class AudioFileHeader
{
public:
    // Longest audio accepted, at the file's rate and at the rate it is converted to.
    static constexpr double maxLengthSeconds = 3600.0;

    // Empty when the header can be believed, else why not, as the end of a sentence ("the file holds
    // no audio."): no channels, no usable rate or no frames; more frames than the longest audio
    // accepted, at the file's rate or at targetRate (0: the file's own); or, for the formats that
    // store their samples uncompressed, more frames than the file's bytes can hold. lengthSamples is
    // the file's length as the caller knows it (the header's, or less where it knows better).
    static juce::String check (const juce::AudioFormatReader& reader, juce::int64 lengthSamples, juce::int64 fileBytes,
                               double targetRate = 0.0);

    // Whether a length fits: more than nothing, at most the longest audio accepted at that rate, and
    // within an int (the sample index of a juce::AudioBuffer).
    static bool isLengthAcceptable (double lengthSamples, double rate) noexcept;

    // Whether the reader's format stores samples uncompressed (WAV, AIFF), so that the file's size
    // bounds its length.
    static bool isUncompressed (const juce::AudioFormatReader& reader);
};
