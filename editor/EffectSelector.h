#pragma once

#include "hosting/PluginReferencer.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

// Names the effect of one slot and opens the effect chooser for it on a press, loaded or not.
// "<load>" stands for a slot without an effect object, " - " for no slot. Repaints whenever the slot
// changes. Message thread only.
class EffectSelector : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit EffectSelector (PluginReferencer::Ptr slot);
    ~EffectSelector() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    // The text the selector shows for its slot.
    juce::String getShownText() const;
    PluginReferencer* getSlot() const noexcept { return slot.get(); }

private:
    PluginReferencer::Ptr slot;
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};
