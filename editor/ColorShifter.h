#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The colour panel of the header's "Change Colors": hue, saturation and brightness sliders that
// re-seed the default look and feel, so that the whole window takes the new palette while the user
// drags. It closes itself (removes itself from its parent and deletes itself) as soon as neither it
// nor one of its sliders has the keyboard focus and no slider is being dragged; one still open at
// shutdown is deleted then.
//
// Create it with new; its parent never owns it. Message thread.
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    // The seed the three sliders stand for.
    juce::Colour getColour() const;
    // Re-seeds the default look and feel from the sliders and tells the window.
    void updateColour();
    // Whether the panel stays open now: it, or a child, has the focus, or a slider is held.
    bool shouldStayOpen() const;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;

    juce::Slider hue, saturation, brightness;

    static constexpr float minSaturation = 0.1f, maxSaturation = 0.66f;
    static constexpr float minBrightness = 0.05f, maxBrightness = 0.95f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};

// Message thread: the two-pixel outline of a floating panel, brighter while the mouse is over it and
// brighter still while it has the focus. Nothing for a component smaller than 8 by 8.
void drawPanelOutline (juce::Graphics& g, juce::Component& c);
