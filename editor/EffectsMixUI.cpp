/*
 * Stacks a chain's enable button over its mix slider on a rounded panel. Both controls are bound
 * to the chain's parameters on construction, so the component keeps no values of its own.
 */
#include "editor/EffectsMixUI.h"

#include "hosting/EffectsHost.h"
#include "widgets/StyleSheet.h"

EffectsMixUI::EffectsMixUI (EffectsHost& chain)
    : enable (chain.fxEnable.get())
    , mix (chain.fxMix.get())
{
    setName ("Master");
    enable.setName ("FX Enable");
    enable.setLabelText ("FX");
    enable.setTooltip ("FX Enable\nSwitch the whole chain on or off");
    mix.setNameAndRelabel ("FX Mix");
    addAndMakeVisible (enable);
    addAndMakeVisible (mix);
    setSize (60, 200);
}

void EffectsMixUI::resized()
{
    const int w = getWidth(), h = getHeight();
    enable.setBounds (8, 8, w - 16, 24);
    // Starts 8 px under the button (8 + 24 + 8) and leaves 8 px below: 152 px of a height of 200.
    // Under 48 the height stays 0 instead of turning negative.
    mix.setBounds (8, 40, w - 16, juce::jmax (0, h - 48));
}

void EffectsMixUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.setColour (findColour (StyleSheet::raisedColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (findColour (StyleSheet::edgeColourId));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
}
