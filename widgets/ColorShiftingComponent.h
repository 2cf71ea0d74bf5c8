#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The base component of nearly every panel and widget. Each component keeps its own copy of the
// palette colours, derived from its parent's by a small hue rotation that grows with the
// component's distance from the centre of its display's work area, a slight saturation boost and a
// slight darkening: nested panels drift in hue and darken with depth. The copy is stored as the
// component's own colour properties, so findColour on it (and on children that inherit colours)
// sees the shifted values.
//
// Subclasses call shiftColours first in paint. Parents paint before their children, so a child
// derives from what its parent derived in the same pass.
//
// Threads: message thread only.
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent() = default;
    ~ColorShiftingComponent() override = default;

    // The constant part of the hue rotation (in turns) and the saturation factor per level.
    void setColourShift (float newHueOffset, float newSaturationMultiplier);

    // Recomputes the hue shift from the screen position and, when the component has a parent and the
    // derived colours differ from the present ones, rewrites all of them and repaints. An unmoved
    // component whose parent's colours did not change costs one colour comparison.
    void shiftColours();

    // The hue rotation (in turns) last computed by shiftColours.
    float getHueShift() const noexcept { return hueShift; }
    float getHueOffset() const noexcept { return hueOffset; }
    float getSaturationMultiplier() const noexcept { return saturationMultiplier; }
    float getBrightnessMultiplier() const noexcept { return brightnessMultiplier; }

    // The parent's colour for the id (its own property, else its look and feel's; no further
    // inheritance) rotated by the hue shift, saturated and darkened by this component's factors.
    // Transparent black without a parent.
    juce::Colour derivedColour (int colourId) const;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    // The palette ids that shiftColours writes before the widget colours, in the order written.
    static constexpr int paletteIds[] = { 10021, 10001, 10020, 10000, 10002, 10034, 10031, 10032 };

private:
    // The framework widget colours, derived from the same parent colours.
    void shiftWidgetColours();

    float hueShift = 0.01f;
    float saturationMultiplier = 1.01f;
    float brightnessMultiplier = 0.95f;
    float hueOffset = 0.02f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
