#include "base/PictureDecoder.h"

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
    bool reachesDecoder;
};

class PictureDecoderDamage : public ::testing::TestWithParam<Damage>
{
};

// A PNG with any damage to its chunks never reaches JUCE's decoder, which would never come back.
TEST_P (PictureDecoderDamage, OnlyWholePngsReachTheDecoder)
{
    auto data = soundPng();
    GetParam().apply (data);
    EXPECT_EQ (PictureDecoder::hasIntactPngChunks (data), GetParam().reachesDecoder);
    EXPECT_EQ (PictureDecoder::decode (data).isValid(), GetParam().reachesDecoder);
}

// The chunk after the 8-byte signature is IHDR: length at 8, type at 12, 13 bytes of data, CRC at 29.
INSTANTIATE_TEST_SUITE_P (
    Cases, PictureDecoderDamage,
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
                                   d.replaceAll (broken, sizeof (broken));
                               },
                               false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PictureDecoder, OtherFormatsAreLeftToJuce)
{
    juce::Image image (juce::Image::RGB, 5, 3, true);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    const auto jpeg = out.getMemoryBlock();
    EXPECT_FALSE (PictureDecoder::hasIntactPngChunks (jpeg));
    const auto decoded = PictureDecoder::decode (jpeg);
    EXPECT_EQ (decoded.getWidth(), 5);

    const auto decodedPng = PictureDecoder::decode (soundPng());
    EXPECT_EQ (decodedPng.getPixelAt (2, 1).getARGB(), juce::Colours::orange.getARGB());
}
} // namespace
