#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Shifts the pitch of a stereo signal without changing its duration: two read taps sweep a short
// delay line at the pitch ratio, half a window apart, each faded in and out by a raised-cosine
// window so that the pair always sums to unity gain. Latency about half a window (20 ms).
//
// A ratio of exactly 1 passes the signal through untouched; the delay line keeps being written so
// that a later ratio starts from recent audio. prepare allocates; everything else runs on the
// owner's audio thread without allocating.
class PitchShifter
{
public:
    static constexpr double windowSeconds = 0.040;

    // Message thread.
    void prepare (double sampleRate);
    // Audio thread: empties the delay line.
    void reset() noexcept;
    // Audio thread: shifts channels 0 and 1 of [start, start + numSamples) in place by the ratio
    // (2 = an octave up). Non-finite or non-positive ratios count as 1.
    void process (juce::AudioBuffer<float>& buffer, int start, int numSamples, float ratio) noexcept;

private:
    // The delay line of both channels, frame by frame (left, right), so that a tap reads both
    // channels of a frame with one load.
    std::vector<float> frames;
    int lineLength = 0;
    int writeIndex = 0;
    double window = 0.0;   // samples
    double tapPhase = 0.0; // 0..1 through the window
};
