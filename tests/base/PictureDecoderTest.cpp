/*
 * Feeds sound, damaged, oversized and foreign picture data to PictureDecoder::decode and checks
 * that it returns either a valid image or an invalid one with a reason. The pictures are written
 * in memory by JUCE's own PNG and JPEG writers or come from the damagedPicture helper, and the
 * tests then cut or overwrite their bytes. Sound pictures are compared with what JUCE's readers
 * make of the same data. For the prepared PNGs, PngDecoder::check is also asked directly, and its
 * empty answer must agree with decode.
 */
#include "base/PictureDecoder.h"
#include "base/PngDecoder.h"

#include "support/DamagedPictures.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A small transparent picture with one orange pixel, the intact starting point that each Damage
// case changes in place.
juce::MemoryBlock soundPng()
{
    juce::Image image (juce::Image::ARGB, 6, 4, true);
    image.setPixelAt (2, 1, juce::Colours::orange);
    return pngOf (image);
}

struct Damage
{
    const char* name;
    std::function<void (juce::MemoryBlock&)> apply;
    // True only for the untouched PNG: the test then expects a valid image and an empty reason,
    // otherwise an invalid image and some reason.
    bool reachesDecoder;
};

class PictureDecoderChunks : public ::testing::TestWithParam<Damage>
{
};

// A PNG with any damage to its chunks is refused with a reason.
TEST_P (PictureDecoderChunks, OnlyWholePngsDecode)
{
    auto data = soundPng();
    GetParam().apply (data);
    juce::String why;
    EXPECT_EQ (PictureDecoder::decode (data, &why).isValid(), GetParam().reachesDecoder);
    EXPECT_EQ (why.isEmpty(), GetParam().reachesDecoder) << why;
}

// The chunk after the 8-byte signature is IHDR: length at 8, type at 12, 13 bytes of data, CRC at 29.
INSTANTIATE_TEST_SUITE_P (
    Cases, PictureDecoderChunks,
    ::testing::Values (Damage{ "Sound", [] (juce::MemoryBlock&) {}, true },
                       Damage{ "CutInsideTheLastChunk", [] (juce::MemoryBlock& d) { d.setSize (d.getSize() - 2); },
                               false },
                       Damage{ "CutBeforeIEND", [] (juce::MemoryBlock& d) { d.setSize (d.getSize() - 12); }, false },
                       Damage{ "FlippedDataByte", [] (juce::MemoryBlock& d) { d[20] = (char) (d[20] ^ 0x40); }, false },
                       Damage{ "WrongCrc", [] (juce::MemoryBlock& d) { d[29] = (char) (d[29] ^ 0x01); }, false },
                       Damage{ "LengthPastTheEnd", [] (juce::MemoryBlock& d) { d[8] = (char) 0x7f; }, false },
                       Damage{ "GarbageBetweenSignatureAndIEND",
                               [] (juce::MemoryBlock& d)
                               {
                                   const juce::uint8 broken[] = { 0x89, 'P', 'N', 'G', 1,   2,   3,   4,   5, 6, 7, 8,
                                                                  0,    0,   0,   0,   'I', 'E', 'N', 'D', 0, 0, 0, 0 };
                                   // replaceAll also resizes the block, so these 24 bytes are all
                                   // that is left and nothing of the sound PNG remains behind
                                   // them.
                                   d.replaceAll (broken, sizeof (broken));
                               },
                               false }),
    [] (const auto& info) { return std::string (info.param.name); });

class PictureDecoderDamage : public ::testing::TestWithParam<parvane::test::PictureDamage>
{
};

// PNGs of whole chunks with their right CRCs around damaged image data, and JPEGs cut short or with
// damaged headers: inside JUCE's readers libpng and libjpeg failed in ways those readers never came
// back from. Each is refused with a reason, and never reaches a decoder that cannot recover.
TEST_P (PictureDecoderDamage, RefusesDamagedPicturesWithAReason)
{
    const auto data = parvane::test::damagedPicture (GetParam().name);
    juce::String why;
    const auto image = PictureDecoder::decode (data, &why);

    EXPECT_EQ (image.isValid(), GetParam().isSound) << why;
    // check must reach the same verdict as decode on its own, an empty string meaning sound. It
    // reads PNGs only, so JPEG cases skip it.
    if (!GetParam().isJpeg)
        EXPECT_EQ (PngDecoder::check (data.getData(), data.getSize()).isEmpty(), GetParam().isSound);
    if (GetParam().isSound)
    {
        EXPECT_EQ (image.getWidth(), 6);
        EXPECT_EQ (image.getHeight(), 4);
        // Exact colours are compared for PNGs only, as JPEG is lossy and has no alpha. The 0x80 at
        // the corner shows that partial transparency survives decoding.
        if (!GetParam().isJpeg)
        {
            EXPECT_EQ (image.getPixelAt (2, 1).getARGB(), juce::Colours::orange.getARGB());
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0x80);
        }
    }
    else
    {
        EXPECT_TRUE (why.isNotEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, PictureDecoderDamage, ::testing::ValuesIn (parvane::test::pictureDamages()),
                          [] (const auto& info) { return std::string (info.param.name); });

// Cut anywhere, or with any of its bytes changed, a JPEG never crashes the decode.
TEST (PictureDecoder, AJpegCutOrScrambledAnywhereNeverCrashes)
{
    juce::Image image (juce::Image::RGB, 64, 48, true);
    juce::Random random (3);
    // Random colours give the JPEG plenty of image data, so the cuts and changed bytes below fall
    // in many different places.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    const auto jpeg = out.getMemoryBlock();

    // The length stays below the full size, so each block here is a truly cut JPEG and must be
    // refused, even when only its last few bytes are gone.
    for (size_t length = 3; length < jpeg.getSize(); length += 7)
    {
        juce::String why;
        EXPECT_FALSE (PictureDecoder::decode (juce::MemoryBlock (jpeg.getData(), length), &why).isValid()) << length;
        EXPECT_TRUE (why.isNotEmpty()) << length;
    }
    for (int seed = 0; seed < 200; ++seed)
    {
        auto scrambled = jpeg;
        juce::Random r (seed);
        // Changes one to eight bytes depending on the seed: seed 10 gives 10 % 8 = 2, so k runs
        // from 0 to 2 and three bytes are written. Indices start at 2 to keep the JPEG start
        // marker, without which the data would no longer count as a JPEG.
        for (int k = 0; k <= seed % 8; ++k)
            scrambled[2 + r.nextInt ((int) scrambled.getSize() - 2)] = (char) r.nextInt (256);
        juce::String why;
        const auto decoded = PictureDecoder::decode (scrambled, &why);
        // Either outcome is allowed, since a changed byte may only alter some pixels or even get
        // its old value back. What must not happen is a failure without a reason.
        EXPECT_TRUE (decoded.isValid() || why.isNotEmpty()) << seed;
    }
}

TEST (PictureDecoder, GivesWhatJucesOwnReaderGivesForSoundPictures)
{
    // ARGB runs with alpha from 40 to 200 across the columns and RGB with opaque pixels, so both
    // pixel formats and partial transparency are compared.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        juce::Image image (format, 9, 7, true);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                image.setPixelAt (x, y,
                                  juce::Colour ((juce::uint8) (x * 28), (juce::uint8) (y * 36), 200,
                                                (juce::uint8) (format == juce::Image::ARGB ? 40 + x * 20 : 255)));
        const auto data = pngOf (image);
        const auto ours = PictureDecoder::decode (data);
        const auto juces = juce::PNGImageFormat::loadFrom (data.getData(), data.getSize());
        ASSERT_TRUE (ours.isValid());
        // The format is compared as well as the pixels, so an opaque picture that came back as
        // ARGB would fail even with equal colours.
        EXPECT_EQ (ours.getFormat(), juces.getFormat());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ (ours.getPixelAt (x, y).getARGB(), juces.getPixelAt (x, y).getARGB());
    }
}

TEST (PictureDecoder, RefusesPicturesBeyondTheSizeLimitBeforeAllocating)
{
    // A header that claims a picture of 100,000 x 100,000 pixels.
    auto data = parvane::test::damagedPicture ("Sound");
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // Width and height are big-endian 32-bit numbers at bytes 16 and 20: 0x000186a0 is 100,000.
    bytes[16] = 0x00, bytes[17] = 0x01, bytes[18] = 0x86, bytes[19] = 0xa0;
    bytes[20] = 0x00, bytes[21] = 0x01, bytes[22] = 0x86, bytes[23] = 0xa0;
    // The CRC covers the 4 type bytes and the 13 data bytes, 17 in all from byte 12. It must be
    // renewed and stored high byte first, or the header would be refused for its CRC before its
    // size mattered.
    const auto crc = crc32 (0, bytes + 12, 17);
    bytes[29] = (juce::uint8) (crc >> 24), bytes[30] = (juce::uint8) (crc >> 16), bytes[31] = (juce::uint8) (crc >> 8),
    bytes[32] = (juce::uint8) crc;

    juce::String why;
    EXPECT_FALSE (PictureDecoder::decode (data, &why).isValid());
    // The wording of the reason proves that the size limit refused the picture and not some other
    // check.
    EXPECT_TRUE (why.contains ("larger than")) << why;
}

// Pictures from outside are PNGs or JPEGs; a JPEG decodes as JUCE's reader would give it, and
// anything else (a GIF, or what JUCE would take for a PNG without its signature) is refused.
TEST (PictureDecoder, ReadsJpegsAndRefusesOtherFormats)
{
    juce::Image image (juce::Image::RGB, 5, 3, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    const auto jpeg = out.getMemoryBlock();
    const auto ours = PictureDecoder::decode (jpeg);
    const auto juces = juce::ImageFileFormat::loadFrom (jpeg.getData(), jpeg.getSize());
    ASSERT_EQ (ours.getBounds(), juce::Rectangle<int> (5, 3));
    EXPECT_EQ (ours.getFormat(), juces.getFormat());
    // Both sides decode the same JPEG bytes, so the loss from compression is the same for both and
    // the pixel can be compared exactly with JUCE's result rather than with orange.
    EXPECT_EQ (ours.getPixelAt (2, 1).getARGB(), juces.getPixelAt (2, 1).getARGB());

    // The explicit lengths leave out the terminating zero of each literal, so the blocks hold just
    // the visible characters.
    for (const auto& other : { juce::MemoryBlock ("xPNG and then anything", 22), juce::MemoryBlock ("GIF89a....", 10) })
    {
        juce::String why;
        EXPECT_FALSE (PictureDecoder::decode (other, &why).isValid());
        EXPECT_TRUE (why.isNotEmpty());
    }
}
} // namespace
