#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The processor of the test plug-in: output = input x gain, negated when "Invert" is on. Its
// parameters: "Gain" (-12..12 dB, texts "-12.0".."12.0", default 0 dB), "Invert" (Off/On, default
// Off) and "Spare 1".."Spare 40" (0..1, default 0.5, no effect on the sound).
//
// Beside its parameters it keeps a count of the changes it reported of its own (no parameter moved)
// and, like a plug-in with a large preset (an impulse, a sampled instrument), a state that can be
// padded to any size. The tests reach every instance of the process through the module's exported
// functions (TestGainControl.h): how often a state was asked for, the padding, and a change of its
// own reported to the host as a JUCE plug-in does (the host's "dirty" flag).
class TestGainProcessor final : public juce::AudioProcessor
{
public:
    static constexpr int numSpareParameters = 40;

    TestGainProcessor();
    ~TestGainProcessor() override;

    // Message thread: counts a change of the plug-in's own and tells the host so.
    void reportOwnChange();

    // Message thread.
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Message thread.
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    // Message thread. One program; state = every parameter's value as 32-bit floats in order, then
    // the count of own changes (int32) and the padding (zero bytes). Older states without the last
    // two load too.
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    juce::AudioParameterFloat* gainDb = nullptr;
    // Message thread (and the state calls, which a host makes there or with that thread held).
    int ownChanges = 0;
    juce::AudioParameterBool* isInverted = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestGainProcessor)
};
