#pragma once

#include "editor/DynamicControl.h"
#include "hosting/PluginReferencer.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A row bound to one slot of a chain: it keeps the slot alive for its whole life and rebuilds when
// the slot changes. Rows of hosted instruments are drawn with gradients. Message thread only.
class PluginRow : public DynamicControl, public juce::ChangeListener
{
public:
    PluginRow (const juce::String& name, PluginReferencer* slot);
    ~PluginRow() override;

    // What the slot now holds is shown; nothing here.
    virtual void rebuild() {}

    // The chain of the slot's effect, null when there is none.
    EffectsHost* getControlledObject() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuild(); }
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override { return "Plugin Row"; }

    PluginReferencer* getSlot() const noexcept { return slot.get(); }

protected:
    PluginReferencer::Ptr slot;
    const juce::String typeName;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRow)
};
