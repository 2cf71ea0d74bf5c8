#pragma once

#include "effects/FFTProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>
#include <vector>

// The internal effect "Vocoder" (type 31): a phase-vocoder pitch shifter. Each of the first two
// channels is cut into frames of N samples with a hop of N / 4; every frame is windowed,
// transformed, its bins moved in frequency by 2^(semitones / 12) with their phases kept continuous
// from frame to frame, transformed back, windowed again and overlap-added. N is the smallest power
// of two not below the prepared block size, and at least minFFTSize. The output lags the input by
// three hops (3N / 4 samples).
//
// Analysis and synthesis both use the full periodic Hann window: at a hop of N / 4 their product
// overlap-adds to a constant 1.5, which the synthesis scale of 2/3 brings to unity, so an unshifted
// signal comes out at its own level with no ripple at the hop rate.
//
// Parameters by index: 0 "Mix" (the frame's own), 1 "Pitch Shift" and 2 "Pitch Shift 2" (semitones;
// the second is kept for the panel and stored states, and shifts nothing).
//
// Threads: processing on the audio thread; the analyser it owns is used only there and in
// preparation.
class Vocoder : public InternalPlugin
{
public:
    // Message thread.
    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }

    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Message thread, under the callback lock. A block size of 0 or less keeps the present
    // preparation.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    int getFFTSize() const noexcept { return analyser.getFFTSize(); }

    // Smaller frames would make the hop vanish (and the hop loop never end) for tiny blocks.
    static constexpr int minFFTSize = 256;
    static constexpr int fifoLength = 32768;

    MidiParam* pitchParam = nullptr;
    MidiParam* pitch2Param = nullptr;

protected:
    void parameterMoved (int index, float value) override;

private:
    struct ChannelState
    {
        std::vector<float> frame, windowed, outputFrame, anaMagn, lastPhase, anaFreq, synMagn, synFreq, sumPhase,
            accumulator;
        FFTProcessor::Spectrum spectrum, synthesisSpectrum;

        void resize (int n);
    };

    void processFrames (juce::AudioBuffer<float>& buffer) noexcept;
    void shiftFrame (ChannelState& s, float ratio) noexcept;

    FFTProcessor analyser;
    std::array<ChannelState, 2> states;
    juce::AudioBuffer<float> inputFifo{ 2, fifoLength }, outputFifo{ 2, fifoLength };
    int inputWrite = 0, inputRead = 0, inputCount = 0;
    int outputWrite = 0, outputRead = 0, outputCount = 0;
    int fftSize = 0, hop = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
