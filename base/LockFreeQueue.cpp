/*
 * Passes float samples through a circular buffer whose positions a juce::AbstractFifo keeps. push
 * and read take the same steps: the fifo names up to two stretches of the buffer, the samples are
 * copied, and only then does the position move on. readIntoRing builds on read for displays that
 * keep a circular history of their own.
 */
#include "base/LockFreeQueue.h"

#include <algorithm>

namespace
{
constexpr int defaultTotalSize = 1000;
// Storage never shrinks below this, whatever the fifo size; displays rely on a minimum history.
constexpr int minimumStorage = 1000;
} // namespace

LockFreeQueue::LockFreeQueue()
    : LockFreeQueue (defaultTotalSize)
{
}

LockFreeQueue::LockFreeQueue (int numSamples)
    : fifo (std::max (numSamples, 1))
{
    setSize (numSamples);
}

void LockFreeQueue::setSize (int numSamples)
{
    const int totalSize = std::max (numSamples, 1);
    fifo.setTotalSize (totalSize);
    // The storage may be longer than the fifo: a size of 10 gives 1000 floats, of which the fifo
    // uses the first 10.
    buffer.assign (static_cast<size_t> (std::max (totalSize, minimumStorage)), 0.0f);
}

int LockFreeQueue::push (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0;

    // A push larger than the queue can ever hold keeps only its newest samples.
    const int capacity = fifo.getTotalSize() - 1;
    if (numSamples > capacity)
    {
        // With a total size of 1000, a push of 1500 skips its first 501 samples and keeps 999.
        samples += numSamples - capacity;
        numSamples = capacity;
    }

    // A total size of 1 leaves a capacity of 0, so nothing can be stored.
    if (numSamples <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    if (size1 > 0)
        std::copy (samples, samples + size1, buffer.data() + start1);
    if (size2 > 0)
        std::copy (samples + size1, samples + size1 + size2, buffer.data() + start2);

    // Publishes the samples to the reader, so it must follow the copies.
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::read (float* dest, int numSamples) noexcept
{
    if (dest == nullptr || numSamples <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (numSamples, start1, size1, start2, size2);

    if (size1 > 0)
        std::copy (buffer.data() + start1, buffer.data() + start1 + size1, dest);
    if (size2 > 0)
        std::copy (buffer.data() + start2, buffer.data() + start2 + size2, dest + size1);

    // Gives the slots back to the writer, which may overwrite them from here on.
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::readIntoRing (juce::Array<float>& ring, int writeIndex) noexcept
{
    const int ringSize = ring.size();
    if (writeIndex < 0 || writeIndex >= ringSize)
        return 0;

    // Counted once: samples pushed after this wait for the next call.
    int numQueued = fifo.getNumReady();
    if (numQueued > ringSize)
    {
        // Only the newest ringSize samples can be shown; the rest would be overwritten anyway.
        fifo.finishedRead (numQueued - ringSize);
        numQueued = ringSize;
    }

    if (numQueued == 0)
        return 0;

    float* const ringData = ring.getRawDataPointer();

    if (writeIndex + numQueued > ringSize)
    {
        const int numAtEnd = ringSize - writeIndex;
        return read (ringData + writeIndex, numAtEnd) + read (ringData, numQueued - numAtEnd);
    }

    return read (ringData + writeIndex, numQueued);
}
