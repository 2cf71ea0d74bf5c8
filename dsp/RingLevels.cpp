/*
 * Keeps a coarse loudness map of a ring, written by one thread and read by others without locks.
 * measure splits a freshly written range at the wrap and measureChunks stores each stretch's mean
 * square, then stamps the stretch with the current clearing count. clear merely raises that count,
 * which makes every older stamp stale, and getRmsLevel takes a stretch with a stale stamp as
 * silence.
 */
#include "dsp/RingLevels.h"

#include <cmath>

void RingLevels::prepare (int numChannels, int capacity)
{
    const int wantedChannels = juce::jmax (0, numChannels);
    // Rounds up so that a partial last stretch has a slot: a capacity of 100 gives 7 stretches.
    const int wantedChunks = (juce::jmax (0, capacity) + chunkSamples - 1) / chunkSamples;
    // The same size keeps the storage, as the ring's own buffer does.
    if (wantedChannels != channels || wantedChunks != chunks)
    {
        channels = wantedChannels;
        chunks = wantedChunks;
        meanSquares = std::make_unique<std::atomic<float>[]> ((size_t) (channels * chunks));
        measuredAfter = std::make_unique<std::atomic<std::uint32_t>[]> ((size_t) chunks);
    }
    // Stamps of 0 against a count of 1 match nowhere, so mean squares left from earlier use are
    // not read.
    for (int i = 0; i < chunks; ++i)
        measuredAfter[(size_t) i].store (0, std::memory_order_relaxed);
    clearings.store (1, std::memory_order_relaxed);
}

void RingLevels::clear() noexcept
{
    // A tempo ramp empties the ring on every block: a count, not a pass over every stretch.
    clearings.fetch_add (1, std::memory_order_relaxed);
}

void RingLevels::measure (const juce::AudioBuffer<float>& ring, int length, int start, int n) noexcept
{
    length = juce::jmin (length, ring.getNumSamples(), chunks * chunkSamples);
    if (length <= 0 || n <= 0 || start < 0 || start >= length)
        return;
    // A block longer than the ring rewrote all of it; one that wraps continues from sample 0.
    n = juce::jmin (n, length);
    // With length 100, start 90 and n 20 the tail is 10: samples 90 to 99 are measured first, then
    // 0 to 9.
    const int tail = juce::jmax (0, start + n - length);
    measureChunks (ring, length, start, start + n - tail);
    if (tail > 0)
        measureChunks (ring, length, 0, tail);
}

void RingLevels::measureChunks (const juce::AudioBuffer<float>& ring, int length, int from, int to) noexcept
{
    const int firstChunk = from / chunkSamples, lastChunk = (to - 1) / chunkSamples;
    for (int c = 0; c < juce::jmin (channels, ring.getNumChannels()); ++c)
    {
        const float* samples = ring.getReadPointer (c);
        for (int chunk = firstChunk; chunk <= lastChunk; ++chunk)
        {
            const int begin = chunk * chunkSamples;
            // The last stretch may be cut short by length, so the mean below divides by the
            // samples really summed.
            const int end = juce::jmin (length, begin + chunkSamples);
            float sum = 0.0f;
            for (int i = begin; i < end; ++i)
                sum += samples[i] * samples[i];
            meanSquares[(size_t) (c * chunks + chunk)].store (sum / (float) (end - begin), std::memory_order_relaxed);
        }
    }
    const auto now = clearings.load (std::memory_order_relaxed);
    // The stamp is stored last, with release, so that a reader who acquires it also sees the mean
    // squares stored before it.
    for (int chunk = firstChunk; chunk <= lastChunk; ++chunk)
        measuredAfter[(size_t) chunk].store (now, std::memory_order_release);
}

float RingLevels::getRmsLevel (int channel, int start, int count) const noexcept
{
    const int capacity = chunks * chunkSamples;
    if (channel < 0 || channel >= channels || count <= 0 || start < 0 || start >= capacity)
        return 0.0f;
    const int end = juce::jmin (capacity, start + count);
    const auto now = clearings.load (std::memory_order_relaxed);
    double sum = 0.0;
    for (int from = start; from < end;)
    {
        const int chunk = from / chunkSamples;
        const int to = juce::jmin (end, (chunk + 1) * chunkSamples);
        if (measuredAfter[(size_t) chunk].load (std::memory_order_acquire) == now)
            sum += (double) meanSquares[(size_t) (channel * chunks + chunk)].load (std::memory_order_relaxed) *
                   (to - from);
        from = to;
    }
    // Silent stretches still count in the divisor: 8 samples at mean square 0.5 and 8 silent ones
    // give 4 / 16 = 0.25, a level of 0.5.
    return (float) std::sqrt (sum / (double) (end - start));
}
