#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class Vocoder;

// The panel of the "Vocoder" pitch shifter: its Mix and "Pitch Shift" knobs, 80 x 80 each at x 10
// and 120, whatever the panel's size; the knob of "Pitch Shift 2", which the processing never reads,
// is hidden. It lays itself out again on every change message of the processor.
//
// Threads: message thread. The processor outlives the panel.
class VocoderUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit VocoderUI (Vocoder* processor);
    ~VocoderUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }

    QM_Slider* getSlider (int index) const { return sliders[index]; }

private:
    Vocoder* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
