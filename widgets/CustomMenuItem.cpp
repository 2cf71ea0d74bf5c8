#include "widgets/CustomMenuItem.h"

#include "widgets/StyleSheet.h"

#include <cmath>

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& source, juce::String itemText, bool isTicked)
    : juce::PopupMenu::CustomComponent (true)
    , text (std::move (itemText))
    , ticked (isTicked)
{
    icon.setPath (source.getPath());
    icon.setFill (source.getFill());
    icon.setStrokeFill (source.getStrokeFill());
    icon.setStrokeThickness (1.0f);
}

void CustomMenuItem::getIdealSize (int& width, int& height)
{
    // The text starts one item height in (after the icon) and is written in the graphics context's
    // own font; it gets room to end clear of the menu's border rather than touching it or being cut.
    const int textWidth = text.isEmpty() ? 0 : (int) std::ceil (juce::Font().getStringWidthFloat (text));
    width = juce::jmax (idealWidth, idealHeight + textWidth + textMargin);
    height = idealHeight;
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const juce::Rectangle<float> body (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f);
    const auto edge = findColour (StyleSheet::edgeColourId);

    if (isMouseOverOrDragging (true) || isItemHighlighted())
    {
        g.setColour (edge.withAlpha (0.5f));
        g.fillRect (body);
    }
    if (ticked)
    {
        g.setColour (edge.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (body);
    }

    if (text.isEmpty())
    {
        icon.drawWithin (g, { 10.0f, 3.0f, (float) juce::jmax (width - 20, 0), (float) juce::jmax (height - 6, 0) },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
        return;
    }

    const float side = (float) juce::jmax (height - 12, 0);
    icon.drawWithin (g, { 6.0f, 6.0f, side, side }, juce::RectanglePlacement::centred, 1.0f);
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.drawText (text, height, 0, width - height, height, juce::Justification::centredLeft, true);
}
