/*
 * Gives a component its parent's colours with a hue turned by its distance from the centre of the
 * screen. shiftColours computes the turn, compares the seed colour with what it should be, and on
 * a difference derives the palette and the JUCE widget colours through derivedColour. Since the
 * source is the parent, shifts add up through nested components, and a parent has to be shifted
 * before its children.
 */
#include "widgets/ColorShiftingComponent.h"

#include <cmath>

namespace
{
constexpr int seedColourId = 10021;
constexpr int foregroundColourId = 10006;
constexpr int foregroundCopyColourId = 10007;
constexpr int panelColourId = 10000;
constexpr int edgeColourId = 10002;
constexpr int fillColourId = 10020;
} // namespace

// Stores the values without recolouring; they show after the next shiftColours.
void ColorShiftingComponent::setColourShift (float newHueOffset, float newSaturationMultiplier)
{
    hueOffset = newHueOffset;
    saturationMultiplier = newSaturationMultiplier;
}

juce::Colour ColorShiftingComponent::derivedColour (int colourId) const
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return {};

    // A colour set on the parent itself comes first, so a shifted parent passes on its shifted
    // colour; otherwise the parent's look and feel supplies it.
    const auto source = parent->isColourSpecified (colourId) ? parent->findColour (colourId)
                                                             : parent->getLookAndFeel().findColour (colourId);
    return source.withRotatedHue (hueShift)
        .withMultipliedSaturation (saturationMultiplier)
        .withMultipliedBrightness (brightnessMultiplier);
}

void ColorShiftingComponent::shiftColours()
{
    const auto screen = getScreenPosition();
    const int w = getWidth();
    const int h = getHeight();

    // The work area (without task bars) of the display that holds the component.
    juce::Rectangle<int> userArea;
    // Without a display the area stays empty, and the width test below avoids a division by zero.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        userArea = display->userArea;

    // Integer halves, truncated towards zero, as the layout code everywhere uses them.
    const float dx = (float) ((screen.x + w / 2) - (userArea.getX() + userArea.getWidth() / 2));
    const float dy = (float) ((screen.y + h / 2) - (userArea.getY() + userArea.getHeight() / 2));
    const double distance = std::hypot (dx, dy);
    // Without a display (no screen at all) there is no position to drift by.
    const double drift = userArea.getWidth() > 0 ? 0.15 * distance / userArea.getWidth() : 0.0;
    // On an area 1920 wide, a centre 960 away gives 0.15 * 960 / 1920 = 0.075 of a full hue turn,
    // plus the fixed offset.
    hueShift = (float) drift + hueOffset;

    if (getParentComponent() == nullptr)
        return;

    // The early stop keeps an unchanged panel from re-deriving thirty colours in every paint.
    if (findColour (seedColourId) == derivedColour (seedColourId))
        return;

    // Setting the seed here is what lets the next paint stop early; without that, the repaint
    // below would trigger another one endlessly.
    for (const int id : paletteIds)
        setColour (id, derivedColour (id));
    shiftWidgetColours();
    repaint();
}

void ColorShiftingComponent::shiftWidgetColours()
{
    const auto text = derivedColour (foregroundColourId);
    const auto textCopy = derivedColour (foregroundCopyColourId);
    // For ids that keep their own role: the parent's colour under the same id, shifted.
    const auto same = [this] (int id) { setColour (id, derivedColour (id)); };

    setColour (foregroundColourId, text);
    setColour (foregroundCopyColourId, textCopy);

    same (juce::ComboBox::outlineColourId);
    setColour (juce::ComboBox::textColourId, text);

    same (juce::ListBox::backgroundColourId);
    same (juce::ListBox::outlineColourId);
    setColour (juce::ListBox::textColourId, text);

    for (const int id : { juce::Slider::backgroundColourId, juce::Slider::thumbColourId, juce::Slider::trackColourId,
                          juce::Slider::rotarySliderFillColourId, juce::Slider::rotarySliderOutlineColourId })
        same (id);
    setColour (juce::Slider::textBoxTextColourId, text);
    for (const int id : { juce::Slider::textBoxBackgroundColourId, juce::Slider::textBoxHighlightColourId,
                          juce::Slider::textBoxOutlineColourId })
        same (id);

    // Text editors and labels take their colours from the palette's ids instead of their own, so
    // they match the panel around them.
    setColour (juce::TextEditor::backgroundColourId, derivedColour (panelColourId));
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, textCopy);
    setColour (juce::TextEditor::focusedOutlineColourId, derivedColour (edgeColourId));
    setColour (juce::TextEditor::outlineColourId, derivedColour (fillColourId));

    setColour (juce::Label::backgroundColourId, derivedColour (panelColourId));
    setColour (juce::Label::textColourId, text);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
}
