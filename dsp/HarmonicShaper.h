#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>

// A four-times oversampled waveshaper that turns a signal into one harmonic (order 2 to 5) with a
// Chebyshev polynomial of the first kind without its constant term: a full-scale cos(theta) comes
// out as cos(order x theta). Any other order, or no preparation yet, leaves audio unchanged.
//
// The lock keeps a preparation (which replaces the oversampler) or an order change from
// overlapping processing; the audio thread only tries it and passes the block through unchanged
// when it is busy, so it never waits.
class HarmonicShaper
{
public:
    static constexpr int numChannels = 2;

    HarmonicShaper();
    ~HarmonicShaper();

    // Makes a new oversampler (2 stages of half-band polyphase IIR, maximum quality) for blocks up
    // to the given size. Message thread.
    void prepare (double sampleRate, int maximumBlockSize);

    // Order := value; resets the oversampler's state. Message thread.
    void setOrder (int newOrder);

    // Shapes channels 0 and 1 in place. Longer blocks than prepared are shaped in pieces. Audio
    // thread.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Latency of the oversampling filters in samples at the base rate. Any thread after prepare.
    float getLatencySamples() const noexcept;

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int order = 0;
    int maximumBlockSamples = 0;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (HarmonicShaper)
};
