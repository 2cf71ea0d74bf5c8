#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The base component of every processor panel. Its colours derive from its parent's with a hue
// shift by screen position; this is the part the engine needs: a panel the editor frame can own
// and ask to recompute its shift.
class ColorShiftingComponent : public juce::Component
{
public:
    // Message thread.
    ColorShiftingComponent() = default;
    ~ColorShiftingComponent() override = default;

    // Message thread: recomputes the hue shift from the screen position and repaints.
    void shiftColours();

    // The hue shift (0..1) last computed.
    float getHueShift() const noexcept { return hueShift; }

private:
    float hueShift = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
