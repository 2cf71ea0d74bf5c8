#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// The audio of a running recording: two channels in fixed-size chunks. The message thread
// allocates chunks ahead of the writer (begin, topUp); the audio thread writes into them without
// allocating and drops what would fall beyond the allocated storage; once the writer has stopped,
// the message thread joins the chunks into one buffer.
class RecordingTake
{
public:
    static constexpr int chunkSamples = 32768;
    // At most this many chunks (about 45 minutes at 48 kHz).
    static constexpr int maxChunks = 4096;

    // Message thread, while no writer runs: drops earlier audio and allocates storage for at least
    // aheadSamples.
    void begin (int aheadSamples);
    // Message thread (the writer may run): keeps storage for at least aheadSamples past what was
    // written. Returns false when the take is at its largest.
    bool topUp (int aheadSamples);
    // Audio thread: writes channels 0 and 1 (channel 0 twice for a mono input) of n samples at the
    // sample position. Returns how many samples found storage.
    int write (const juce::AudioBuffer<float>& input, int numSamples, int atSample) noexcept;
    // Any thread.
    int getCapacity() const noexcept { return numAllocated.load (std::memory_order_acquire) * chunkSamples; }
    int getWrittenEnd() const noexcept { return writtenEnd.load (std::memory_order_acquire); }
    int getDroppedSamples() const noexcept { return dropped.load (std::memory_order_relaxed); }
    // Message thread, once the writer has stopped: the first `length` samples (silence where
    // nothing was written) as a 2-channel buffer; frees the chunks.
    juce::AudioBuffer<float> takeAudio (int length);

private:
    std::vector<std::unique_ptr<float[]>> chunks; // each 2 x chunkSamples, channel after channel
    std::atomic<int> numAllocated{ 0 };
    std::atomic<int> writtenEnd{ 0 };
    std::atomic<int> dropped{ 0 };
};
