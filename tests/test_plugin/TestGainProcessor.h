#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The processor of the test plug-in: output = input x gain, negated when "Invert" is on. Its
// parameters: "Gain" (-12..12 dB, texts "-12.0".."12.0", default 0 dB), "Invert" (Off/On, default
// Off) and "Spare 1".."Spare 40" (0..1, default 0.5, no effect on the sound).
class TestGainProcessor final : public juce::AudioProcessor
{
public:
    static constexpr int numSpareParameters = 40;

    TestGainProcessor();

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

    // Message thread. One program; state = every parameter's value as 32-bit floats in order.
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
    juce::AudioParameterBool* isInverted = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestGainProcessor)
};
