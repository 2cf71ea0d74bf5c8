#pragma once

#include "base/LockFreeQueue.h"
#include "dsp/SweptDelayLine.h"
#include "effects/WaveGenProcessor.h"
#include "frame/InternalPlugin.h"

// The internal effect "Flanger": the input is mixed half and half with a copy read from a delay
// line 2000 samples plus up to "Depth" behind the write position, the read position swept by an
// embedded LFO. The sweep drives a varispeed reader, so the copy is resampled smoothly as the delay
// moves; jumps of the read position (faster than 64 samples per sample) are muted, faded back in
// and bridged with a grain. The wet signal is fed back through a ring a sixteenth of a bar long and
// its stereo width is scaled by "Spread".
//
// Parameters by index: 0 "Mix" (the frame's), 1 "Depth" (ms, state ID "Amp"), 2 "Feedback" (%),
// 3 "Freq" (the LFO's), 4 "Warp" (the LFO's skew), 5 "Phase" and 6 "Tone" (the LFO's), 7 "Spread".
//
// Threads: processing on the audio thread only; everything it uses is sized in prepareInternal.
// The feedback ring is allocated there for the longest bar the transport allows (20 beats at
// 20 bpm), so a slower tempo only lengthens the part in use.
class FlangerProcessor : public InternalPlugin
{
public:
    // Message thread.
    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }

    // Message thread, under the callback lock. Positions and ring content carry over.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Any block length; channels 0 and 1 are processed, others are halved.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread: the LFO's wave settings; the LFO's amplitude and "Feedback" keep
    // their ranges whatever the state says.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override { lfo.saveExtraState (tree); }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    // Any thread: the feedback ring's length in use and its write position (samples).
    int getFeedbackRingLength() const noexcept { return ringLength.load (std::memory_order_relaxed); }

    static constexpr int fixedDelaySamples = 2000;
    static constexpr int displayDecimation = 10;

    WaveGenProcessor lfo;
    // The wet signal, left and right, every tenth sample, for the goniometer.
    LockFreeQueue::Ptr leftQueue{ new LockFreeQueue (1000) }, rightQueue{ new LockFreeQueue (1000) };

    MidiParam* mixMirror = nullptr;
    MidiParam* depthParam = nullptr;
    MidiParam* feedbackParam = nullptr;
    MidiParam* freqParam = nullptr;
    MidiParam* warpParam = nullptr;
    MidiParam* phaseParam = nullptr;
    MidiParam* toneParam = nullptr;
    MidiParam* spreadParam = nullptr;

private:
    // Audio thread: one piece of at most the prepared block size.
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int channels) noexcept;
    void growFeedbackRing (int wanted) noexcept;
    void addFromFeedbackRing (juce::AudioBuffer<float>& buffer, int start, int n, int channels) noexcept;
    void writeFeedbackRing (int n, float startGain, float endGain) noexcept;
    void applySpread (int n) noexcept;
    void pushToDisplays (int n) noexcept;

    SweptDelayLine line;
    juce::AudioBuffer<float> wetBuffer, feedbackRing;

    // Audio thread only.
    int feedbackPosition = 0;
    float previousFeedbackGain = 0.0f;
    int decimationPhase = 0;
    std::atomic<int> ringLength{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
