#pragma once

#include "effects/CompressorProcessor.h"
#include "effects/GraphicEQProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>

// The internal effect "Scorcha" (type 41): a 31-band graphic equaliser, then a switchable
// saturator ("Limit": tanh (x) / tanh (1), then the cubic soft clip 1.5 x - 0.5 x^3 held within
// -1..1) and a switchable 8 kHz second-order low pass ("Filter"). Above an input of 1 the saturator
// folds back: a louder input gives a quieter output, down to about 0.8377 for very loud ones.
//
// Parameters by index: 0 "intPlugEnabled" and 1 "Mix" (the frame's), 2 "Use Limiter" ("Limit"),
// 3 the equaliser's "Q", 4 "Filter Mix" ("Filter"), 5 + i the equaliser's band i gain. "Limit" and
// "Filter" are switches: any value but 0 turns their stage on.
//
// The compressor member is configured, kept in the state and restored, but takes no part in the
// sound; stored presets carry its settings, so it stays.
//
// Threads: built and loaded on the message thread (state also on the loader thread); processed on
// the audio thread, which reads the two switches once per block.
class ScorchaProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        limitIndex,
        qIndex,
        filterIndex,
        firstBandIndex
    };

    static constexpr int numBands = 31;
    static constexpr double filterHz = 8000.0;

    // Message thread.
    ScorchaProcessor();
    ~ScorchaProcessor() override;

    const juce::String getName() const override { return "Scorcha"; }

    // Message thread, under the callback lock.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Longer blocks than prepared run in prepared-size pieces.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Any thread: the base's play head, then the members'.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Loader or message thread: both members from their own sessions in the tree.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // The Limit stage on count values in place: tanh (x) / tanh (1), then softClip.
    static void saturate (float* values, int count) noexcept;
    // 1.5 x - 0.5 x^3 clamped to -1..1, in place, eight values per step where it can.
    static void softClip (float* values, int count) noexcept;

    GraphicEQProcessor graphicEq{ numBands };
    CompressorProcessor compressor;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool limitOn, bool filterOn) noexcept;

    juce::AudioBuffer<float> workBuffer;
    std::array<juce::IIRFilter, 2> lowPass;
    int preparedBlock = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScorchaProcessor)
};
