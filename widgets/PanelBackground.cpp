#include "widgets/PanelBackground.h"

#include "widgets/StyleSheet.h"

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    constexpr float corner = 4.0f;
    const float divisor = (float) StyleSheet::hueShiftDivisor;

    g.setColour (c);
    g.fillRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f),
                            juce::jmax (r.getHeight() - 2.0f, 0.0f), corner);

    const auto c1 = c.withMultipliedBrightness (1.35f).withRotatedHue (r.getX() / divisor);
    const auto c2 = c.withMultipliedBrightness (0.75f).withRotatedHue ((r.getX() + r.getWidth()) / divisor);
    // Both points are measured from the origin, not from the area's corner, so panels placed away
    // from the origin show a different part of the gradient.
    g.setGradientFill (juce::ColourGradient (c1, 0.2f * r.getWidth(), 0.2f * r.getHeight(), c2, 0.9f * r.getWidth(),
                                             0.9f * r.getHeight(), true));
    g.drawRoundedRectangle (r.getX() + 1.5f, r.getY() + 1.5f, juce::jmax (r.getWidth() - 3.0f, 0.0f),
                            juce::jmax (r.getHeight() - 3.0f, 0.0f), corner, 1.5f);
    g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (r.getWidth() - 1.5f, 0.0f),
                            juce::jmax (r.getHeight() - 1.5f, 0.0f), corner, 1.5f);
}
