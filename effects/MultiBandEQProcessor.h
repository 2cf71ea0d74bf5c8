#pragma once

#include "dsp/CrossoverFilter.h"
#include "effects/FFTProcessor.h"
#include "frame/InternalPlugin.h"
#include "dsp/LinearRamp.h"

#include <array>
#include <limits>
#include <vector>

// The internal effect "MultiBand EQ" and the equaliser of each crossfader side: four bands split
// at "Freq Lo", at the geometric mean of the two crossovers and at "Freq Hi" with fourth-order
// Linkwitz-Riley low and high passes, each band weighted by its own gliding gain and summed.
//
// Parameters by index: 0 "Mix" (the frame's own, mirrored), 1..4 the band gains "Low", "Mid",
// "Mid Hi", "Hi" (-80..6 dB), 5 "Freq Lo" and 6 "Freq Hi" (Hz).
//
// Threads: preparation on the message thread while audio is stopped; everything else, crossover
// designs included, on the audio thread, which reads the parameters as atomics.
class MultiBandEQProcessor : public InternalPlugin
{
public:
    enum Band
    {
        lowBand = 0,
        midBand = 1,
        midHiBand = 2,
        hiBand = 3,
        numBands = 4
    };

    // Message thread.
    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }

    // Message thread, under the callback lock: ramp lengths (gains 10 ms, crossovers 50 ms), the
    // crossovers designed at once, and the band and gain buffers sized for blocks of blockSize.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the analyser's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. Any block length (longer blocks than prepared run in prepared-size pieces); a
    // mono block is equalised on channel 0 only; channels beyond the second are left as they are.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Double: 0.01f x 44100 lands just below 441 and would floor to 440 samples.
    static constexpr double gainRampSeconds = 0.01;
    static constexpr double crossoverRampSeconds = 0.05;

    // Read by tests and displays (audio thread owns them while processing).
    float getLowCrossoverHz() const noexcept { return crossovers[0].getCurrentValue(); }
    float getHighCrossoverHz() const noexcept { return crossovers[1].getCurrentValue(); }

    std::array<CrossoverFilter, numBands> bands;
    // The spectrum of the output, under the panel's gain sliders.
    FFTProcessor analyser;

    MidiParam* mixMirror = nullptr;
    std::array<MidiParam*, numBands> gainParams{};
    MidiParam* freqLoParam = nullptr;
    MidiParam* freqHiParam = nullptr;

private:
    // Audio thread (or preparation): designs the three splits from the current crossover values.
    void updateCrossovers() noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;

    // Per band: its two channels, and its gain at every sample of the piece.
    juce::AudioBuffer<float> bandBuffer, gainBuffer;
    // The one-pass band sum's intermediate results for a piece, and its set-up, kept while the
    // crossovers rest.
    std::vector<float> bandSumScratch;
    MultiModeFilter::BandSumSetUp bandSumSetUp;
    std::array<LinearRamp, numBands> bandGains;
    // The levels the gains' targets were last set from (audio thread); NaN before the first block.
    std::array<float, numBands> targetDbs{ std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::quiet_NaN() };
    std::array<LinearRamp, 2> crossovers;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
