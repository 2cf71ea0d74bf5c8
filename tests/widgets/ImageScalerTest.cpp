#include "widgets/ImageScaler.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Premultiplied noise with every alpha, so both the colour and the alpha interpolation count.
juce::Image noise (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random random (11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour (random.nextInt()).withAlpha ((juce::uint8) random.nextInt (256)));
    return image;
}

// The largest difference of any channel of any pixel, in 8-bit levels.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth() * 4; ++x)
            largest = juce::jmax (largest, std::abs ((int) pa.getLinePointer (y)[x] - (int) pb.getLinePointer (y)[x]));
    return largest;
}

struct ScaleCase
{
    int sourceW, sourceH, w, h;
};

class ImageScaling : public testing::TestWithParam<ScaleCase>
{
};

// The renderer's own scaled draw at medium quality onto a cleared image is the reference.
TEST_P (ImageScaling, GivesWhatTheRenderersBilinearDrawGives)
{
    const auto c = GetParam();
    const auto source = noise (c.sourceW, c.sourceH);
    juce::Image reference (juce::Image::ARGB, c.w, c.h, true);
    {
        juce::Graphics g (reference);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (source, 0, 0, c.w, c.h, 0, 0, c.sourceW, c.sourceH, false);
    }

    ImageScaler scaler;
    const auto& scaled = scaler.scale (source, c.w, c.h);
    ASSERT_EQ (scaled.getBounds(), reference.getBounds());
    // Rounding once per axis instead of once per pixel, and the renderer stepping its sample
    // positions in 1/256ths, are worth up to three levels.
    EXPECT_LE (largestDifference (scaled, reference), 3);

    // A second frame of other content at the same size is scaled afresh.
    juce::Image other (juce::Image::ARGB, c.sourceW, c.sourceH, true);
    other.clear (other.getBounds(), juce::Colours::white);
    EXPECT_EQ (scaler.scale (other, c.w, c.h).getPixelAt (c.w / 2, c.h / 2), juce::Colours::white);
}

INSTANTIATE_TEST_SUITE_P (Sizes, ImageScaling,
                          testing::Values (ScaleCase{ 320, 180, 480, 270 }, ScaleCase{ 100, 80, 250, 120 },
                                           ScaleCase{ 200, 120, 200, 120 }, ScaleCase{ 300, 200, 150, 100 },
                                           ScaleCase{ 7, 5, 64, 3 }));

TEST (ImageScaler, MapsPixelCentresAndRepeatsTheBorder)
{
    // Up by 1.5: output 0 sits before source 0's centre (the border repeats), output 1 at 0.5.
    const auto axis = ImageScaler::makeAxis (4, 6);
    EXPECT_EQ (axis.index[0], 0);
    EXPECT_EQ (axis.weight[0], 0u);
    EXPECT_EQ (axis.index[1], 0);
    EXPECT_EQ (axis.weight[1], 128u);
    EXPECT_EQ (axis.index[5], 3);
    EXPECT_EQ (axis.next[5], 3);
}

TEST (ImageScaler, GivesNothingForAnEmptySizeOrAPictureWithoutAlpha)
{
    ImageScaler scaler;
    EXPECT_FALSE (scaler.scale (noise (10, 10), 0, 10).isValid());
    EXPECT_FALSE (scaler.scale (juce::Image (juce::Image::RGB, 10, 10, true), 20, 20).isValid());
    EXPECT_FALSE (scaler.scale (juce::Image(), 20, 20).isValid());
}
} // namespace
