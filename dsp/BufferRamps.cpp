/*
 * Moves samples into and out of circular buffers under a linear gain ramp, and applies ramps or a
 * flat gain to plain ranges. Each ramp's gain is worked out from the sample index instead of being
 * accumulated, so rounding errors don't build up. The last sample stops one step short of endGain,
 * so a following call that starts at that gain continues the line without repeating a value. No
 * state is kept here: callers hold and advance the ring positions.
 */
#include "dsp/BufferRamps.h"

void BufferRamps::writeCircularWithRamp (juce::AudioBuffer<float>& destination, int position,
                                         const juce::AudioBuffer<float>& source, float startGain,
                                         float endGain) noexcept
{
    const int ringLength = destination.getNumSamples();
    const int total = source.getNumSamples();
    const int channels = juce::jmin (destination.getNumChannels(), source.getNumChannels());
    if (ringLength <= 0 || total <= 0 || channels <= 0)
        return;

    const float step = (endGain - startGain) / (float) total;
    // Only the newest ring-length samples can survive a longer write; the ramp keeps its shape.
    const int skipped = juce::jmax (0, total - ringLength);
    const int n = total - skipped;
    // Survivors land where a full write would have put them. Position -3 in a ring of 10 becomes
    // 7, and skipping 2 samples moves the start to 9. The long long keeps the sum from
    // overflowing.
    const int start = (int) (((long long) position % ringLength + ringLength + skipped) % ringLength);
    // n is at most the ring length, so one wrap is enough: 6 samples from 7 in a ring of 10 fill 7
    // to 9, then 0 to 2.
    const int firstPart = juce::jmin (n, ringLength - start);

    for (int c = 0; c < channels; ++c)
    {
        const float* in = source.getReadPointer (c, skipped);
        float* out = destination.getWritePointer (c);
        for (int k = 0; k < firstPart; ++k)
            out[start + k] = (startGain + (float) (skipped + k) * step) * in[k];
        for (int k = firstPart; k < n; ++k)
            out[k - firstPart] = (startGain + (float) (skipped + k) * step) * in[k];
    }
}

void BufferRamps::readFromRing (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                                int readIndex, float startGain, float endGain) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int n = destination.getNumSamples();
    // An empty ring is refused here too, as no index is below a length of 0.
    if (readIndex < 0 || readIndex >= ringLength || n <= 0)
        return;

    const int channels = juce::jmin (destination.getNumChannels(), ring.getNumChannels());
    const float step = (endGain - startGain) / (float) n;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = ring.getReadPointer (c);
        float* out = destination.getWritePointer (c);
        int index = readIndex;
        for (int k = 0; k < n; ++k)
        {
            out[k] = (startGain + (float) k * step) * in[index];
            if (++index == ringLength)
                index = 0;
        }
    }
}

void BufferRamps::applyGainToRange (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                    float gain) noexcept
{
    // Returning early also keeps the cleared mark, which getWritePointer would remove.
    if (buffer.hasBeenCleared() || numSamples <= 0)
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, startSample), gain, numSamples);
}

void BufferRamps::copyWithRamp (juce::AudioBuffer<float>& buffer, int channel, int startSample, const float* source,
                                int numSamples, float startGain, float endGain) noexcept
{
    if (numSamples <= 0)
        return;
    float* out = buffer.getWritePointer (channel, startSample);
    const float step = (endGain - startGain) / (float) numSamples;
    for (int k = 0; k < numSamples; ++k)
        out[k] = (startGain + (float) k * step) * source[k];
}
