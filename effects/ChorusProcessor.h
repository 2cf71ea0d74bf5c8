#pragma once

#include "effects/ModulatedDelayProcessor.h"

// The internal effect "Chorus" (type 15): the input at 0.7 plus 0.7 of the swept copy. "Depth" is
// the LFO's amplitude, so it both scales the sweep and sets the centre delay: at depth a the delay
// moves between 1 + D a (1 - a) and 1 + D a (1 + a) samples for D = "Delay" in samples. The LFO's
// first channel sweeps both channels; with "Stereo" on, the LFO's quadrature output (which its
// wave display shows) sweeps the right channel a quarter of a cycle ahead of the left.
//
// Parameters by index: 0 "Mix" (the frame's), 1 "Freq" (the LFO's, in bars), 2 "Delay" (ms),
// 3 "Depth" (the LFO's "Amp", %), 4 "Stereo" (toggle).
class ChorusProcessor : public ModulatedDelayProcessor
{
public:
    // Message thread.
    ChorusProcessor();

    const juce::String getName() const override { return "Chorus"; }

    MidiParam* stereoParam = nullptr;

    static constexpr double ringSeconds = 1.0;
    static constexpr float dryGain = 0.7f, wetGain = 0.7f;

protected:
    // Any thread: "Stereo" switches the LFO's quadrature output.
    void parameterMoved (int parameterIndex, float newValue) override;
    void restoreRanges() override;
    bool sweepsChannelsApart() const noexcept override;
    void combine (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet) noexcept override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
