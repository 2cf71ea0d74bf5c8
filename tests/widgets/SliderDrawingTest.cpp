/*
 * Paints knobs and faders into transparent images and reads pixels back to check the geometry, the
 * blank results for small sizes and the reuse of knob layers. The fixture's one SliderDrawing
 * keeps its layers and last knob angle between paints, so successive paintKnob calls within a test
 * are not independent; paintFader is static and has no such state. A test sets the slider's size
 * before painting, since the image takes its dimensions from it.
 */
#include "widgets/SliderDrawing.h"

#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

class SliderDrawingTest : public testing::Test
{
protected:
    SliderDrawingTest()
    {
        sheet.setSeedColour (juce::Colour (0xff2a3550));
        slider.setLookAndFeel (&sheet);
    }
    // Detaches the sheet before either it or the slider is destroyed.
    ~SliderDrawingTest() override { slider.setLookAndFeel (nullptr); }

    juce::Image paintKnob (const SliderDrawing::Values& values)
    {
        // The last argument clears the image to transparent, which isBlank relies on.
        juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        juce::Graphics g (image);
        drawing.paintKnob (g, slider, values);
        return image;
    }

    juce::Image paintFader (const SliderDrawing::Values& values)
    {
        juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        juce::Graphics g (image);
        SliderDrawing::paintFader (g, slider, values, 15);
        return image;
    }

    static bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    }

    // The pixel in the middle of the value ring of a 60 x 60 knob at the given knob angle.
    static juce::Colour ringPixel (const juce::Image& image, float angle)
    {
        // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y: with
        // a radius of 21.15, angle 0 gives the pixel (30, 6).
        const float size = 47.0f; // min (60 - 13, 60 - 8)
        const float radius = size * 0.45f;
        const float cx = 30.0f, cy = 4.0f + size / 2.0f;
        return image.getPixelAt ((int) std::round (cx + radius * std::sin (angle)),
                                 (int) std::round (cy - radius * std::cos (angle)));
    }

    SliderDrawing::Values valuesAt (float v) const
    {
        SliderDrawing::Values values;
        values.value = v;
        values.mainColour = juce::Colour (0xff3070c0).withBrightness (0.75f);
        values.darkShade = values.mainColour.withMultipliedBrightness (0.25f);
        return values;
    }

    // Declared first so that JUCE is initialised before the other members are built and shut down
    // after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    StyleSheet sheet;
    juce::Component slider;
    SliderDrawing drawing;
};

TEST_F (SliderDrawingTest, TheKnobAngleSweepsTwoHundredSeventyDegreesFromTheLowerLeft)
{
    slider.setSize (60, 60);
    paintKnob (valuesAt (0.0f));
    // Clockwise from the top, 225 degrees is the lower left. Value 1 adds 270 and gives 495, which
    // points to 135 degrees at the lower right; the angle is not wrapped at 360.
    EXPECT_NEAR (drawing.getLastKnobAngle(), 225.0f * pi / 180.0f, 1.0e-5f);
    paintKnob (valuesAt (1.0f));
    EXPECT_NEAR (drawing.getLastKnobAngle() - 225.0f * pi / 180.0f, 270.0f * pi / 180.0f, 1.0e-5f);
}

TEST_F (SliderDrawingTest, TheValueRingCoversExactlyTheValuesSpan)
{
    slider.setSize (60, 60);
    const auto empty = paintKnob (valuesAt (0.0f));
    const auto full = paintKnob (valuesAt (1.0f));
    const auto half = paintKnob (valuesAt (0.5f));
    // With the sweep running from 225 to 495 degrees, left (270) is reached at value 1/6, top
    // (360) at 1/2 and right (450) at 5/6. The half-full ring therefore covers left but not right.
    const float top = 0.0f, left = 1.5f * pi, right = 0.5f * pi;

    // At 0 the ring is nowhere; at 1 everywhere on its sweep; at 0.5 up to twelve o'clock.
    for (float angle : { top, left, right })
        EXPECT_NE (ringPixel (empty, angle), ringPixel (full, angle));
    // The ring is expected in the main colour at full brightness, not at the 0.75 that valuesAt
    // sets.
    const auto arc = valuesAt (1.0f).mainColour.withBrightness (1.0f);
    EXPECT_NEAR (ringPixel (full, right).getBrightness(), arc.getBrightness(), 0.05f);
    EXPECT_NE (ringPixel (empty, right), ringPixel (full, right));
    EXPECT_NE (ringPixel (half, left), ringPixel (empty, left));
    EXPECT_EQ (ringPixel (half, right), ringPixel (empty, right));
}

TEST_F (SliderDrawingTest, ANarrowedRangeDrawsAFaintYellowRingOverItsSpan)
{
    slider.setSize (60, 60);
    const auto plain = paintKnob (valuesAt (0.0f));
    auto narrowed = valuesAt (0.0f);
    narrowed.rangeNarrowed = true;
    narrowed.rangeStart = 0.25f;
    narrowed.rangeEnd = 0.75f;
    const auto image = paintKnob (narrowed);

    // The range 0.25 to 0.75 spans 292.5 to 427.5 degrees. Twelve o'clock (360) lies inside it;
    // 0.6 pi is 108 degrees, or 468 on the sweep, and lies outside.
    const auto inside = ringPixel (image, 0.0f);
    const auto outside = ringPixel (image, 0.6f * pi);
    // Red plus green minus twice blue is zero for grey and grows with yellowness, so comparing it
    // with the plain knob at the same pixel detects even a faint tint.
    EXPECT_GT ((int) inside.getRed() + inside.getGreen() - 2 * inside.getBlue(),
               (int) ringPixel (plain, 0.0f).getRed() + ringPixel (plain, 0.0f).getGreen() -
                   2 * ringPixel (plain, 0.0f).getBlue());
    EXPECT_EQ (outside, ringPixel (plain, 0.6f * pi));
}

TEST_F (SliderDrawingTest, SmallKnobsAndShortFadersDrawNothing)
{
    slider.setSize (25, 60);
    EXPECT_TRUE (isBlank (paintKnob (valuesAt (0.5f))));
    slider.setSize (60, 25);
    EXPECT_TRUE (isBlank (paintKnob (valuesAt (0.5f))));
    slider.setSize (60, 60);
    // A value that is not a number must draw nothing, even at a size that otherwise paints.
    EXPECT_TRUE (isBlank (paintKnob (valuesAt (std::nanf ("")))));

    slider.setSize (12, 20);
    EXPECT_TRUE (isBlank (paintFader (valuesAt (0.5f))));
    slider.setSize (12, 38); // a track of 38 - 4 - 15 = 19 pixels is too short
    EXPECT_TRUE (isBlank (paintFader (valuesAt (0.5f))));
    // 40 - 4 - 15 = 21 pixels of track is enough, which puts the limit between 19 and 21.
    slider.setSize (12, 40);
    EXPECT_FALSE (isBlank (paintFader (valuesAt (0.5f))));
}

TEST_F (SliderDrawingTest, AtTheTopTheFaderCapSitsOnePixelBelowTheLabel)
{
    slider.setSize (30, 200);
    const auto image = paintFader (valuesAt (1.0f));
    const int labelHeight = 15;
    // Beside the track, inside the cap's straight edge: the cap's body starts one pixel below the
    // label and its outline (1.25 wide, centred on the edge) stays out of the label.
    const int x = 7;
    // Stays -1 if the column is blank, which the first check below then rejects.
    int firstRow = -1;
    for (int y = 0; y < image.getHeight() && firstRow < 0; ++y)
        if (image.getPixelAt (x, y).getAlpha() != 0)
            firstRow = y;
    EXPECT_GE (firstRow, labelHeight);
    EXPECT_LE (firstRow, labelHeight + 1);
    // Two rows below the label's end the cap must be more than half opaque, so a faint edge alone
    // would not pass.
    EXPECT_GT (image.getPixelAt (x, labelHeight + 2).getAlpha(), 128);
}

TEST_F (SliderDrawingTest, LayersRenderOnlyWhenMarked)
{
    slider.setSize (60, 60);
    paintKnob (valuesAt (0.3f));
    for (int i = 0; i < SliderDrawing::numLayers; ++i)
        EXPECT_EQ (drawing.getLayer (i).renderCount, 1) << "layer " << i;

    // The value changes without a mark, so the layers must be reused; only highlightLayer, marked
    // next, reaches a second render.
    paintKnob (valuesAt (0.6f));
    drawing.markForRedraw (SliderDrawing::highlightLayer);
    paintKnob (valuesAt (0.6f));
    for (int i = 0; i < SliderDrawing::numLayers; ++i)
        EXPECT_EQ (drawing.getLayer (i).renderCount, i == SliderDrawing::highlightLayer ? 2 : 1) << "layer " << i;

    // Layer images never exceed 400 x 400.
    slider.setSize (900, 700);
    // Marking makes the layers render again at the new size, which is above the cap in both
    // directions.
    drawing.markAllForRedraw();
    paintKnob (valuesAt (0.6f));
    EXPECT_EQ (drawing.getLayer (SliderDrawing::knobLayer).image.getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
}
} // namespace
