/*
 * Tells whether an MPEG audio file is whole by hopping from frame header to frame header, without
 * decoding. check first narrows the range by the tags at both ends, then parse turns four header
 * bytes into a frame length and a sample count, which move the position and add to the total.
 * Where no branch sets a result, the Report keeps the one it was built with.
 */
#include "content/MpegFrameChecker.h"

MpegFrameChecker::Report MpegFrameChecker::check (const juce::File& file)
{
    Report report;
    auto raw = file.createInputStream();
    if (raw == nullptr)
        return report;
    juce::BufferedInputStream in (raw.release(), 65536, true);
    const juce::int64 total = in.getTotalLength();

    juce::int64 position = 0;
    juce::uint8 tag[10] = {};
    if (readAt (in, 0, tag, 10) && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3')
    {
        // Seven bits a byte: 0, 0, 2, 1 gives 2 * 128 + 1 = 257, so frames start at 267, or at 277
        // with a footer.
        const juce::int64 size =
            ((tag[6] & 0x7f) << 21) | ((tag[7] & 0x7f) << 14) | ((tag[8] & 0x7f) << 7) | (tag[9] & 0x7f);
        position = 10 + size + ((tag[5] & 0x10) != 0 ? 10 : 0);
    }

    juce::int64 end = total;
    if (end >= 128 && readAt (in, end - 128, tag, 3) && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G')
        end -= 128;
    juce::uint8 ape[32] = {};
    if (end >= 32 && readAt (in, end - 32, ape, 32) && std::memcmp (ape, "APETAGEX", 8) == 0)
    {
        // Little-endian, counting the items and this footer but not the optional header: 100 with
        // a header takes 132 bytes off the end. The tag sits before "TAG", so that one had to come
        // off first.
        const juce::int64 size = ape[12] | (ape[13] << 8) | (ape[14] << 16) | ((juce::int64) ape[15] << 24);
        end -= size + ((ape[23] & 0x80) != 0 ? 32 : 0);
    }

    Header first;
    int frames = 0;
    while (position < end)
    {
        juce::uint8 bytes[4] = {};
        Header header;
        if (end - position < 4 || !readAt (in, position, bytes, 4) || !parse (bytes, header))
        {
            // Leftover bytes after whole frames (an unknown trailing tag) are left alone.
            if (frames > 0 && !looksLikeSync (bytes, end - position))
                report.result = Result::complete;
            return report;
        }
        // A length of 0 would also keep the walk on the spot for ever. Samples counted so far are
        // dropped.
        if (header.frameBytes == 0)
        {
            // Free-format bitrate: frame lengths are not in the headers.
            report = { Result::complete, 0 };
            return report;
        }
        if (frames == 0)
            first = header;
        else if (header.kind != first.kind)
            return report;
        // A frame ending exactly at the end is whole. When truncated, lengthSamples holds the
        // whole frames before the cut.
        if (position + header.frameBytes > end)
        {
            report.result = Result::truncated;
            return report;
        }
        position += header.frameBytes;
        report.lengthSamples += header.samplesPerFrame;
        ++frames;
    }
    if (frames > 0)
        report.result = Result::complete;
    return report;
}

bool MpegFrameChecker::parse (const juce::uint8* b, Header& header)
{
    if (b[0] != 0xff || (b[1] & 0xe0) != 0xe0)
        return false;
    const int version = (b[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const int layer = (b[1] >> 1) & 3;   // 1 layer III, 2 layer II, 3 layer I
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    // Reserved values. Rejecting them also keeps the indexes inside the tables and the rate above
    // 0.
    if (version == 1 || layer == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;

    static constexpr int bitratesKbps[5][15] = {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG 1 layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },    // MPEG 1 layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },     // MPEG 1 layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },    // MPEG 2 layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 }          // MPEG 2 layers II, III
    };
    static constexpr int ratesHz[4][3] = {
        { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 }, { 44100, 48000, 32000 }
    };

    const bool isMpeg1 = version == 3;
    const int table = isMpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const int bitrate = bitratesKbps[table][bitrateIndex] * 1000;
    const int rate = ratesHz[version][rateIndex];
    const int padding = (b[2] >> 1) & 1;

    // Version, layer and sample rate only: bitrate and padding may change between frames of one
    // stream.
    header.kind = (b[1] & 0x1e) << 8 | (b[2] & 0x0c);
    header.samplesPerFrame = layer == 3 ? 384 : (layer == 1 && !isMpeg1 ? 576 : 1152);
    // For example 0xff 0xfb 0x90 is MPEG 1 layer III at 128 kbps and 44100 Hz: 144 * 128000 /
    // 44100 gives 417 bytes, 418 with padding.
    if (bitrate == 0)
        header.frameBytes = 0;
    else if (layer == 3)
        header.frameBytes = (12 * bitrate / rate + padding) * 4;
    else if (layer == 1 && !isMpeg1)
        header.frameBytes = 72 * bitrate / rate + padding;
    else
        header.frameBytes = 144 * bitrate / rate + padding;
    return true;
}
