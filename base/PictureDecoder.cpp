#include "base/PictureDecoder.h"

#include <array>
#include <cstring>

namespace
{
const juce::uint8 pngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

bool startsWithPngSignature (const juce::MemoryBlock& data)
{
    return data.getSize() >= sizeof (pngSignature) &&
           std::memcmp (data.getData(), pngSignature, sizeof (pngSignature)) == 0;
}
} // namespace

bool PictureDecoder::hasIntactPngChunks (const juce::MemoryBlock& data)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t{};
        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    if (!startsWithPngSignature (data))
        return false;
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();
    const auto readUint32 = [bytes] (size_t at)
    {
        return ((juce::uint32) bytes[at] << 24) | ((juce::uint32) bytes[at + 1] << 16) |
               ((juce::uint32) bytes[at + 2] << 8) | (juce::uint32) bytes[at + 3];
    };
    for (size_t at = sizeof (pngSignature); at + 12 <= size;)
    {
        const size_t length = readUint32 (at);
        if (length > size - at - 12)
            return false;
        auto crc = 0xffffffffu;
        for (size_t i = at + 4; i < at + 8 + length; ++i)
            crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
        if ((crc ^ 0xffffffffu) != readUint32 (at + 8 + length))
            return false;
        if (std::memcmp (bytes + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + length;
    }
    return false;
}

juce::Image PictureDecoder::decode (const juce::MemoryBlock& data)
{
    // JUCE hands data to its PNG reader on the signature's first four bytes alone, so whatever it
    // would take for a PNG must pass the whole check.
    juce::MemoryInputStream head (data, false);
    if (juce::PNGImageFormat().canUnderstand (head) && !hasIntactPngChunks (data))
        return {};
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}
