#include "content/AudioFileHeader.h"

#include <cmath>
#include <limits>

bool AudioFileHeader::isLengthAcceptable (double lengthSamples, double rate) noexcept
{
    return lengthSamples > 0.0 && lengthSamples <= maxLengthSeconds * rate &&
           lengthSamples < (double) std::numeric_limits<int>::max();
}

bool AudioFileHeader::isUncompressed (const juce::AudioFormatReader& reader)
{
    // The readers carry their format's name, the same text the formats are made with.
    static const juce::String wavName = juce::WavAudioFormat().getFormatName();
    static const juce::String aiffName = juce::AiffAudioFormat().getFormatName();
    return reader.getFormatName() == wavName || reader.getFormatName() == aiffName;
}

juce::String AudioFileHeader::checkFrame (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels == 0)
        return "the file holds no audio.";
    if (reader.numChannels > maxChannels)
    {
        // The WAV and AIFF readers widen the header's 16-bit field with its sign: 65,535 channels
        // arrive as 4,294,967,295. The header's own number is the one to name.
        const auto claimed =
            reader.numChannels > 0xffffu && isUncompressed (reader) ? reader.numChannels & 0xffffu : reader.numChannels;
        return "its header claims " + juce::String (claimed) + " channels, more than the " +
               juce::String (maxChannels) + " a file may have.";
    }
    if (!isUncompressed (reader))
        return {};

    const auto bits = reader.bitsPerSample;
    const bool decoded =
        reader.usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!decoded)
    {
        // The AIFF reader widens the header's 16-bit field with its sign: 46,088 bits arrives as
        // 4,294,947,848. The header's own number is the one to name.
        const auto claimed = bits > 0xffffu ? bits & 0xffffu : bits;
        return "its header claims " + juce::String (claimed) + "-bit " +
               (reader.usesFloatingPointData ? "floating-point samples; only 32-bit ones can be read."
                                             : "samples; only 8, 16, 24 and 32-bit ones can be read.");
    }
    // A frame forged through the byte rate reports a depth the readers decode (see
    // minUncompressedRateHz).
    if (!(reader.sampleRate >= (double) minUncompressedRateHz))
        return "its header claims a sample rate of " + juce::String (reader.sampleRate) + " Hz, too low for audio.";
    return {};
}

juce::String AudioFileHeader::check (const juce::AudioFormatReader& reader, juce::int64 lengthSamples,
                                     juce::int64 fileBytes, double targetRate)
{
    if (auto problem = checkFrame (reader); problem.isNotEmpty())
        return problem;

    const double fileRate = reader.sampleRate;
    if (!std::isfinite (fileRate) || fileRate <= 0.0 || lengthSamples <= 0)
        return "the file holds no audio.";

    const double rate = targetRate > 0.0 ? targetRate : fileRate;
    const double convertedLength = std::ceil (rate * (double) lengthSamples / fileRate);
    if (!isLengthAcceptable ((double) lengthSamples, fileRate) || !isLengthAcceptable (convertedLength, rate))
        return "the audio is longer than the longest accepted.";

    // Uncompressed audio cannot hold more frames than its bytes allow. A frame that the WAV reader
    // takes from the byte rate may be wider than its depth says, by less than a byte for every eight
    // channels (see minUncompressedRateHz): the file is measured by the narrower, so that no whole
    // file is refused; the last frames of such a file read short, as a cut file's do.
    if (isUncompressed (reader) &&
        (double) lengthSamples * reader.numChannels * (reader.bitsPerSample / 8) > (double) fileBytes)
        return "the file is truncated or damaged.";
    return {};
}
