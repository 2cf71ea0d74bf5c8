#pragma once

#include "frame/InternalPlugin.h"

// The internal effect "Gain" (type 43): one "Gain" parameter in dB (-100..24, 0 dB at the centre of
// the travel) applied to every channel with a linear ramp across each block from the gain reached
// at the end of the previous one. The first block after construction fades in from silence.
//
// Threads: processing on the audio thread, which reads the parameter's atomic value.
class GainProcessor : public InternalPlugin
{
public:
    // Message thread.
    GainProcessor();

    const juce::String getName() const override { return "Gain"; }
    void prepareInternal (double, int) override {}
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    static constexpr float silenceDb = -100.0f;

    MidiParam* gainParam = nullptr;

private:
    // Audio thread only.
    double lastGain = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
