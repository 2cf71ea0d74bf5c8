#pragma once

#include "editor/EffectPanel.h"
#include "hosting/EffectsHost.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "Effects Rack" row: quick control of the first four slots of a chain, one EffectPanel each,
// side by side. It holds the chain through its own referencer, so a chain that goes leaves the
// panels on the slots they hold (which the panels keep alive). Message thread only.
class EffectsRack : public ColorShiftingComponent, public juce::TooltipClient, public juce::ChangeListener
{
public:
    static constexpr int numPanels = 4;

    explicit EffectsRack (EffectsHost* chain);
    ~EffectsRack() override;

    // Points each panel at its slot of the chain again.
    void refreshPanels();

    void resized() override;
    void paint (juce::Graphics&) override { shiftColours(); }
    juce::String getTooltip() override { return "Effects Rack\nQuick control of an effects chain"; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshPanels(); }

    EffectsReferencer::Ptr referencer;
    juce::OwnedArray<EffectPanel> panels;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};
