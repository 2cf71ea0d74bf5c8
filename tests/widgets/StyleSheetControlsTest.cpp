/*
 * Paints buttons, labels, sliders, a combo box and a knob with StyleSheet's drawing code into
 * off-screen images and judges most results by their pixels. The fixture owns one sheet; adopt
 * ties a component to it and gives it a size, render turns it into an image, and samePixels or
 * isBlank gives the verdict. Some tests call a drawing function directly to control its area or
 * arguments. Components are detached from the sheet before they are destroyed.
 */
#include "widgets/ButtonBody.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// Paints a component as the screen would, into an image of its own size.
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // getPixelAt answers transparent black outside an image, so without this check a larger image
    // with a transparent margin could pass as equal.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

class StyleSheetControls : public testing::Test
{
protected:
    StyleSheet sheet;

    template <typename ComponentType>
    void adopt (ComponentType& component, int width, int height)
    {
        // The sheet is set first so that the layout started by setSize already uses it. The
        // component keeps a link to the sheet, which the caller has to undo with setLookAndFeel
        // (nullptr).
        component.setLookAndFeel (&sheet);
        component.setSize (width, height);
    }

    juce::Image renderLabel (const juce::String& name, const juce::String& text, int width, int height)
    {
        juce::Label label (name, text);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::darkblue);
        adopt (label, width, height);
        auto image = render (label);
        label.setLookAndFeel (nullptr);
        return image;
    }

    juce::Image renderButton (const juce::String& text, int width, int height)
    {
        juce::TextButton button (text);
        adopt (button, width, height);
        auto image = render (button);
        button.setLookAndFeel (nullptr);
        return image;
    }
};

struct SizeCase
{
    int width;
    int height;
    bool showsText;
};

class TextButtonSizes : public StyleSheetControls, public testing::WithParamInterface<SizeCase>
{
};

// Both pictures share a size, so the button's body cancels out and a difference can come from the
// text alone. At 80 x 11 they have to match, at 80 x 12 they must not.
TEST_P (TextButtonSizes, ShowTheirTextOnlyWhenItFits)
{
    const auto [width, height, showsText] = GetParam();
    const bool differs = !samePixels (renderButton ("Load", width, height), renderButton ({}, width, height));
    EXPECT_EQ (differs, showsText);
}

// Sizes around the limit of 12 pixels: 11 is too little in either direction, even with ample room
// in the other, and a height of exactly 12 is enough.
INSTANTIATE_TEST_SUITE_P (Sizes, TextButtonSizes,
                          testing::Values (SizeCase{ 80, 11, false }, SizeCase{ 11, 40, false },
                                           SizeCase{ 80, 12, true }, SizeCase{ 80, 30, true }));

class LabelSizes : public StyleSheetControls, public testing::WithParamInterface<SizeCase>
{
};

TEST_P (LabelSizes, ShowOnlyTheirBackgroundWhenTooSmall)
{
    const auto [width, height, showsText] = GetParam();
    const auto withText = renderLabel ("name", "Volume", width, height);
    EXPECT_EQ (!samePixels (withText, renderLabel ("name", {}, width, height)), showsText);
    EXPECT_EQ (withText.getPixelAt (0, 0), juce::Colour (juce::Colours::darkblue)) << "the background always shows";
}

INSTANTIATE_TEST_SUITE_P (Sizes, LabelSizes,
                          testing::Values (SizeCase{ 80, 9, false }, SizeCase{ 9, 30, false }, SizeCase{ 80, 10, true },
                                           SizeCase{ 80, 24, true }));
} // namespace

// The name "password" decides the masking, with one asterisk per character: "abc" looks like
// "***". The second check rules out that the first passes because no text is drawn at all.
TEST_F (StyleSheetControls, APasswordLabelMasksItsText)
{
    EXPECT_TRUE (samePixels (renderLabel ("password", "abc", 80, 24), renderLabel ("plain", "***", 80, 24)));
    EXPECT_FALSE (samePixels (renderLabel ("password", "abc", 80, 24), renderLabel ("plain", "abc", 80, 24)));
    // The word itself stays readable: it is the field's caption, not a secret.
    EXPECT_TRUE (
        samePixels (renderLabel ("password", "password", 120, 24), renderLabel ("plain", "password", 120, 24)));
}

namespace
{
struct FillCase
{
    // Over -1..1 a value maps to x = (value + 1) / 2 * 200: 0.5 gives 150, -0.5 gives 50, and 0
    // sits at 100.
    double value;
    int fillFrom; // pixels of a 200-pixel track
    int fillTo;
};

class BipolarSlider : public StyleSheetControls, public testing::WithParamInterface<FillCase>
{
};

TEST_P (BipolarSlider, FillsFromZeroToTheValue)
{
    const auto [value, fillFrom, fillTo] = GetParam();
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (-1.0, 1.0);
    slider.setValue (value, juce::dontSendNotification);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::black);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
    adopt (slider, 200, 20);

    juce::Image image (juce::Image::ARGB, 200, 20, true);
    {
        // The three positions passed are 0, so the fill has to come from the slider's own value
        // and range. The Graphics object ends with the block, before any pixel is read.
        juce::Graphics g (image);
        sheet.drawLinearSlider (g, 0, 0, 200, 20, 0.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    }
    slider.setLookAndFeel (nullptr);

    // Probe the track's middle row away from the thumb (10 pixels wide around the value).
    const int thumbCentre = juce::jlimit (5, 195, (int) ((value + 1.0) / 2.0 * 200.0));
    for (int x = 2; x < 198; x += 4)
    {
        // Skips half the thumb's 10 pixels plus 2 for its soft edge. At value 1.0 thumbCentre is
        // 195, not 200, so the probes at 190 and 194 drop out.
        if (std::abs (x - thumbCentre) <= 7)
            continue;
        // One pixel either side of both ends belongs to neither group, as an edge may be blended
        // there. For 0.5 the probes from 102 to 142 must be red and those up to 98 black.
        const bool filled = x > fillFrom + 1 && x < fillTo - 1;
        const bool outside = x < fillFrom - 1 || x > fillTo + 1;
        const auto pixel = image.getPixelAt (x, 7);
        if (filled)
        {
            EXPECT_EQ (pixel, juce::Colour (juce::Colours::red)) << "x " << x;
        }
        else if (outside)
        {
            EXPECT_EQ (pixel, juce::Colour (juce::Colours::black)) << "x " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Values, BipolarSlider,
                          testing::Values (FillCase{ 0.5, 100, 150 }, FillCase{ -0.5, 50, 100 },
                                           FillCase{ 1.0, 100, 200 }));
} // namespace

// The height has to exceed twice the thumb's quarter: 2 * 8 = 16, so 16 leaves the image blank and
// 17 paints.
TEST_F (StyleSheetControls, AVerticalThumbNeedsRoomForBothHalves)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    adopt (slider, 40, 16);
    // The slider keeps its 40 x 16 size throughout, so what changes between the two calls is the
    // height handed to the drawing function.
    const auto drawThumb = [&] (int height)
    {
        juce::Image image (juce::Image::ARGB, 40, height, true);
        juce::Graphics g (image);
        sheet.drawLinearSliderThumb (g, 0, 0, 40, height, 0.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
        return image;
    };
    // A 40-pixel-wide thumb is 35 wide with quarter 8: a 16-pixel slider cannot hold it.
    EXPECT_TRUE (isBlank (drawThumb (16)));
    EXPECT_FALSE (isBlank (drawThumb (17)));
    slider.setLookAndFeel (nullptr);
}

TEST_F (StyleSheetControls, AComboBoxAlwaysCentresItsText)
{
    juce::ComboBox box;
    box.addItem ("Low pass", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setJustificationType (juce::Justification::centredLeft);
    adopt (box, 120, 24);
    render (box);
    EXPECT_EQ (box.getJustificationType(), juce::Justification (juce::Justification::centred));
    box.setLookAndFeel (nullptr);
}

TEST_F (StyleSheetControls, AKnobKeepsItsTextInsideTheArc)
{
    juce::Slider knob ("Drive");
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
    knob.setRange (0.0, 10.0);
    knob.setValue (0.0, juce::dontSendNotification);
    adopt (knob, 80, 80);
    const auto atMinimum = render (knob);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    // Value and range stay as they were, so the arc cannot explain a difference; it has to come
    // from the changed name or suffix.
    knob.setName ({});
    knob.setTextValueSuffix (" dB");
    EXPECT_FALSE (samePixels (atMinimum, render (knob))) << "the name and value are drawn even at the minimum";
    knob.setLookAndFeel (nullptr);
}

TEST_F (StyleSheetControls, ButtonBodiesNeedTenPixelsEachWay)
{
    juce::TextButton button;
    // The height is ample, but a width of 8 is below the limit, which suppresses the body even
    // with all three flags set.
    adopt (button, 8, 40);
    juce::Image image (juce::Image::ARGB, 8, 40, true);
    {
        juce::Graphics g (image);
        drawButtonBody (g, button, true, true, true);
    }
    EXPECT_TRUE (isBlank (image));

    button.setSize (40, 20);
    juce::Image drawn (juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g (drawn);
        drawButtonBody (g, button, false, false, true);
    }
    EXPECT_FALSE (isBlank (drawn));
    button.setLookAndFeel (nullptr);
}
