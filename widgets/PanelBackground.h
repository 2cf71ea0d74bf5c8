#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Message thread: the rounded, softly lit background of panels (settings windows, notification
// screens): a fill of colour with a double outline whose radial gradient runs from a brighter to a
// darker shade, drifting in hue with the area's position.
void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
