#pragma once

#include "dsp/LinearRamp.h"
#include "effects/WaveGenProcessor.h"
#include "frame/InternalPlugin.h"

// The internal effect "Tremolo": the level follows an embedded LFO, with gain
// g = 0.5 x (1 - D + D x w) for the wave w (-1..1) and the depth D (0..1). The steady level is
// therefore halved at depth 0, and above half depth the low part of each cycle inverts the signal.
//
// Parameters by index: 0 "Mix" (the frame's), 1 "Depth" (the LFO's "Amp"), 2 "Freq" (the LFO's,
// in bars), 3 "Skew" (the LFO's, state ID "Warp").
//
// Threads: processing on the audio thread; the parameters reach it through their atomic values.
class TremoloProcessor : public InternalPlugin
{
public:
    // Message thread.
    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }

    // Message thread, under the callback lock.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Any block length; channels 0 and 1 (a mono block uses channel 0).
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread: the LFO's wave settings.
    void loadExtraState (juce::ValueTree tree) override { lfo.loadExtraState (tree); }
    void saveExtraState (juce::ValueTree tree) override { lfo.saveExtraState (tree); }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    WaveGenProcessor lfo;
    MidiParam* mixMirror = nullptr;
    MidiParam* depthParam = nullptr;
    MidiParam* freqParam = nullptr;
    MidiParam* skewParam = nullptr;

private:
    // The depth in the offset (1 - D) glides with the LFO's amplitude, so that a change of Depth
    // moves the gain smoothly instead of stepping it. Audio thread only.
    LinearRamp depthRamp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
