/*
 * Shows the first slots of a chain as a row of equal panels. The rack listens to its own
 * referencer, and a change there sends the panels back to the chain for their slots.
 */
#include "editor/EffectsRack.h"

EffectsRack::EffectsRack (EffectsHost* chain)
    : referencer (new EffectsReferencer (nullptr))
{
    referencer->label = "dynamic item";
    referencer->setHost (chain);
    setName ("Effects Rack");
    setComponentID ("Control" + juce::String (5));
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (false);
    // The rack itself lets clicks through, while its panels still receive them.
    setInterceptsMouseClicks (false, true);
    for (int i = 0; i < numPanels; ++i)
        addAndMakeVisible (panels.add (new EffectPanel (chain != nullptr ? chain->getSlot (i) : nullptr)));
    referencer->addChangeListener (this);
    refreshPanels();
    setSize (400, 200);
}

EffectsRack::~EffectsRack()
{
    referencer->removeChangeListener (this);
    panels.clear();
}

void EffectsRack::refreshPanels()
{
    auto* chain = referencer->getHost();
    if (chain == nullptr)
        return;
    for (int i = panels.size(); --i >= 0;)
        panels[i]->setSlot (chain->getSlot (i));
}

void EffectsRack::resized()
{
    const int n = panels.size();
    if (n == 0)
        return;
    // The width stays fractional so that rounding does not add up: 402 px over four panels gives x
    // 0, 100, 201 and 301.
    const float w = (float) getWidth() / (float) n;
    for (int i = 0; i < n; ++i)
        panels[i]->setBounds ((int) ((float) i * w), 0, (int) w, getHeight());
}
