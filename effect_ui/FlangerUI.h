#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "effect_ui/TappedGoniometer.h"
#include "widgets/QM_Slider.h"

#include <memory>

class FlangerProcessor;
class WaveGeneratorGraph;

// The panel of the "Flanger": on the left the LFO's wave with Depth beside it and Freq below, and
// a row of square Mix, Warp, Tone and Phase knobs; on the right a stereo scope of the output with
// Spread beside it and Feedback below, its handle on Feedback (across) and Spread (up).
//
// Threads: message thread. The processor outlives the panel.
class FlangerUI : public ColorShiftingComponent, public juce::SettableTooltipClient
{
public:
    explicit FlangerUI (FlangerProcessor* processor);
    ~FlangerUI() override;

    void resized() override;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    // Read through the queues' shared taps: the rack's panel and the effect's window show together.
    TappedGoniometer goniometer;

private:
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
