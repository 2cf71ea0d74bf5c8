#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A stereo pre-delay: each block is written into a ring, then the block is read back from the ring
// delaySamples behind where it was written. With a delay of 0 the block comes back unchanged.
//
// Threads: prepare while nothing processes (it allocates); process on the audio thread.
class PreDelayLine
{
public:
    // Sizes the ring for (int) (maxSeconds x rate) samples and clears it; nothing is allocated when
    // the size stays.
    void prepare (double sampleRate, double maxSeconds);

    // Delays block in place by delaySamples (truncated to whole samples, held within the ring).
    // Before preparation, or for a block longer than the ring, the block passes unchanged.
    void process (juce::AudioBuffer<float>& block, float delaySamples) noexcept;

    void clear() noexcept;
    int getLengthSamples() const noexcept { return ring.getNumSamples(); }

private:
    juce::AudioBuffer<float> ring;
    int writePosition = 0;
};
