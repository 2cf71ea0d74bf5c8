#pragma once

#include "effect_ui/EnvGraph.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class EnvFollowerProcessor;

// The panel of the "Envelope Follower" effect: the level and envelope history over the upper half
// and one slider per parameter that acts ("Threshold", "A", "D", "S", "R", "A Slope", "R Slope") in
// equal columns below; "Mode", which drives nothing, has none. Its graph carries no threshold
// parameter, so the mouse on it changes nothing.
//
// Threads: message thread. The processor outlives the panel.
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    // The panel's natural size: the editor frame derives its aspect ratio and limits from it.
    static constexpr int naturalWidth = 400, naturalHeight = 240;

    explicit EnvFollowerUI (EnvFollowerProcessor* processor);
    ~EnvFollowerUI() override;

    void resized() override;

    // The sliders in the order shown, left to right.
    QM_Slider* getSlider (int index) const { return sliders[index]; }
    int getNumSliders() const { return sliders.size(); }

    EnvGraph graph;

private:
    EnvFollowerProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
