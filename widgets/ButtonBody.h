#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Message thread: the translucent, gradient-filled body every button-like control of the program
// draws: its colour is the component's TextButton buttonOnColourId (on, or with the property
// "alwaysOn") or buttonColourId (off, kept pale), brighter under the pointer or while pressed, faded
// when disabled, and drifting in hue with the component's position. The property "square" gives
// square corners. Nothing is drawn on a component narrower or lower than 10 pixels.
void drawButtonBody (juce::Graphics& g, juce::Component& component, bool isMouseOver, bool isButtonDown, bool isOn);
