#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class TremoloProcessor;
class WaveGeneratorGraph;

// The panel of the "Tremolo": Skew and Mix bars along the top, Depth up the left, the LFO's wave
// with its handle on the LFO's rate and amplitude (which Freq and Depth share), and Freq below.
//
// Threads: message thread. The processor outlives the panel.
class TremoloUI : public ColorShiftingComponent, public juce::SettableTooltipClient
{
public:
    explicit TremoloUI (TremoloProcessor* processor);
    ~TremoloUI() override;

    void resized() override;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    std::unique_ptr<WaveGeneratorGraph> waveGraph;

private:
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
