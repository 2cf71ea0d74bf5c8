#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "effect_ui/TappedGoniometer.h"
#include "widgets/QM_Slider.h"

#include <memory>

class StereoizerProcessor;

// The panel of the stereo widener: a stereo scope of the output behind everything, its upper part
// left free, and one column per parameter below.
//
// Threads: message thread. The processor outlives the panel.
class StereoizerUI : public ColorShiftingComponent
{
public:
    explicit StereoizerUI (StereoizerProcessor* processor);
    ~StereoizerUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    std::unique_ptr<Goniometer> goniometer;

private:
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoizerUI)
};
