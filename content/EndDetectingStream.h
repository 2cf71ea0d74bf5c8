#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Wraps a file stream and remembers whether a decoder asked for bytes the file does not have.
// Uncompressed readers fill missing audio with silence and report success, and the FLAC and MP3
// readers end early the same way, so this is how a truncated file is told from a complete one.
class EndDetectingStream final : public juce::InputStream
{
public:
    explicit EndDetectingStream (std::unique_ptr<juce::InputStream> source)
        : input (std::move (source))
    {
    }

    juce::int64 getTotalLength() override { return input->getTotalLength(); }

    bool isExhausted() override
    {
        // The FLAC decoder asks this before it reads more: asked at the end, it still needed data.
        const bool isAtEnd = input->isExhausted();
        wasAskedAtEnd = wasAskedAtEnd || isAtEnd;
        return isAtEnd;
    }

    juce::int64 getPosition() override { return input->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return input->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const int bytesRead = input->read (destBuffer, maxBytesToRead);
        if (maxBytesToRead > 0)
        {
            if (bytesRead < maxBytesToRead)
                wasShortRead = true;
            if (bytesRead <= 0)
                wasReadAtEnd = true;
        }
        return bytesRead;
    }

    void resetFlags() noexcept { wasShortRead = wasReadAtEnd = wasAskedAtEnd = false; }

    // Uncompressed data is read in whole frames: any short read means missing audio. The FLAC
    // decoder fills its buffer greedily (short reads are normal near the end) and stops reading
    // once it has the last frame, so for it reaching the end at all means missing audio.
    bool hasMissingData (const juce::AudioFormat& format) const noexcept;

private:
    std::unique_ptr<juce::InputStream> input;
    bool wasShortRead = false, wasReadAtEnd = false, wasAskedAtEnd = false;
};
