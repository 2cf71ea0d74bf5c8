#pragma once

#include "base/LockFreeQueue.h"
#include "frame/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <complex>
#include <memory>
#include <vector>

// The internal effect "Stereoizer": widens any input by spectral decorrelation. The mono sum is
// analysed with a short-time Fourier transform (Hann window, N = max (512, the block size rounded
// up to a power of two), hop N / 4) and resynthesised twice: the left output with the phases found,
// the right output with each bin's phase moved by a fixed random offset times "Width" plus a slow
// drift, only for bins between "Min Freq" and "Max Freq".
//
// The resynthesis runs sample by sample against a hop counter, so every block size gives the same
// output, delayed by exactly N samples; that latency is reported to the host. The window is applied
// at analysis and at synthesis; at four-fold overlap the squared windows sum to 1.5, which the
// synthesis divides out, so the resynthesis has unity gain.
//
// Parameters by index: 0 "Mix" (the frame's), 1 "Width", 2 "Min Freq", 3 "Max Freq" (Hz, mel
// positions kept at least 0.1 apart).
//
// Threads: processing on the audio thread; everything is sized in prepareInternal.
class StereoizerProcessor : public InternalPlugin
{
public:
    // Message thread. The random phase table is drawn from a randomly seeded generator.
    StereoizerProcessor();
    // Message thread. The random phase table is drawn from phaseSeed, so the same seed gives the
    // same widening; the table is not part of the saved state either way.
    explicit StereoizerProcessor (juce::int64 phaseSeed);
    ~StereoizerProcessor() override;

    const juce::String getName() const override { return "Stereoizer"; }

    // Message thread, under the callback lock: the transform size for the block size; the
    // overlap-add ring and the frame queue start empty; the drift time carries on.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Only while "Enabled" is on; channel 0 gets the left output, channel 1 (when
    // there is one) the right output.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Any thread: the transform size N and the hop N / 4 in samples.
    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return fftSize / 4; }

    static constexpr int randomTableSize = 4096;
    static constexpr int displayDecimation = 10;

    LockFreeQueue::Ptr leftQueue{ new LockFreeQueue (1000) }, rightQueue{ new LockFreeQueue (1000) };

    MidiParam* mixMirror = nullptr;
    MidiParam* widthParam = nullptr;
    MidiParam* minFreqParam = nullptr;
    MidiParam* maxFreqParam = nullptr;

private:
    // Any thread: keeps "Min Freq" and "Max Freq" at least 0.1 apart in normalised (mel) terms
    // after the moved edge took its new value. It runs from the edges' own value hooks, before the
    // host's listeners hear of the move: moving the other edge from inside a listener would take
    // that edge's listener lock under the moved one's, and the two edges move each other.
    void keepBandOpen (MidiParam& moved);

    // Audio thread: one analysis and resynthesis of the frame queue, added into the ring from
    // position.
    void runHop (int position) noexcept;

    std::array<float, randomTableSize> randomPhases{};
    std::unique_ptr<juce::dsp::FFT> fft;
    int fftSize = 0;
    std::vector<float> window, frameQueue;
    std::vector<std::complex<float>> spectrum, stereoSpectrum, frame;
    juce::AudioBuffer<float> ring;

    // Audio thread only.
    int queueFill = 0, ringPosition = 0, decimationPhase = 0;
    float driftTime = 0.0f;
    // Set while one edge moves the other, whose own hook must then leave the first where it is.
    std::atomic<bool> isCouplingEdges{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoizerProcessor)
};
