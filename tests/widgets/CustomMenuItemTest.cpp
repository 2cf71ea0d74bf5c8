#include "widgets/CustomMenuItem.h"

#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// The rightmost column of the item's picture with any ink in it, or -1.
int rightmostInk (const juce::Image& image)
{
    for (int x = image.getWidth() - 1; x >= 0; --x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return x;
    return -1;
}

// The header menu's entries, in the font a menu item paints with (the graphics context's own):
// each item asks for room for its whole text, which then ends clear of the item's right edge (the
// menu's border runs a few pixels beyond it) instead of touching it or ending in an ellipsis.
TEST (CustomMenuItem, AsksForRoomForItsWholeText)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto& previous = juce::LookAndFeel::getDefaultLookAndFeel();
    StyleSheet sheet;
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
    for (const auto* text : { "Change Colors", "Audio & Midi", "My Account", "Mix Mods" })
    {
        CustomMenuItem item (sheet.icons[StyleSheet::colourSquareIcon], text, false);
        int width = 0, height = 0;
        item.getIdealSize (width, height);
        EXPECT_GE (width, CustomMenuItem::idealWidth) << text;
        EXPECT_EQ (height, CustomMenuItem::idealHeight) << text;
        // The menu gives the item its ideal width less its border on either side.
        const int shown = width - 2 * sheet.getPopupMenuBorderSize();
        item.setSize (shown, height);

        juce::Image picture (juce::Image::ARGB, shown, height, true);
        {
            juce::Graphics g (picture);
            item.paint (g);
        }
        const int textEnd = rightmostInk (picture);
        EXPECT_LE (textEnd, shown - 5) << text;
        // The whole text, no ellipsis: the ink spans what the text itself measures.
        const float textWidth = juce::Font().getStringWidthFloat (text);
        EXPECT_GE ((float) (textEnd - height), textWidth - 3.0f) << text;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (&previous);
}
} // namespace
