#pragma once

#include "dsp/HarmonicShaper.h"
#include "effects/CompressorProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>

// The internal effect "Overdrive 5" (type 18): the driven input, softly saturated by "Fatten"
// ((k + 1) x / (k |x| + 1), k up to 12), plus four oversampled harmonic generators of orders 2..5
// weighted by "Dist B".."Dist E", with their DC removed by a 5 Hz high pass, then a four-band
// equaliser, a compressor and the post gain. The dry driven signal is always kept; the Dist weights
// only add harmonics on top of it.
//
// Parameters by index: 0 "intPlugEnabled" and 1 "Mix" (the frame's), 2 "Pre Gain" ("Drive", dB),
// 3 "Fatten" (%), 4..7 "Dist B".."Dist E" (%), 8..11 the equaliser's band gains ("Lo", "Mid",
// "Mid-Hi", "Hi"), 12 and 13 the compressor's "Threshold" and "Ratio", 14 "Gain" ("Post Gain", dB).
// A new overdrive starts switched off, so it passes audio unchanged until switched on.
//
// Threads: built and loaded on the message thread (state also on the loader thread); processed on
// the audio thread, which runs the members' frames inside its own.
class OverdriveProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        driveIndex,
        fattenIndex,
        distBIndex,
        distCIndex,
        distDIndex,
        distEIndex,
        loIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        postGainIndex,
        numParameters
    };

    static constexpr int numShapers = 4;
    static constexpr double smoothingSeconds = 0.005;
    static constexpr float maxFatten = 12.0f;

    // Message thread.
    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }

    // Message thread, under the callback lock: work buffers for blocks of up to blockSize, members
    // prepared, the 5 Hz high passes designed, the weights at their targets.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Longer blocks than prepared run in prepared-size pieces.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Any thread: the base's play head, then the members'.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Loader or message thread. The equaliser comes back from its own session; the compressor's
    // Threshold and Ratio come back as this effect's parameters, its other settings stay as built.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // (k + 1) x / (k |x| + 1): unity at k = 0, a soft knee that rises toward 1 as k grows.
    static float fatten (float x, float k) noexcept;

    // Audio thread (tests): the weight of shaper k reached at the end of the last block.
    float getShaperWeight (int k) const noexcept { return shaperGains[(size_t) k].getCurrentValue(); }

    std::array<HarmonicShaper, numShapers> shapers;
    CompressorProcessor compressor;
    MultiBandEQProcessor equaliser;

private:
    // Message or loader thread: Drive's range, skew and reset position.
    void setUpDrive();
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    std::array<Smoothed, numShapers> shaperGains;
    Smoothed fattenAmount;
    juce::AudioBuffer<float> shaperBuffer, harmonicsBuffer, workBuffer;
    std::array<juce::IIRFilter, 2> dcBlockers;
    int preparedBlock = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
