#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A single-producer, single-consumer queue of float samples that carries display data (scopes,
// meters, modulator history) from the audio thread to the message thread. Nothing ever waits: the
// writer drops what does not fit and the reader takes what is there. Displays keep the queue alive
// through a counted reference, so it outlives a processor deleted while its editor still paints.
//
// Exactly one writer thread and one reader thread; the fifo's atomic positions are the only
// synchronisation. A queue of total size n holds at most n - 1 samples.
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    // Any thread, before the queue is shared: a queue of total size 1000.
    LockFreeQueue();

    // Any thread, before the queue is shared: a queue of total size numSamples (at least 1).
    explicit LockFreeQueue (int numSamples);

    // Any thread, but only while no reader or writer is running (owners call it from their
    // constructors). Drops anything queued and zeroes the storage.
    void setSize (int numSamples);

    // Writer thread. Keeps at most the newest n - 1 samples of a push larger than the queue, then
    // stores as many of them, oldest first, as there is free space for and drops the rest.
    // Returns the number of samples stored. Never allocates or blocks.
    int push (const float* samples, int numSamples) noexcept;

    // Reader thread. Copies up to numSamples of the oldest queued samples into dest, in order, and
    // marks exactly those as read. Returns the number copied (0 when numSamples <= 0).
    int read (float* dest, int numSamples) noexcept;

    // Reader thread. Drains everything queued into a display's ring of history values, starting at
    // writeIndex and wrapping at the ring's end. When more is queued than the ring holds, the oldest
    // surplus is discarded. Returns the number written; the caller advances its write index by it,
    // modulo the ring size. Returns 0 and leaves the queue untouched when writeIndex is outside the
    // ring.
    int readIntoRing (juce::Array<float>& ring, int writeIndex) noexcept;

    // Any thread: the number of samples waiting to be read.
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    // Any thread: the queue's total size n (it holds at most n - 1 samples).
    int getTotalSize() const noexcept { return fifo.getTotalSize(); }

private:
    juce::AbstractFifo fifo;
    // Always at least as long as the fifo's total size, so no fifo index can fall outside it.
    std::vector<float> buffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
