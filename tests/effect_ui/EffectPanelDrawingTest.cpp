#include "effect_ui/EffectPanelDrawing.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Painted
{
    juce::Component source;
    juce::Image image{ juce::Image::ARGB, 60, 40, true };

    Painted()
    {
        source.setColour (10031, juce::Colours::red);
        source.setColour (10032, juce::Colours::white);
    }
};

int countOtherPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y) != colour ? 1 : 0;
    return n;
}
} // namespace

TEST (EffectPanelDrawing, ANarrowCaptionBoxIsFilledButShowsNoText)
{
    for (float width : { 19.0f, 50.0f })
    {
        Painted p;
        {
            juce::Graphics g (p.image);
            EffectPanelDrawing::drawCaptionBox (g, p.source, "Caption", { 0.0f, 0.0f, width, 30.0f });
        }
        // Inside the rounded corners, anything but the fill is text.
        const int text =
            countOtherPixels (p.image, juce::Rectangle<int> (0, 0, (int) width, 30).reduced (3), juce::Colours::red);
        // The fill covers the inside of the rounded box either way.
        EXPECT_EQ (p.image.getPixelAt ((int) width / 2, 2), juce::Colours::red) << width;
        if (width < 20.0f)
            EXPECT_EQ (text, 0);
        else
            EXPECT_GT (text, 0);
    }
}

TEST (EffectPanelDrawing, ClosingToTheBaselineKeepsOnlyTheFirstSubPath)
{
    juce::Path line;
    line.startNewSubPath (0.0f, 5.0f);
    line.lineTo (100.0f, 5.0f);

    const auto shape = EffectPanelDrawing::closePathToBaseline (line, 50.0f);
    EXPECT_EQ (shape.getBounds(), juce::Rectangle<float> (0.0f, 5.0f, 100.0f, 45.0f));
    // An open outline: down the left side, along the curve, down the right side, never closed.
    std::vector<juce::Point<float>> points;
    bool closed = false;
    for (juce::Path::Iterator it (shape); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::closePath)
            closed = true;
        else
            points.push_back ({ it.x1, it.y1 });
    }
    const std::vector<juce::Point<float>> expected{ { 0, 50 }, { 0, 5 }, { 100, 5 }, { 100, 50 } };
    EXPECT_EQ (points, expected);
    EXPECT_FALSE (closed);

    juce::Path two = line;
    two.startNewSubPath (0.0f, 80.0f);
    two.lineTo (100.0f, 90.0f);
    const auto first = EffectPanelDrawing::closePathToBaseline (two, 50.0f);
    // The second sub-path reaches y 90 but adds nothing to the fill.
    EXPECT_TRUE (first.contains (50.0f, 30.0f));
    EXPECT_FALSE (first.contains (50.0f, 70.0f));
}

TEST (EffectPanelDrawing, SectionHeaderDrawsItsBottomLine)
{
    juce::Component c;
    c.setColour (10020, juce::Colours::black);
    c.setColour (10001, juce::Colours::black);
    c.setColour (10008, juce::Colours::black);
    c.setColour (10006, juce::Colours::white);
    juce::Image image (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (image);
        EffectPanelDrawing::drawSectionHeader (g, c, "", { 0.0f, 0.0f, 100.0f, 20.0f });
    }
    // The strip is filled, and the line along its bottom edge is lighter than the fill above it.
    EXPECT_GT (image.getPixelAt (50, 10).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (50, 20).getBrightness() + image.getPixelAt (50, 19).getBrightness(),
               image.getPixelAt (50, 10).getBrightness());
}
