#pragma once

// Pictures for the tests of picture decoding, the way a hostile service or a broken disk would
// deliver them: PNG files made byte by byte, sound ones and ones whose chunks are all whole with
// their right CRCs but whose image data is damaged; and JPEG files cut short or with damaged headers.

#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace parvane::test
{
struct PictureDamage
{
    const char* name;
    bool isSound;
    bool isJpeg = false;

    // A file name for the picture, with its format's extension.
    juce::String fileName() const { return juce::String (name) + (isJpeg ? ".jpeg" : ".png"); }
};

// The kinds of damage. PNGs: a 6 x 4 RGBA picture (one orange pixel at 2, 1). JPEGs: a 6 x 4 RGB
// picture.
inline const std::vector<PictureDamage>& pictureDamages()
{
    static const std::vector<PictureDamage> damages = {
        { "Sound", true },
        { "SoundInterlaced", true },
        { "TruncatedZlibStream", false },
        { "BadAdlerChecksum", false },
        { "WrongFilterByte", false },
        { "ShortRows", false },
        { "ExtraRows", false },
        { "DamagedDeflateData", false },
        { "InterlacedShortPass", false },
        { "SoundJpeg", true, true },
        { "JpegCutInItsHeaders", false, true },
        { "JpegCutInItsImage", false, true },
        { "JpegOfNoWidth", false, true },
    };
    return damages;
}

namespace detail
{
inline void appendUint32 (juce::MemoryBlock& block, juce::uint32 value)
{
    const juce::uint8 bytes[] = { (juce::uint8) (value >> 24), (juce::uint8) (value >> 16), (juce::uint8) (value >> 8),
                                  (juce::uint8) value };
    block.append (bytes, 4);
}

inline void appendChunk (juce::MemoryBlock& block, const char* type, const juce::MemoryBlock& data)
{
    appendUint32 (block, (juce::uint32) data.getSize());
    juce::MemoryBlock typeAndData (type, 4);
    typeAndData.append (data.getData(), data.getSize());
    block.append (typeAndData.getData(), typeAndData.getSize());
    appendUint32 (block, (juce::uint32) crc32 (0, static_cast<const Bytef*> (typeAndData.getData()),
                                               (uInt) typeAndData.getSize()));
}

inline juce::MemoryBlock zlibOf (const std::vector<juce::uint8>& raw)
{
    uLongf size = compressBound ((uLong) raw.size());
    std::vector<juce::uint8> out (size);
    compress2 (out.data(), &size, raw.data(), (uLong) raw.size(), 9);
    return juce::MemoryBlock (out.data(), size);
}

// The filtered rows of a 6 x 4 RGBA picture, one pass or Adam7's seven (filter 0 throughout).
inline std::vector<juce::uint8> rawRows (bool isInterlaced)
{
    const auto pixel = [] (int x, int y) -> std::vector<juce::uint8>
    {
        if (x == 2 && y == 1)
            return { 0xff, 0xa5, 0x00, 0xff };
        return { 0x20, 0x40, 0x60, 0x80 };
    };
    std::vector<juce::uint8> raw;
    const auto addRows = [&] (int x0, int y0, int dx, int dy)
    {
        for (int y = y0; y < 4; y += dy)
        {
            if (x0 >= 6)
                return;
            raw.push_back (0);
            for (int x = x0; x < 6; x += dx)
                for (auto byte : pixel (x, y))
                    raw.push_back (byte);
        }
    };
    if (!isInterlaced)
    {
        addRows (0, 0, 1, 1);
        return raw;
    }
    const int adam7[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
                              { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    for (const auto& p : adam7)
        addRows (p[0], p[1], p[2], p[3]);
    return raw;
}

inline juce::MemoryBlock pngWith (const juce::MemoryBlock& imageData, bool isInterlaced)
{
    const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    juce::MemoryBlock png (signature, sizeof (signature));

    juce::MemoryBlock header;
    appendUint32 (header, 6);
    appendUint32 (header, 4);
    const juce::uint8 rest[] = { 8, 6, 0, 0, (juce::uint8) (isInterlaced ? 1 : 0) };
    header.append (rest, sizeof (rest));
    appendChunk (png, "IHDR", header);

    // The image data in two chunks, as encoders split it.
    const auto half = imageData.getSize() / 2;
    appendChunk (png, "IDAT", juce::MemoryBlock (imageData.getData(), half));
    appendChunk (png, "IDAT",
                 juce::MemoryBlock (static_cast<const char*> (imageData.getData()) + half, imageData.getSize() - half));
    appendChunk (png, "IEND", {});
    return png;
}

inline juce::MemoryBlock damagedJpeg (const std::string& damage)
{
    juce::Image image (juce::Image::RGB, 6, 4, true);
    image.setPixelAt (2, 1, juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    auto data = out.getMemoryBlock();
    auto* bytes = static_cast<juce::uint8*> (data.getData());

    // The frame header (0xffc0) holds the height and width after its length and precision.
    size_t frame = 2;
    while (frame + 9 < data.getSize() && !(bytes[frame] == 0xff && bytes[frame + 1] == 0xc0))
        ++frame;

    if (damage == "JpegCutInItsHeaders")
        data.setSize (frame + 4);
    else if (damage == "JpegCutInItsImage")
        data.setSize (data.getSize() - 40);
    else if (damage == "JpegOfNoWidth")
        bytes[frame + 7] = bytes[frame + 8] = 0;
    return data;
}
} // namespace detail

// The picture with the named damage; every chunk of a PNG carries its right CRC.
inline juce::MemoryBlock damagedPicture (const std::string& damage)
{
    using namespace detail;
    if (damage.find ("Jpeg") != std::string::npos)
        return damagedJpeg (damage);

    const bool isInterlaced = damage == "SoundInterlaced" || damage == "InterlacedShortPass";
    auto raw = rawRows (isInterlaced);

    if (damage == "WrongFilterByte")
        raw[1 + 6 * 4] = 7; // the second row's filter
    else if (damage == "ShortRows")
        raw.resize (raw.size() - 1 - 6 * 4); // the last row is missing
    else if (damage == "ExtraRows")
        raw.insert (raw.end(), raw.begin(), raw.begin() + 1 + 6 * 4);
    else if (damage == "InterlacedShortPass")
        raw.pop_back();

    auto data = zlibOf (raw);
    auto* bytes = static_cast<juce::uint8*> (data.getData());

    if (damage == "TruncatedZlibStream")
        data.setSize (data.getSize() - 9);
    else if (damage == "BadAdlerChecksum")
        bytes[data.getSize() - 1] ^= 0x5a;
    else if (damage == "DamagedDeflateData")
        for (size_t i = 2; i + 4 < data.getSize(); i += 3)
            bytes[i] ^= 0xff;

    return pngWith (data, isInterlaced);
}
} // namespace parvane::test
