/*
 * Layers short decaying slices of a source buffer over passing audio, through a ring of pending
 * output. addGrain sums into the ring from writePosition onwards; renderBlock adds the slot at
 * writePosition to the output, empties it and steps on. setGrainLength discards whatever is
 * pending. Nothing here locks, so the calls must not overlap.
 */
#include "framework/GrainBuffer.h"

#include <cmath>

GrainBuffer::GrainBuffer()
    : ring (numChannels, 20000)
{
    ring.clear();
    passGainDb.reset (grainLength);
    passGainDb.setCurrentAndTargetValue (0.0f);
}

void GrainBuffer::setGrainLength (int lengthSamples)
{
    grainLength = juce::jlimit (1, maximumGrainSamples, lengthSamples);
    // Ten grains long, so one grain never wraps onto its own start.
    const int ringLength = 10 * grainLength;
    if (ring.getNumSamples() != ringLength)
        ring.setSize (numChannels, ringLength);
    ring.clear();
    writePosition = 0;

    passGainDb.reset (grainLength);
    passGainDb.setCurrentAndTargetValue (0.0f);
}

void GrainBuffer::addGrain (double start, const juce::AudioBuffer<float>& source, float gain, float rate) noexcept
{
    const int length = source.getNumSamples();
    if (!std::isfinite (start) || !std::isfinite (gain) || !std::isfinite (rate))
        return;
    if (start < 0.0 || start >= (double) length || gain < 1.0e-4f || std::abs (rate) < 0.001f)
        return;

    // With 1000 source samples, start 900 and grainLength 500, the grain lasts 100 samples.
    const int grainSamples = (int) std::min ((double) grainLength, (double) length - start);
    if (grainSamples < minimumGrainSamples)
        return;

    const int ringLength = ring.getNumSamples();
    const int channels = std::min (numChannels, source.getNumChannels());
    // The envelope falls linearly to zero: five samples get 1, 0.75, 0.5, 0.25 and 0, times gain.
    const double fallPerSample = 1.0 / (grainSamples - 1);
    double e = start;
    for (int i = 0; i < grainSamples; ++i, e += rate)
    {
        // Interpolation reads below + 1, so 998 is the last usable position of 1000 samples. A
        // negative rate can run off the front.
        if (e < 0.0 || e > (double) length - 2.0)
            continue;

        const int below = (int) e;
        const float t = (float) (e - below);
        const float envelope = (float) (1.0 - i * fallPerSample) * gain;
        const int slot = (writePosition + i) % ringLength;
        for (int c = 0; c < channels; ++c)
        {
            const float* in = source.getReadPointer (c);
            const float value = t == 0.0f ? in[below] : in[below] + t * (in[below + 1] - in[below]);
            ring.getWritePointer (c)[slot] += value * envelope;
        }
    }
}

// Jumps to gainDb, then glides back to 0 dB over grainLength steps. Only the passing audio is
// scaled, not the grains.
void GrainBuffer::setGainDb (float gainDb) noexcept
{
    if (!std::isfinite (gainDb))
        return;
    passGainDb.setCurrentAndTargetValue (gainDb);
    passGainDb.setTargetValue (0.0f);
}

void GrainBuffer::renderBlock (const juce::AudioSourceChannelInfo& block) noexcept
{
    if (block.buffer == nullptr || block.numSamples <= 0 || block.startSample < 0)
        return;

    const int n = std::min (block.numSamples, block.buffer->getNumSamples() - block.startSample);
    const int channels = std::min (numChannels, block.buffer->getNumChannels());
    const int ringLength = ring.getNumSamples();
    float* const* out = block.buffer->getArrayOfWritePointers();
    float* const* grains = ring.getArrayOfWritePointers();

    for (int k = 0; k < n; ++k)
    {
        const float gainDb = passGainDb.getNextValue();
        // -6 dB gives about 0.5; from -100 dB down the gain is exactly zero.
        const float g = gainDb <= -100.0f ? 0.0f : std::pow (10.0f, gainDb * 0.05f);
        const int index = block.startSample + k;
        for (int c = 0; c < channels; ++c)
        {
            out[c][index] = out[c][index] * g + grains[c][writePosition];
            // Emptied once read, so the next lap adds to silence.
            grains[c][writePosition] = 0.0f;
        }
        writePosition = (writePosition + 1) % ringLength;
    }
}

void GrainBuffer::renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    buffer.setNotClear();
    renderBlock (juce::AudioSourceChannelInfo (buffer));
}
