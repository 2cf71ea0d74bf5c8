#pragma once

#include "dsp/PreDelayLine.h"
#include "effects/AutoFilterProcessor.h"
#include "frame/InternalPlugin.h"

// The internal effect "Reverb": JUCE's algorithmic room reverb, its reverberated signal run through
// a complete filter effect (with an LFO of the reverb's own on the filter's cut-off) and a
// pre-delay of up to 200 ms, then added at half level to the untouched input. The frame's "Mix"
// blends the result with the dry signal.
//
// Parameters by index: 0 the frame's "Mix", 1 "PreDelay" (ms), 2 "Size", 3 "Damping", 4 "Width"
// (%), 5 "Freeze", 6..14 the filter's parameters 0..8 behind "Filter " (11..14 drive the reverb's
// own LFO instead of the filter's).
//
// Threads: built on the message thread; prepared under the callback lock; processed on the audio
// thread. The engine's settings are taken from the parameters' atomics at the start of each block
// on the audio thread, so no other thread ever touches the engine while it runs.
class ReverbProcessor : public InternalPlugin
{
public:
    static constexpr double maxPreDelaySeconds = 0.5;

    // Message thread.
    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }

    // Under the callback lock: the engine at the real rate, the filter, the pre-delay ring and the
    // wet buffer.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Before preparation the pre-delay is skipped.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread: the filter's whole state lives in the reverb's own tree.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    // Any thread.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    // Audio thread (and tests): the engine settings the parameters ask for now.
    juce::Reverb::Parameters getRequestedParameters() const noexcept;
    const juce::Reverb::Parameters& getEngineParameters() const noexcept { return engineParameters; }

    AutoFilterProcessor filter;
    MidiParam* preDelayParam = nullptr;
    MidiParam* sizeParam = nullptr;
    MidiParam* dampingParam = nullptr;
    MidiParam* widthParam = nullptr;
    MidiParam* freezeParam = nullptr;

private:
    juce::Reverb reverb;
    juce::Reverb::Parameters engineParameters;
    juce::AudioBuffer<float> wetBuffer;
    PreDelayLine preDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
