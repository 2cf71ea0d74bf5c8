#pragma once

#include "modulation_ui/ADSR_GenGraph.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class ADSRMod;

// A compact envelope panel for processors that own an envelope of their own: the outline graph over
// "Attack", "Decay", "Sustain" and "Release". Flat (110 px or less) it gives the graph more room and
// lets the controls draw as bars. Message thread; the envelope must outlive the panel.
class ADSR_ControlUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit ADSR_ControlUI (ADSRMod* envelope);
    ~ADSR_ControlUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    std::unique_ptr<ADSR_GenGraph> graph;
    juce::OwnedArray<QM_Slider> controls;

private:
    ADSRMod* envelope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
