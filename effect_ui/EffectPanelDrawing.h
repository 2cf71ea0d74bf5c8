#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing shared by the effect panels. Colours come from the given component (findColour on it), so
// each panel sees the hue shift of its own position.
//
// Threads: message thread (paint).
struct EffectPanelDrawing
{
    // A titled strip: a radial glow from the top centre, the title in small italics, and a faint
    // line along the bottom edge.
    static void drawSectionHeader (juce::Graphics& g, const juce::Component& colours, const juce::String& title,
                                   juce::Rectangle<float> area);

    // A highlighted rounded box with a centred caption. The caption keeps a 10-pixel margin on each
    // side, so a box narrower than 20 pixels is filled but shows no text.
    static void drawCaptionBox (juce::Graphics& g, const juce::Component& colours, const juce::String& caption,
                                juce::Rectangle<float> box);

    // The first sub-path of curve, opened down (or up) to baselineY at both ends of the curve's
    // bounds, so that filling it closes the shape along the baseline. Later sub-paths are ignored.
    static juce::Path closePathToBaseline (const juce::Path& curve, float baselineY);

    // The width at which a combo box of its current height shows its longest item whole (the look
    // and feel's font, the text label's margins and the arrow's area), and at least minimumWidth.
    static int comboWidthToFit (juce::ComboBox& box, int minimumWidth);
};
