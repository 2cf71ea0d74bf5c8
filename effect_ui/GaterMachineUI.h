#pragma once

#include "effect_ui/ChanceSequenceUI.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class GaterProcessor;

// The panel of the "Chance Gate": the step editor over the upper half and the envelope's Attack and
// Release knobs below it, as squares as tall as the lower half. The knobs sit 5 pixels below the
// editor and so reach 5 pixels past the panel's bottom edge.
//
// Threads: message thread. The processor outlives the panel.
class GaterMachineUI : public ColorShiftingComponent, public juce::SettableTooltipClient
{
public:
    explicit GaterMachineUI (GaterProcessor* processor);
    ~GaterMachineUI() override = default;

    void resized() override;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    ChanceSequenceUI sequenceEditor;

private:
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterMachineUI)
};
