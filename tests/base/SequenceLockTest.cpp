/*
 * Races writers and readers over one lock and checks that a reader gets only whole values, in the
 * order they were written. The threaded tests share a value of twelve equal words, so a torn read
 * or a lost update can be counted after the threads are joined. The last test runs on one thread
 * and ties each value read to the version number reported with it.
 */
#include "base/SequenceLock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace
{
// Every word holds the same count, so a value mixed from two writes shows up as unequal words.
struct Counts
{
    std::array<std::uint64_t, 12> words{};

    bool isWhole() const
    {
        for (auto w : words)
            if (w != words[0])
                return false;
        return true;
    }
};

TEST (SequenceLock, ReadersSeeOnlyWholeValuesInWriteOrder)
{
    SequenceLock<Counts> lock;
    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 }, backwards{ 0 };
    std::atomic<long> reads{ 0 };

    auto reader = [&] (bool waitFree)
    {
        std::uint64_t last = 0;
        while (!done.load (std::memory_order_acquire))
        {
            Counts c;
            // A failed tryRead goes round again without counting. The comma expression makes the
            // read() branch yield false, so its value is checked each time.
            if (waitFree ? !lock.tryRead (c) : (c = lock.read(), false))
                continue;
            torn += c.isWhole() ? 0 : 1;
            backwards += c.words[0] < last ? 1 : 0;
            last = c.words[0];
            ++reads;
        }
    };

    std::thread tryReader (reader, true), waitingReader (reader, false);
    // The writer goes on until the readers have had their share: on a loaded machine they may not
    // have started before a fixed number of writes is over.
    Counts next;
    std::uint64_t written = 0;
    while (written < 100000 || reads.load() < 1000)
    {
        next.words.fill (++written);
        lock.write (next);
    }
    done.store (true, std::memory_order_release);
    tryReader.join();
    waitingReader.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (backwards.load(), 0);
    EXPECT_GT (reads.load(), 0);
    // No writer is left after the loop, so the value read last must be the final count, whichever
    // word is looked at.
    EXPECT_EQ (lock.read().words[5], written);
}

TEST (SequenceLock, WritersOnTwoThreadsLoseNoUpdate)
{
    SequenceLock<Counts> lock;
    constexpr int perWriter = 20000;
    auto writer = [&]
    {
        for (int i = 0; i < perWriter; ++i)
            lock.modify (
                [] (Counts& c)
                {
                    for (auto& w : c.words)
                        ++w;
                });
    };

    std::thread a (writer), b (writer);
    a.join();
    b.join();

    const auto result = lock.read();
    EXPECT_TRUE (result.isWhole());
    // Each modify adds one to every word, so two writers of 20000 rounds must end at 40000; an
    // update built on a stale value would leave less.
    EXPECT_EQ (result.words[0], 2u * perWriter);
}

TEST (SequenceLock, TheVersionMovesWithEveryWriteAndNamesTheValueRead)
{
    SequenceLock<int> lock (7);
    const auto initial = lock.getVersion();
    EXPECT_EQ (initial % 2u, 0u);

    lock.write (8);
    int value = 0;
    std::uint32_t version = 0;
    ASSERT_TRUE (lock.tryRead (value, &version));
    EXPECT_EQ (value, 8);
    EXPECT_EQ (version, lock.getVersion());
    EXPECT_NE (version, initial);
    EXPECT_EQ (version % 2u, 0u);
}
} // namespace
