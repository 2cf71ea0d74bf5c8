/*
 * Checks a sample queue for one writer and one reader, first on a single thread and then with both
 * running at once. Blocks of consecutive numbers go in through push and come out through read or
 * readIntoRing, so a lost, repeated or misplaced sample shows up as a wrong value. The
 * single-threaded tests pin down which samples survive when space runs out, how a circular
 * destination is filled and that these calls do not allocate. The last test compares the reader's
 * count and sum with what push reported as stored.
 */
#include "base/LockFreeQueue.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace
{
std::vector<float> ramp (int count, float first = 0.0f)
{
    std::vector<float> values (static_cast<size_t> (count));
    std::iota (values.begin(), values.end(), first);
    return values;
}

// Sizes the buffer from getNumReady, then trims it to what read really copied, so a short read
// shows up as a shorter vector in the comparison.
std::vector<float> drain (LockFreeQueue& queue)
{
    std::vector<float> out (static_cast<size_t> (queue.getNumReady()));
    const int copied = queue.read (out.data(), static_cast<int> (out.size()));
    out.resize (static_cast<size_t> (copied));
    return out;
}

TEST (LockFreeQueue, OversizedPushKeepsTheNewestSamples)
{
    LockFreeQueue queue;
    const auto input = ramp (1500);
    // The default queue takes 999 samples, so of 1500 the first 501 are dropped and the result
    // starts at value 501.
    EXPECT_EQ (queue.push (input.data(), 1500), 999);
    EXPECT_EQ (drain (queue), std::vector<float> (input.begin() + 501, input.end()));
}

TEST (LockFreeQueue, PushIntoPartlyFullQueueDropsWhatDoesNotFit)
{
    LockFreeQueue queue;
    const auto first = ramp (949);
    queue.push (first.data(), 949); // 50 places left
    const auto second = ramp (100, 10000.0f);
    EXPECT_EQ (queue.push (second.data(), 100), 50);

    auto expected = first;
    // Here the block would fit an empty queue, so its start is kept and its end dropped: 949 + 50
    // = 999, and the values 10000 to 10049 follow the first block. An oversized push keeps the end
    // instead.
    expected.insert (expected.end(), second.begin(), second.begin() + 50);
    EXPECT_EQ (drain (queue), expected);
}

TEST (LockFreeQueue, QueuesLargerThanTheMinimumStorageUseAllTheirSpace)
{
    // The mixing strip's display queue: 10000 places. Every one of them must be real storage.
    LockFreeQueue queue (10000);
    const auto input = ramp (9999);
    EXPECT_EQ (queue.push (input.data(), 9999), 9999);
    EXPECT_EQ (drain (queue), input);

    // Wrapped blocks come back in order too.
    const auto more = ramp (6000, 50000.0f);
    queue.push (more.data(), 6000);
    EXPECT_EQ (drain (queue), more);
}

TEST (LockFreeQueue, ReadOfNothingLeavesTheQueueUnchanged)
{
    LockFreeQueue queue;
    const auto input = ramp (10);
    queue.push (input.data(), 10);
    float dest[4]{};
    EXPECT_EQ (queue.read (dest, 0), 0);
    EXPECT_EQ (queue.read (dest, -3), 0);
    EXPECT_EQ (queue.getNumReady(), 10);
}

struct RingCase
{
    int ringSize;
    int numQueued;
    int writeIndex;
    int expectedCount;
    // ring position -> queued sample index written there (positions not listed stay -1)
    std::vector<std::pair<int, int>> expectedAt;
    int expectedLeftInQueue;
};

class LockFreeQueueRing : public testing::TestWithParam<RingCase>
{
};

TEST_P (LockFreeQueueRing, DrainsIntoTheRing)
{
    const auto& c = GetParam();
    LockFreeQueue queue;
    const auto input = ramp (c.numQueued);
    queue.push (input.data(), c.numQueued);

    juce::Array<float> ring;
    // Queued samples are never negative, so -1 marks the ring positions that readIntoRing left
    // alone.
    ring.insertMultiple (0, -1.0f, c.ringSize);

    EXPECT_EQ (queue.readIntoRing (ring, c.writeIndex), c.expectedCount);
    for (const auto& [position, sampleIndex] : c.expectedAt)
        EXPECT_EQ (ring[position], static_cast<float> (sampleIndex)) << "ring position " << position;
    EXPECT_EQ (queue.getNumReady(), c.expectedLeftInQueue);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LockFreeQueueRing,
    testing::Values (
        // More queued than the ring holds: the oldest 30 are skipped.
        RingCase{ 70, 100, 0, 70, { { 0, 30 }, { 69, 99 } }, 0 },
        // Near the end of the ring: 5 at the end, 5 at the start.
        RingCase{ 70, 10, 65, 10, { { 65, 0 }, { 69, 4 }, { 0, 5 }, { 4, 9 }, { 5, -1 }, { 64, -1 } }, 0 },
        RingCase{ 70, 10, 3, 10, { { 3, 0 }, { 12, 9 }, { 13, -1 } }, 0 },
        // Write indices outside the ring touch neither the ring nor the queue.
        RingCase{ 70, 10, -1, 0, { { 0, -1 }, { 69, -1 } }, 10 },
        RingCase{ 70, 10, 70, 0, { { 0, -1 }, { 69, -1 } }, 10 }, RingCase{ 0, 10, 0, 0, {}, 10 },
        RingCase{ 70, 0, 10, 0, { { 10, -1 } }, 0 }));

TEST (LockFreeQueue, PushAndReadDoNotAllocate)
{
    LockFreeQueue queue (2048);
    const auto input = ramp (512);
    std::vector<float> out (512);
    juce::Array<float> ring;
    ring.insertMultiple (0, 0.0f, 700);

    // The guard starts after the buffers are built, so their own allocations are not counted.
    parvane::test::AllocationGuard guard;
    for (int i = 0; i < 10; ++i)
    {
        queue.push (input.data(), 512);
        queue.read (out.data(), 300);
        // Of the 512 pushed, 300 are read above and the other 212 go into the ring from position
        // 650: 50 up to its end, then 162 from its start. The queue is empty again after each
        // round, and the wrapping path is covered too.
        queue.readIntoRing (ring, 650);
    }
    EXPECT_EQ (guard.allocations(), 0u);
}

TEST (LockFreeQueue, OneWriterAndOneReaderSeeEveryStoredSampleOnceAndInOrder)
{
    // Samples are consecutive integers (exact in float below 2^24). The reader must see a strictly
    // increasing subsequence, and exactly the samples the writer was told were stored.
    LockFreeQueue queue (257);
    constexpr int total = 400000;
    std::atomic<bool> writerDone{ false };
    long long writtenCount = 0;
    // The sums stay below 2^53 and add only integers, so double holds them exactly and the
    // comparison at the end needs no tolerance.
    double writtenSum = 0.0;

    std::thread writer (
        [&]
        {
            std::mt19937 random (1);
            std::uniform_int_distribution<int> chunk (1, 300);
            std::vector<float> block (300);
            int next = 0;
            while (next < total)
            {
                const int n = std::min (chunk (random), total - next);
                for (int i = 0; i < n; ++i)
                    block[static_cast<size_t> (i)] = static_cast<float> (next + i);

                const int skipped = std::max (0, n - 256); // an oversized push keeps only its newest samples
                const int stored = queue.push (block.data(), n);
                // The stored samples start after the skipped ones: for n = 300, skipped is 44, and
                // with 100 stored they are block[44] to block[143].
                for (int i = 0; i < stored; ++i)
                    writtenSum += block[static_cast<size_t> (skipped + i)];
                writtenCount += stored;
                next += n;
            }
            writerDone.store (true, std::memory_order_release);
        });

    long long readCount = 0;
    double readSum = 0.0;
    float last = -1.0f;
    bool inOrder = true;
    std::vector<float> out (97);
    std::mt19937 random (2);
    std::uniform_int_distribution<int> want (1, 97);

    auto consume = [&] (int copied)
    {
        for (int i = 0; i < copied; ++i)
        {
            const float v = out[static_cast<size_t> (i)];
            // Strictly greater catches repeats as well as disorder; gaps are allowed, because push
            // may drop samples. Starting last at -1 lets sample 0 pass.
            inOrder = inOrder && v > last;
            last = v;
            readSum += v;
        }
        readCount += copied;
    };

    while (!writerDone.load (std::memory_order_acquire))
        consume (queue.read (out.data(), want (random)));
    // The acquire load that saw writerDone makes all earlier pushes visible, so this loop finds
    // whatever was still queued and ends once it is empty.
    while (queue.getNumReady() > 0)
        consume (queue.read (out.data(), 97));
    // writtenCount and writtenSum are plain variables of the writer thread, so they may be read
    // only after the join.
    writer.join();

    EXPECT_TRUE (inOrder);
    EXPECT_EQ (readCount, writtenCount);
    EXPECT_EQ (readSum, writtenSum);
    EXPECT_GT (readCount, 0);
}
} // namespace
