#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class VibratoProcessor;
class WaveGeneratorGraph;

// The panel of the "Vibrato": the LFO's wave over the upper half with its handle on the vibrato's
// own Freq (across) and Depth (up), and Mix, Freq, Delay, Depth and Skew below, left to right.
//
// Threads: message thread. The processor outlives the panel.
class VibratoUI : public ColorShiftingComponent
{
public:
    explicit VibratoUI (VibratoProcessor* processor);
    ~VibratoUI() override;

    void resized() override;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    std::unique_ptr<WaveGeneratorGraph> waveGraph;

private:
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
