#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class ChorusProcessor;
class WaveGeneratorGraph;

// The panel of the "Chorus": the LFO's wave over the upper half, its handle on the LFO's rate and
// amplitude (which the chorus's Freq and Depth share), and Mix, Freq, Delay and Depth below. Over
// the wave two markers: the centre line and the line's present delay, a quarter of the line to the
// left edge. "Stereo" has no control here.
//
// Threads: message thread. The processor outlives the panel.
class ChorusUI : public ColorShiftingComponent
{
public:
    explicit ChorusUI (ChorusProcessor* processor);
    ~ChorusUI() override;

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;

    // The x of the delay marker for a delay of d samples on a line of lineLength in a panel w wide.
    static int delayMarkerX (int delay, int lineLength, int w) noexcept;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    std::unique_ptr<WaveGeneratorGraph> waveGraph;

private:
    ChorusProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
