#include "dsp/PreDelayLine.h"

#include "dsp/RingBuffer.h"

#include <cmath>

void PreDelayLine::prepare (double sampleRate, double maxSeconds)
{
    const int length = juce::jmax (0, (int) (maxSeconds * sampleRate));
    if (ring.getNumSamples() != length || ring.getNumChannels() != 2)
        ring.setSize (2, length);
    clear();
}

void PreDelayLine::clear() noexcept
{
    ring.clear();
    writePosition = 0;
}

void PreDelayLine::process (juce::AudioBuffer<float>& block, float delaySamples) noexcept
{
    const int length = ring.getNumSamples();
    const int n = block.getNumSamples();
    // An empty ring (not prepared) has no position to write to: the modulo by its length would be a
    // division by zero.
    if (length <= 0 || n <= 0 || n > length)
        return;

    const float delay = std::isfinite (delaySamples) ? juce::jlimit (0.0f, (float) (length - n), delaySamples) : 0.0f;
    RingBuffer::copyIntoRingWithRamp (ring, writePosition, block, 1.0f, 1.0f);
    const int readPosition = RingBuffer::wrap ((juce::int64) ((float) writePosition - delay + (float) length), length);
    RingBuffer::copyFromRingWithRamp (block, ring, readPosition, 1.0f, 1.0f);
    writePosition = (writePosition + n) % length;
}
