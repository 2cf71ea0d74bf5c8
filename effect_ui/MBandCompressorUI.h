#pragma once

#include "effect_ui/BandedAudioLevelIndicators.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class MBandCompressorProcessor;

// The panel of the multiband compressor: the "Mid Mix", "Hi Mix" and "Lo Ratio" knobs down the left
// and the three band bars, whose rows set the bands' thresholds. 400 x 200 at construction.
//
// Threads: message thread. The processor outlives the panel.
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    BandedAudioLevelIndicators bands;
    juce::OwnedArray<QM_Slider> sliders; // parameters 1, 2 and 4

private:
    MBandCompressorProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
