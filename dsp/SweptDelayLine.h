#pragma once

#include "dsp/GrainBuffer.h"
#include "dsp/VarispeedResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A two-channel delay line read by a varispeed reader whose position an oscillator sweeps: the
// read position trails the write position by a fixed delay plus d x (1 - sweep), d gliding
// linearly across each block from the depth of the block before. The reader follows the position
// with per-sample increments, so the copy is resampled smoothly as the delay moves; increments
// over 64 samples (jumps) are muted and faded back in by the reader and bridged with a grain read
// from where the position stood just before the jump.
//
// The flanger, the chorus and the vibrato are built on it. One owner; prepare on the message
// thread, everything else on the audio thread without allocating.
class SweptDelayLine
{
public:
    // Message thread. The line becomes lineLength samples (cleared only when its size changes;
    // the positions wrap into it), the speeds and the reader's jump list hold maxBlock samples.
    void prepare (double sampleRate, int lineLength, int maxBlock);
    // Message thread: the length of the grains that bridge jumps.
    void setGrainLength (int lengthSamples) { grains.setGrainLength (lengthSamples); }
    // Message thread: silence in the line; the positions stay.
    void clear() noexcept { line.clear(); }

    // Audio thread: n samples from start of the block's first two channels into the line at the
    // write position (a mono block fills both sides). The position does not move until read.
    void write (const juce::AudioBuffer<float>& block, int start, int n) noexcept;

    // Audio thread: n samples (n <= maxBlock) into channels 0 and 1 of wet, which must be clear.
    // sweep holds the oscillator's n values (-1..1), depth the sweep's depth in samples at the end
    // of the block; the write position then moves on by n. With depth 0 the copy is the input
    // exactly delayBase samples late.
    void read (const float* sweep, double delayBase, float depth, juce::AudioBuffer<float>& wet, int n) noexcept;

    int getLength() const noexcept { return line.getNumSamples(); }
    int getMaxBlock() const noexcept { return (int) speeds.size(); }
    double getWritePosition() const noexcept { return writePosition; }
    double getReadPosition() const noexcept { return readPosition; }

private:
    VarispeedResampler resampler;
    GrainBuffer grains;
    juce::AudioBuffer<float> line;
    std::vector<float> speeds;

    // Audio thread only.
    double writePosition = 0.0, readPosition = 0.0;
    float previousDepth = 0.0f;
};
