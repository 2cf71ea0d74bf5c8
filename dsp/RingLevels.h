#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

// The levels of a ring of audio as a display needs them: the mean square of every stretch of
// chunkSamples samples of each channel, kept in atomics. The audio thread measures the stretches it
// has just written from its own ring; a display on another thread reads the levels instead of the
// samples, which the audio thread may be writing at that moment. A level covers a whole stretch, so
// a display sees the ring at that resolution.
//
// Stretches are counted from the ring's sample 0; the last one of a ring whose length in use is no
// multiple of chunkSamples is measured over the samples it holds.
//
// Clearing costs the same for any ring: each stretch remembers the clearing it was measured after,
// and a stretch not measured since the last clear shows silence. An owner that empties its ring
// lazily asks holdsSamples, and treats the samples of a stretch that holds none as silence.
//
// Threads: prepare on the message thread while the audio thread is not running (the storage never
// moves otherwise); measure and clear on the audio thread; getRmsLevel on any thread.
class RingLevels
{
public:
    static constexpr int chunkSamples = 16;

    // Message thread, not while processing: room for a ring of capacity samples per channel, all
    // silent.
    void prepare (int numChannels, int capacity);

    // Audio thread: samples start .. start + n - 1 of the ring (wrapping at length, the length in
    // use) were written; their stretches are measured again from the ring.
    void measure (const juce::AudioBuffer<float>& ring, int length, int start, int n) noexcept;

    // Audio thread: every level silent, as after clearing the ring. Constant time.
    void clear() noexcept;

    // Audio thread: whether the stretch holding ring sample index was measured since the last
    // clear (false outside the storage).
    bool holdsSamples (int index) const noexcept
    {
        return index >= 0 && index < chunks * chunkSamples &&
               measuredAfter[(size_t) (index / chunkSamples)].load (std::memory_order_relaxed) ==
                   clearings.load (std::memory_order_relaxed);
    }

    // Any thread: the RMS level of channel over count samples from start, each stretch counted by
    // the samples it shares with the range; 0 outside the storage or for an empty range.
    float getRmsLevel (int channel, int start, int count) const noexcept;

    int getNumChannels() const noexcept { return channels; }

private:
    // The stretches holding samples from .. to - 1, none of them past length.
    void measureChunks (const juce::AudioBuffer<float>& ring, int length, int from, int to) noexcept;

    std::unique_ptr<std::atomic<float>[]> meanSquares;
    // Per stretch: the count of clearings when it was last measured; it holds samples when that is
    // the current count. The count starts above every stretch's, so a fresh ring holds nothing.
    std::unique_ptr<std::atomic<std::uint32_t>[]> measuredAfter;
    std::atomic<std::uint32_t> clearings{ 1 };
    int channels = 0, chunks = 0;
};
