/*
 * Works out one colour from the component's state and position, step by step, and fills the body
 * with it, fading downwards.
 */
#include "widgets/ButtonBody.h"

#include "widgets/StyleSheet.h"

void drawButtonBody (juce::Graphics& g, juce::Component& component, bool isMouseOver, bool isButtonDown, bool isOn)
{
    const int width = component.getWidth();
    const int height = component.getHeight();
    if (width < 10 || height < 10)
        return;

    auto colour = component.findColour (isOn ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (!isOn)
        colour = colour.withSaturation (juce::jmin (colour.getSaturation(), 0.33f));
    // Placed after the off-state paling, so a component with this property keeps the full on
    // colour even while off.
    if (component.getProperties().contains ("alwaysOn"))
        colour = component.findColour (juce::TextButton::buttonOnColourId);
    if (isMouseOver || isButtonDown)
        colour = colour.brighter (0.2f);
    if (!component.isEnabled())
        colour = colour.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.66f);
    colour =
        colour.withRotatedHue ((float) (component.getX() + component.getY()) / (float) StyleSheet::hueShiftDivisor);
    // The cap comes last, so it bounds the opacity of all states; a disabled body at 0.33 or less
    // stays below it.
    colour = colour.withAlpha (juce::jmin (colour.getFloatAlpha(), 0.45f));

    // On wide buttons the fade ends below the body: at 100 by 20 it reaches zero at y 50, so the
    // lower edge keeps about 60 % of the alpha.
    g.setGradientFill (juce::ColourGradient (colour, (float) width / 2.0f, 0.0f, colour.withAlpha (0.0f),
                                             (float) width / 2.0f, (float) juce::jmax (height, width / 2), false));
    const juce::Rectangle<float> body (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f);
    if ((bool) component.getProperties().getWithDefault ("square", false))
        g.fillRect (body);
    else
        g.fillRoundedRectangle (body, (float) height / 3.0f - 2.0f);
}
