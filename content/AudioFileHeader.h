#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// What an audio file's header claims, checked before anything is sized from it or read through it. A
// damaged or forged header can claim any rate, length, channel count and bit depth; a reader that
// believed it would allocate gigabytes, work out a length that no longer fits an int, divide by a
// frame of no bytes, or never finish reading.
// Every reader of audio files whose headers it does not control (a deck's clip loader, the impulse
// loader, the library's scanner, the waveform overview) asks here first.
//
// Any thread.
class AudioFileHeader
{
public:
    // Longest audio accepted, at the file's rate and at the rate it is converted to.
    static constexpr double maxLengthSeconds = 3600.0;
    // Most channels a file may claim. The program plays at most two channels of a file (a deck its
    // first two, an impulse its first), and 64 is more than any layout audio is recorded in
    // (surround, third-order ambisonics with 16, a 64-channel MADI take), so every real recording
    // still loads. A header claiming more is damaged or forged, and reading it would never end:
    // JUCE's WAV and AIFF readers read through a fixed buffer of 5,760 bytes, and for a frame
    // larger than that (more than 1,440 channels of 32 bits, 5,760 of 8) they read no frame per
    // pass, for ever. A frame of 64 channels takes at most 256 bytes.
    static constexpr unsigned int maxChannels = 64;
    // The bytes of one frame JUCE's WAV and AIFF readers take in one pass of their read loop (a
    // buffer of 5,760 bytes, a multiple of 3 and 4): for a larger frame the loop reads none, for
    // ever. The channel cap and the decoded bit depths keep every accepted frame within it.
    static constexpr unsigned int maxFrameBytes = 480 * 3 * 4;
    static_assert (maxChannels * 32 / 8 <= maxFrameBytes, "an accepted frame fits the readers' buffer");
    // Lowest sample rate accepted for the formats that store their samples uncompressed. JUCE's WAV
    // reader takes the frame from the header's byte rate (a signed 32-bit field) divided by the rate
    // when the bit-depth field is above 64, and reports 8 x frame / channels bits, worked out in
    // 32-bit unsigned arithmetic. Below 4 Hz that frame can reach 2^29 bytes, where 8 x frame wraps:
    // a frame of half a gigabyte then reports 8 to 32 bits, and the reader reads none of it per
    // pass, for ever. From 4 Hz on, the depth reported is the frame's own, and a depth the readers
    // decode (at most 32 bits, of at most maxChannels channels) keeps the frame within their buffer.
    // No audio is recorded at a few hertz.
    static constexpr int minUncompressedRateHz = 4;
    static_assert (0x7fffffff / minUncompressedRateHz < (1 << 29), "a frame from the byte rate does not wrap");
    static_assert ((33 * maxChannels - 1) / 8 <= maxFrameBytes, "a frame from the byte rate fits the readers' buffer");

    // Empty when the header can be believed, else why not, as the end of a sentence ("the file holds
    // no audio."): a frame checkFrame refuses, no usable rate or no frames; more frames
    // than the longest audio accepted, at the file's rate or at targetRate (0: the file's own); or,
    // for the formats that store their samples uncompressed, more frames than the file's bytes can
    // hold. lengthSamples is the file's length as the caller knows it (the header's, or less where
    // it knows better).
    static juce::String check (const juce::AudioFormatReader& reader, juce::int64 lengthSamples, juce::int64 fileBytes,
                               double targetRate = 0.0);

    // Empty when the reader's frame is one the program reads, else why not, as the end of a
    // sentence: 1 to maxChannels channels, and for the formats that store their samples
    // uncompressed (WAV, AIFF) a rate of at least minUncompressedRateHz and a bit depth their JUCE
    // readers decode: 8, 16, 24 or 32-bit integers, or 32-bit floats. Those readers skip the samples
    // of any other depth without writing them (33 bits, 12), read for ever past a frame larger than
    // their buffer, or divide by a frame of no bytes (an AIFF whose sound comes before a format of
    // less than 8 bits); 64-bit floats they do not decode at all. For the other formats the reader's
    // depth is what their decoder gives (FLAC's stream header holds at most 32 bits, decoded whole by
    // its library; Ogg Vorbis and MP3 give floats), never the size of what is read in one pass. For readers that only look at a
    // file's header and length too.
    static juce::String checkFrame (const juce::AudioFormatReader& reader);

    // Whether a length fits: more than nothing, at most the longest audio accepted at that rate, and
    // within an int (the sample index of a juce::AudioBuffer).
    static bool isLengthAcceptable (double lengthSamples, double rate) noexcept;

    // Whether the reader's format stores samples uncompressed (WAV, AIFF), so that the file's size
    // bounds its length.
    static bool isUncompressed (const juce::AudioFormatReader& reader);
};
