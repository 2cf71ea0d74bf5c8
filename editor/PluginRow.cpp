/*
 * Ties a component to one chain slot: construction registers it for the slot's change messages,
 * which lead to the virtual rebuild, and destruction unregisters it. Painting asks the slot for
 * its effect afresh each time, so no effect pointer is kept between calls.
 */
#include "editor/PluginRow.h"

#include "widgets/StyleSheet.h"

PluginRow::PluginRow (const juce::String& name, PluginReferencer* s)
    : DynamicControl (name)
    , slot (s)
    , typeName (name)
{
    setName (name);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setSize (20, 150);
    setColourShift (-0.02f, 1.0f);
    if (slot != nullptr)
        slot->addChangeListener (this);
}

PluginRow::~PluginRow()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

EffectsHost* PluginRow::getControlledObject()
{
    auto* effect = slot != nullptr ? slot->getEffect() : nullptr;
    return effect != nullptr ? effect->getChain() : nullptr;
}

void PluginRow::paint (juce::Graphics& g)
{
    if (animator.isAnimating (this))
        return;
    shiftColours();
    auto* effect = slot != nullptr ? slot->getEffect() : nullptr;
    // The description is read only once the effect is known to have a processor; an empty slot or
    // a non-instrument gets the base look.
    if (effect == nullptr || !effect->hasProcessor() || !effect->getHostedDescription().isInstrument)
    {
        DynamicControl::paint (g);
        return;
    }
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Hue rotation grows with width: 600 pixels turn the bottom colour by 0.04 of the circle.
    const float turn = w / 15000.0f;
    const auto panel = findColour (StyleSheet::panelColourId);
    const auto edge = findColour (StyleSheet::edgeColourId);
    g.setGradientFill (juce::ColourGradient (
        panel, 0.0f, 0.0f, panel.withMultipliedBrightness (0.75f).withRotatedHue (turn), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setGradientFill (juce::ColourGradient (
        edge, 0.0f, 0.0f, edge.withMultipliedBrightness (1.2f).withRotatedHue (turn), 0.0f, h, false));
    // Inset by half the 1.5 stroke, which keeps the outline inside the bounds.
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}
