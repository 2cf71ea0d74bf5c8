/*
 * Keeps a take as a list of zeroed chunks that grows while another thread fills it. begin and
 * topUp append chunks and publish their count; write copies into the published ones and advances
 * writtenEnd, from which topUp works out how much more to allocate. takeAudio joins the chunks and
 * empties the list, so the next take needs storage from begin again.
 */
#include "engine/RecordingTake.h"

#include <algorithm>
#include <cstring>

void RecordingTake::begin (int aheadSamples)
{
    chunks.clear();
    chunks.reserve ((size_t) maxChunks);
    numAllocated.store (0);
    writtenEnd.store (0);
    dropped.store (0);
    topUp (aheadSamples);
}

bool RecordingTake::topUp (int aheadSamples)
{
    if (chunks.capacity() < (size_t) maxChunks)
        chunks.reserve ((size_t) maxChunks);

    // With 40000 samples written and 192000 ahead, 232000 are wanted: seven chunks hold 229376, so
    // an eighth is added.
    const int wanted = writtenEnd.load (std::memory_order_acquire) + std::max (0, aheadSamples);
    while (numAllocated.load() * chunkSamples < wanted)
    {
        if ((int) chunks.size() >= maxChunks)
            return false;
        auto chunk = std::make_unique<float[]> ((size_t) (2 * chunkSamples));
        // Zeroed so that positions the writer skips come out as silence.
        std::fill (chunk.get(), chunk.get() + 2 * chunkSamples, 0.0f);
        // The vector never reallocates (reserved above), so the writer's reads of earlier chunk
        // pointers stay valid; the count is published after the pointer is in place.
        chunks.push_back (std::move (chunk));
        numAllocated.store ((int) chunks.size(), std::memory_order_release);
    }
    return true;
}

int RecordingTake::write (const juce::AudioBuffer<float>& input, int numSamples, int atSample) noexcept
{
    if (numSamples <= 0 || atSample < 0 || input.getNumChannels() == 0)
        return 0;

    // The acquire load in getCapacity pairs with topUp's release store, so each chunk pointer
    // below this capacity is visible here.
    const int capacity = getCapacity();
    const int n = std::max (0, std::min (numSamples, capacity - atSample));
    for (int done = 0; done < n;)
    {
        const int s = atSample + done;
        const int chunkIndex = s / chunkSamples;
        const int within = s % chunkSamples;
        // A block may straddle chunks: 512 samples at 32700 put 68 in chunk 0 and 444 at the start
        // of chunk 1.
        const int count = std::min (n - done, chunkSamples - within);
        float* chunk = chunks[(size_t) chunkIndex].get();
        for (int c = 0; c < 2; ++c)
        {
            const float* in = input.getReadPointer (std::min (c, input.getNumChannels() - 1), done);
            std::memcpy (chunk + c * chunkSamples + within, in, sizeof (float) * (size_t) count);
        }
        done += count;
    }

    if (n < numSamples)
        dropped.fetch_add (numSamples - n, std::memory_order_relaxed);
    const int end = atSample + n;
    if (end > writtenEnd.load (std::memory_order_relaxed))
        writtenEnd.store (end, std::memory_order_release);
    return n;
}

juce::AudioBuffer<float> RecordingTake::takeAudio (int length)
{
    length = std::max (0, length);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    const int available = std::min (length, (int) chunks.size() * chunkSamples);
    for (int s = 0; s < available; s += chunkSamples)
    {
        const int count = std::min (chunkSamples, available - s);
        const float* chunk = chunks[(size_t) (s / chunkSamples)].get();
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, s, chunk + c * chunkSamples, count);
    }
    // dropped keeps its count until the next begin.
    chunks.clear();
    numAllocated.store (0);
    writtenEnd.store (0);
    return audio;
}
