#pragma once

#include "base/LockFreeQueue.h"
#include "dsp/PreDelayLine.h"
#include "effects/AutoFilterProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>
#include <vector>

// The internal effect "BitCrusher" (type 17): quantisation to 1/2^bits (truncating towards zero),
// sample-and-hold over groups of "Rate Reduction" samples aligned to the block start, Gaussian noise
// through an embedded auto-filter whose cut-off an LFO of the crusher's own sweeps (an embedded
// processor runs no modulators of its own), and a stereo spread stage.
//
// Widening above 100 % goes through a spectral widener whose output is N samples late (its
// transform size, 512 or more). So that nothing is blended with a copy of itself N samples apart
// (a comb), the crushed signal and the dry signal are delayed by N as well, at every spread, and N
// is reported as the effect's latency. For the same reason the crusher applies its "Mix" itself,
// with the delayed dry signal: neither its frame nor an effect slot blends it again (mixesItself).
//
// Parameters by index: 0 "Enabled" and 1 "Mix" (the frame's own), 2 "Noise" (dB), 3 "Bits",
// 4 "Rate Reduction", 5 "Noise Mode", 6 "Spread" (%), 7..11 handles on the filter's parameters
// 0..4, 12..15 "Filter LFO ..." on the sweeping LFO's Freq, Amp, Skew and Phase.
//
// Threads: processing on the audio thread with its own noise generator; the panel reads the two
// display queues; state on the loader thread.
class BitCrusherProcessor : public InternalPlugin
{
public:
    // Message thread.
    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }

    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    using InternalPlugin::processBlockBypassed;
    // Any thread: the base's play head, then the filter's and the widener's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Message thread, under the callback lock: the filter, the widener, the delays and every buffer
    // for blocks of up to blockSize samples; reports the widener's delay as the latency.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Longer blocks than prepared run in prepared-size pieces (each starts a new
    // hold group).
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader thread: the child "filter" holds the filter's whole state.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Audio thread, exposed for tests: truncation to a multiple of 1/2^bits.
    static float quantise (float x, float bits) noexcept;

    AutoFilterProcessor filter;
    // Runs on every block, so that its output is current whenever the spread moves above 100 %;
    // there its "Width" and its share of the output both follow the excess over 100 %, so the
    // widened copy fades in from nothing.
    StereoizerProcessor widener;
    // One sample in ten of the left and right output, for the panel's goniometer.
    std::array<LockFreeQueue::Ptr, 2> displayQueues{ { new LockFreeQueue (1000), new LockFreeQueue (1000) } };

    MidiParam* noiseParam = nullptr;
    MidiParam* bitsParam = nullptr;
    MidiParam* rateParam = nullptr;
    MidiParam* noiseModeParam = nullptr;
    MidiParam* spreadParam = nullptr;

    static constexpr int displayDecimation = 10;
    // The cut-off handle that the crusher's LFO sweeps.
    static constexpr int filterFreqIndex = 9;
    static constexpr float minBits = 2.0f, maxBits = 32.0f;

private:
    // Loader or message thread: the sweeping LFO's depth on the cut-off, at its position.
    void setSweepDepth();
    void processPiece (juce::AudioBuffer<float>& buffer) noexcept;
    // The crushed signal, delayed to meet the widener's output, narrowed or widened.
    void spread (int n) noexcept;
    // The "Mix" blend with the dry signal, delayed as much as the crushed one.
    void mixWithDry (int n) noexcept;

    juce::AudioBuffer<float> noiseBuffer{ 2, 512 }, workBuffer{ 2, 512 };
    juce::AudioBuffer<float> dryBuffer{ 2, 512 }, widenedBuffer{ 2, 512 };
    PreDelayLine crushedDelay, dryDelay;
    int latency = 0;
    // The blend shares reached at the end of the previous piece (a mix share below 0: none yet).
    float lastMix = -1.0f, lastExcess = 0.0f;
    std::vector<float> noiseSamples;
    juce::MidiBuffer filterMidi, widenerMidi;
    int displayPhase = 0;
    int preparedBlock = 0;
    // The audio thread's own generator: the shared system generator is also used elsewhere.
    juce::Random random{ 0x5eed };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
