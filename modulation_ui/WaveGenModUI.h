#pragma once

#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "widgets/QM_Slider.h"

#include <array>
#include <memory>

// The LFO's editor: its wave on a display where a drag sets "Freq" (x) and "Amp" (y), and controls
// for "Freq", "Amp", "Skew", "Phase", "Sync" and "Range". Message thread.
class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (AutoMod::Ptr lfo);

    void paint (juce::Graphics&) override;
    void resized() override;

    // In the order "Freq", "Amp", "Skew", "Phase", "Sync", "Range".
    std::array<std::unique_ptr<QM_Slider>, 6> controls;
    std::unique_ptr<WaveGeneratorGraph> display;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
