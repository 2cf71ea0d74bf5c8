/*
 * Tests the vertical depth slider that draws its modulator's latest output as bars behind the
 * control. The slider is painted into an image and two pixels near its ends show how far the bars
 * reach. A second test checks the percent range, style and text, using a slider built without a
 * modulator.
 */
#include "modulation_ui/ModSlider.h"

#include <gtest/gtest.h>

namespace
{
struct BarCase
{
    float output;
    bool top, bottom; // whether the bars reach near the top and the bottom edge
};

class DepthSliderBars : public testing::TestWithParam<BarCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// The bars run from the centre toward the top for positive output and the bottom for negative.
TEST_P (DepthSliderBars, FollowTheLatestOutput)
{
    const auto c = GetParam();
    AutoMod::Ptr m (new AutoMod());
    // Red bars let the probe below tell bar from background by the red channel alone.
    m->colour = juce::Colours::red;
    m->latestOutput = c.output;
    ModSlider slider (m);
    slider.setSize (20, 100);
    juce::Image image (juce::Image::ARGB, 20, 100, true);
    {
        juce::Graphics g (image);
        slider.paint (g);
    }
    // Sampled at x = 2, close to the left edge. Rows 3 and 96 lie just inside a height of 100, so
    // only a nearly full bar reaches them.
    const auto probe = [&] (int y) { return image.getPixelAt (2, y).getRed() > 40; };
    EXPECT_EQ (probe (3), c.top);
    EXPECT_EQ (probe (96), c.bottom);
    EXPECT_FLOAT_EQ (ModSlider::barEnd (1.0f, 100.0f), 0.0f);
    EXPECT_FLOAT_EQ (ModSlider::barEnd (-1.0f, 100.0f), 100.0f);
}

// Full output in either direction reaches one end only. An output of 0.5 stops short of the top
// probe, which shows that the length follows the level and not just the sign.
INSTANTIATE_TEST_SUITE_P (Outputs, DepthSliderBars,
                          testing::Values (BarCase{ 1.0f, true, false }, BarCase{ -1.0f, false, true },
                                           BarCase{ 0.0f, false, false }, BarCase{ 0.5f, false, false }));

TEST (DepthSlider, IsAVerticalPercentWithoutTextBox)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ModSlider slider (nullptr);
    EXPECT_EQ (slider.getMinimum(), -100.0);
    EXPECT_EQ (slider.getMaximum(), 100.0);
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (slider.getTextFromValue (50.0), "50 %");
}
} // namespace
