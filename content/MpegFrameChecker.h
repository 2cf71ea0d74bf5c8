#pragma once

#include <juce_core/juce_core.h>

// MPEG audio streams carry no total length that a cut would contradict, so the frame chain itself
// is checked: from the start (after an ID3v2 tag) every frame must follow the previous one, up to
// the end of the file (before an ID3v1 or APE tag). A frame running past the end means the file
// was cut; anything else where a frame should start means it was damaged.
class MpegFrameChecker
{
public:
    enum class Result
    {
        complete,
        truncated,
        damaged
    };

    struct Report
    {
        Result result = Result::damaged;
        juce::int64 lengthSamples = 0; // what the frames hold; 0 when unknown
    };

    static Report check (const juce::File& file);

private:
    struct Header
    {
        int kind = -1; // version, layer and rate bits, which stay the same through a stream
        int frameBytes = 0;
        int samplesPerFrame = 0;
    };

    static bool readAt (juce::InputStream& in, juce::int64 position, void* dest, int count)
    {
        return in.setPosition (position) && in.read (dest, count) == count;
    }

    static bool looksLikeSync (const juce::uint8* bytes, juce::int64 available)
    {
        return available >= 2 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;
    }

    static bool parse (const juce::uint8* b, Header& header);
};
