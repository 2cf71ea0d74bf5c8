/*
 * Copies or mixes blocks between a linear buffer and a circular one under a gain ramp. The four
 * public transfers differ in the flags and the argument order they hand to move, which works out
 * which side is the ring, checks the start and gathers the channel pointers in arrays on the
 * stack. transfer then does the arithmetic channel by channel, in runs that break at the ring's
 * end. No position is kept here: the caller holds it and advances it between blocks.
 */
#include "dsp/RingBuffer.h"

#include <array>

namespace
{
// Write pointers for the first channels of a buffer, marking it not clear.
template <size_t N>
int writePointers (juce::AudioBuffer<float>& buffer, int channels, std::array<float*, N>& out) noexcept
{
    // The clamp keeps the fixed array from overflowing; channels beyond its N entries take no part
    // in the transfer.
    channels = juce::jmin (channels, (int) N);
    for (int c = 0; c < channels; ++c)
        out[(size_t) c] = buffer.getWritePointer (c);
    return channels;
}

template <size_t N>
int readPointers (const juce::AudioBuffer<float>& buffer, int channels, std::array<const float*, N>& out) noexcept
{
    channels = juce::jmin (channels, (int) N);
    for (int c = 0; c < channels; ++c)
        out[(size_t) c] = buffer.getReadPointer (c);
    return channels;
}

constexpr size_t maxChannels = 8;
} // namespace

int RingBuffer::wrap (juce::int64 index, int length) noexcept
{
    if (length <= 0)
        return 0;
    // In C++ the remainder takes the sign of index, so a negative one needs length added: -3 in a
    // ring of 10 gives -3, then 7.
    const auto r = index % length;
    return (int) (r < 0 ? r + length : r);
}

void RingBuffer::transfer (const float* const* from, float* const* to, int channels, int n, int ringLength,
                           int ringStart, bool isReadingRing, bool isAdding, float startGain, float endGain) noexcept
{
    // Needs n above 0, which move has checked. The last sample stops one step short of endGain: 0
    // to 1 over 4 samples gives 0, 0.25, 0.5, 0.75.
    const float step = (endGain - startGain) / (float) n;
    for (int c = 0; c < channels; ++c)
    {
        int position = ringStart;
        for (int i = 0; i < n;)
        {
            // From position 8 in a ring of 10, a block of 5 goes as a run of 2, then 3 from
            // position 0.
            const int count = juce::jmin (n - i, ringLength - position);
            const float* source = from[c] + (isReadingRing ? position : i);
            float* target = to[c] + (isReadingRing ? i : position);
            for (int k = 0; k < count; ++k)
            {
                const float gain = startGain + (float) (i + k) * step;
                target[k] = isAdding ? target[k] + source[k] * gain : source[k] * gain;
            }
            i += count;
            position = 0;
        }
    }
}

void RingBuffer::move (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to, int ringStart,
                       bool isReadingRing, bool isAdding, float startGain, float endGain) noexcept
{
    const auto& ring = isReadingRing ? from : to;
    const int n = isReadingRing ? to.getNumSamples() : from.getNumSamples();
    // transfer needs a start inside the ring, or a run length could turn negative. An empty ring
    // is turned away here too, as no start is below a length of 0.
    if (ringStart < 0 || ringStart >= ring.getNumSamples() || n <= 0)
        return;
    std::array<const float*, maxChannels> sources{};
    std::array<float*, maxChannels> targets{};
    const int channels = juce::jmin (from.getNumChannels(), to.getNumChannels());
    // A buffer marked clear holds zeros (JUCE clears the data when it sets the mark).
    transfer (sources.data(), targets.data(),
              juce::jmin (readPointers (from, channels, sources), writePointers (to, channels, targets)), n,
              ring.getNumSamples(), ringStart, isReadingRing, isAdding, startGain, endGain);
}

void RingBuffer::addFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                                      int start, float startGain, float endGain) noexcept
{
    move (ring, destination, start, true, true, startGain, endGain);
}

void RingBuffer::copyFromRingWithRamp (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                                       int start, float startGain, float endGain) noexcept
{
    move (ring, destination, start, true, false, startGain, endGain);
}

void RingBuffer::addIntoRingWithRamp (juce::AudioBuffer<float>& ring, int start, const juce::AudioBuffer<float>& source,
                                      float startGain, float endGain) noexcept
{
    move (source, ring, start, false, true, startGain, endGain);
}

void RingBuffer::copyIntoRingWithRamp (juce::AudioBuffer<float>& ring, int start,
                                       const juce::AudioBuffer<float>& source, float startGain, float endGain) noexcept
{
    move (source, ring, wrap (start, ring.getNumSamples()), false, false, startGain, endGain);
}
