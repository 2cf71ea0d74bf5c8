/*
 * Adds fading snippets of a source into a circular buffer and plays that buffer out over the audio
 * passing through. addGrain sums ahead of writePosition, so overlapping grains mix; renderBlock
 * adds the samples from there on to the block, zeroes them and advances. The passing signal's gain
 * is separate state, dropped by setGainDb and ramped back inside renderBlock. heldSamples links
 * the two sides by bounding the stretch that may hold sound, which lets an idle block return
 * early.
 */
#include "dsp/GrainBuffer.h"

#include <cmath>

GrainBuffer::GrainBuffer()
    : ring (numChannels, 20000)
{
    // AudioBuffer leaves new memory uninitialised. Its 20000 samples are ten times the default
    // grainLength, the ratio setGrainLength keeps.
    ring.clear();
    passGainDb.reset (grainLength);
    passGainDb.setCurrentAndTargetValue (0.0f);
}

void GrainBuffer::setGrainLength (int lengthSamples)
{
    grainLength = juce::jlimit (1, maximumGrainSamples, lengthSamples);
    const int ringLength = 10 * grainLength;
    if (ring.getNumSamples() != ringLength)
        ring.setSize (numChannels, ringLength);
    ring.clear();
    writePosition = 0;
    heldSamples = 0;

    passGainDb.reset (grainLength);
    passGainDb.setCurrentAndTargetValue (0.0f);
}

void GrainBuffer::addGrain (double start, const juce::AudioBuffer<float>& source, float gain, float rate) noexcept
{
    const int length = source.getNumSamples();
    // NaN would slip through the comparisons below, since each of them would be false.
    if (!std::isfinite (start) || !std::isfinite (gain) || !std::isfinite (rate))
        return;
    if (start < 0.0 || start >= (double) length || gain < 1.0e-4f || std::abs (rate) < 0.001f)
        return;

    // Near the source's end the grain gets shorter: starting at 900 of 1000 samples leaves 100.
    // The minimum below also keeps the divisor grainSamples - 1 above zero.
    const int grainSamples = (int) std::min ((double) grainLength, (double) length - start);
    if (grainSamples < minimumGrainSamples)
        return;

    const int ringLength = ring.getNumSamples();
    const int channels = std::min (numChannels, source.getNumChannels());
    heldSamples = std::max (heldSamples, std::min (grainSamples, ringLength));
    const double fallPerSample = 1.0 / (grainSamples - 1);
    double e = start;
    for (int i = 0; i < grainSamples; ++i, e += rate)
    {
        // Interpolation reads below + 1, so 998 is the last usable position in 1000 samples. A
        // negative rate reads backwards and can run off the front instead.
        if (e < 0.0 || e > (double) length - 2.0)
            continue;

        const int below = (int) e;
        const float t = (float) (e - below);
        // Falls from full gain to zero at the last sample; with 101 samples, sample 50 is at half.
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

void GrainBuffer::setGainDb (float gainDb) noexcept
{
    if (!std::isfinite (gainDb))
        return;
    // Jumping first makes the ramp to 0 dB start from the ducked level rather than from wherever
    // an earlier ramp had got to.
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

    if (ringLength <= 0)
        return;

    // -20 dB gives 0.1; -100 dB and below is exact silence.
    auto gainOf = [] (float gainDb) { return gainDb <= -100.0f ? 0.0f : std::pow (10.0f, gainDb * 0.05f); };

    // Nothing held and the pass at unity: the block passes as it is (adding the ring's zeros and
    // clearing them again would change nothing).
    if (heldSamples == 0 && !passGainDb.isSmoothing() && passGainDb.getTargetValue() == 0.0f)
    {
        writePosition = (int) (((juce::int64) writePosition + n) % ringLength);
        return;
    }
    heldSamples = std::max (0, heldSamples - n);

    // Runs up to the end of the ring, so that a steady gain is one multiply-add over a stretch.
    for (int k = 0; k < n;)
    {
        // With 20000 samples and writePosition at 19900, a block of 512 runs as 100 and then 412.
        const int span = std::min (n - k, ringLength - writePosition);
        const int start = block.startSample + k;
        if (!passGainDb.isSmoothing())
        {
            const float g = gainOf (passGainDb.getTargetValue());
            for (int c = 0; c < channels; ++c)
            {
                float* o = out[c] + start;
                float* r = grains[c] + writePosition;
                for (int j = 0; j < span; ++j)
                    o[j] = o[j] * g + r[j];
                // Played samples must be zeroed, or they would sound again when the position comes
                // round.
                juce::FloatVectorOperations::clear (r, span);
            }
        }
        else
        {
            for (int j = 0; j < span; ++j)
            {
                // Drawn once per sample, outside the channel loop, so that both channels share one
                // gain and the ramp keeps its length.
                const float g = gainOf (passGainDb.getNextValue());
                for (int c = 0; c < channels; ++c)
                {
                    out[c][start + j] = out[c][start + j] * g + grains[c][writePosition + j];
                    grains[c][writePosition + j] = 0.0f;
                }
            }
        }
        writePosition += span;
        if (writePosition >= ringLength)
            writePosition = 0;
        k += span;
    }
}

void GrainBuffer::renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    buffer.setNotClear();
    renderBlock (juce::AudioSourceChannelInfo (buffer));
}
