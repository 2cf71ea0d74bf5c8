#pragma once

#include "dsp/LinearRamp.h"
#include "dsp/MultiModeFilter.h"
#include "dsp/PreDelayLine.h"
#include "effects/CompressorProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>

// The internal effect "Multiband Compressor" (type 3): the block is split at the crossover
// equaliser's "Freq Lo" and "Freq Hi" into three bands with fourth-order Linkwitz-Riley sections,
// each band runs through a compressor of its own, and the bands are summed again. The low band
// also passes an all-pass at the upper crossover, so that with every compressor idle the three
// bands sum to a flat magnitude.
//
// A band's Mix blends its compressed signal with the band itself (parallel compression): 100 % is
// the compressor alone, 0 % the band as the crossover split it. The dry band is delayed as much as
// the band's compressor looks ahead, so that the two meet in phase. The three Mix parameters share
// one value, so every band takes the same blend.
//
// Parameters by index: 0..2 "Lo Mix", "Mid Mix", "Hi Mix" (all three share the crossover's Mix
// value), then per band (Lo 3.., Mid 10.., Hi 17..) Threshold, Ratio, Attack, Release, Lookahead,
// Gain (the compressor's PostGain) and Knee, sharing the value of that band's compressor parameter.
// Each has an identifier of its own ("LoThreshold", ...), so that the three bands' values are kept
// apart in a saved state.
//
// Threads: preparation on the message thread; processing, crossover designs included, on the audio
// thread.
class MBandCompressorProcessor : public InternalPlugin
{
public:
    enum Band
    {
        loBand = 0,
        midBand = 1,
        hiBand = 2,
        numBands = 3
    };
    static constexpr int parametersPerBand = 7;

    // Message thread.
    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }

    // Message thread, under the callback lock.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the members'.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. Any block length (longer blocks than prepared run in prepared-size pieces);
    // channels 0 and 1 are processed, others are left as they are.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // The compressor of a band (Band order), as the panel and the parameter table address them.
    CompressorProcessor& getCompressor (int band) noexcept;

    CompressorProcessor hi, mid, lo;
    MultiBandEQProcessor crossover;

private:
    void updateSplits (float loHz, float hiHz) noexcept;
    void processPiece (juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi) noexcept;
    // The shared Mix as a share of the compressed signal, 0..1.
    float mixShare() const noexcept;

    // Lo: low pass at the lower edge and the upper edge's all-pass; the rest: high pass at the lower
    // edge, then a low pass (mid) or high pass (hi) at the upper edge.
    MultiModeFilter loLowPass, loAllPass, restHighPass, midLowPass, hiHighPass;
    std::array<juce::AudioBuffer<float>, numBands> bandBuffers;
    // Each band's dry signal, delayed by its compressor's look-ahead; dryBuffer holds one band's.
    std::array<PreDelayLine, numBands> dryDelays;
    juce::AudioBuffer<float> dryBuffer;
    // The Mix (0..1) applied, ramped on the audio thread.
    LinearRamp mixRamp{ 1.0f };
    float designedLoHz = 0.0f, designedHiHz = 0.0f;
    double preparedRate = 0.0;
    int preparedBlock = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
