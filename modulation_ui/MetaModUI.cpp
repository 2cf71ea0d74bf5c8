/*
 * Hands the modulator to the base class, then binds the knob to its parameter, or leaves it
 * unbound when the cast to MetaMod fails.
 */
#include "modulation_ui/MetaModUI.h"

MetaModUI::MetaModUI (AutoMod::Ptr metaModulator)
    : AutoModUI (std::move (metaModulator))
{
    if (auto* meta = dynamic_cast<MetaMod*> (modulator.get()))
        knob.setParameter (meta->metaParam, true);
    knob.alwaysKnob = true;
    addAndMakeVisible (knob);
    setSize (400, 400);
}

void MetaModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void MetaModUI::resized()
{
    knob.setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
}
