#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class GainProcessor;

// The panel of the "Gain" effect: its one knob, 60 x 60, in the middle of a 150 x 150 panel. The knob
// follows the parameter by itself; the panel has no paint, timer or listener of its own.
//
// Threads: message thread. The processor outlives the panel.
class GainUI : public ColorShiftingComponent
{
public:
    explicit GainUI (GainProcessor* processor);
    ~GainUI() override;

    void resized() override;

    QM_Slider* getSlider (int index) const { return sliders[index]; }

private:
    GainProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
