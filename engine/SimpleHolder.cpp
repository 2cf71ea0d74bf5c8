/*
 * Sizes the holder from its child once; each later resize refits the child.
 */
#include "engine/SimpleHolder.h"

SimpleHolder::SimpleHolder (juce::Component* childToHold)
    : child (childToHold)
{
    if (child == nullptr)
        return;
    addAndMakeVisible (*child);
    // This triggers resized(), so a 100 by 30 child shrinks to 92 by 22.
    setSize (child->getWidth(), child->getHeight());
}

SimpleHolder::~SimpleHolder() = default;

void SimpleHolder::resized()
{
    if (child != nullptr)
        child->setBounds (getLocalBounds().reduced (insetPixels));
}
