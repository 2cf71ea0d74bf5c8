#pragma once

#include "effects/ModulatedDelayProcessor.h"

// The internal effect "Vibrato" (type 38): only the swept copy is heard, so the pitch wobbles as
// the delay moves between 1 and 1 + 2 x "Delay" x "Depth" samples. The LFO runs at full amplitude
// on one phase for both channels.
//
// Parameters by index: 0 "Mix" (the frame's), 1 "Delay" (ms), 2 "Depth" (%, its normalised value
// is the depth fraction), 3 "Freq" (the LFO's, in bars), 4 "Skew" (the LFO's, state ID "Warp").
class VibratoProcessor : public ModulatedDelayProcessor
{
public:
    // Message thread.
    VibratoProcessor();

    const juce::String getName() const override { return "Vibrato"; }

    MidiParam* skewParam = nullptr;

    static constexpr double ringSeconds = 2.0;

protected:
    void restoreRanges() override;
    void combine (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet) noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
