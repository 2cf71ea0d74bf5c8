#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A ring of the newest display values from one writer thread (the audio thread) to one reader
// thread (the message thread). Unlike a queue it never refuses a value: the writer overwrites the
// oldest, so a display that stopped reading for a while shows the present when it resumes rather
// than what was queued before it stopped.
//
// Exactly one writer and one reader. Slots are atomics, so a reader that the writer laps reads
// stale values for that one call, never torn ones; the writer never waits or allocates.
template <int capacity>
class DisplayRing
{
public:
    static_assert (capacity > 0);

    // Writer thread.
    void push (float value) noexcept
    {
        const auto n = written.load (std::memory_order_relaxed);
        slots[(std::size_t) (n % (std::uint64_t) capacity)].store (value, std::memory_order_relaxed);
        written.store (n + 1, std::memory_order_release);
    }

    // Reader thread: values written since the last read, up to the capacity.
    int getNumReady() const noexcept
    {
        const auto waiting = written.load (std::memory_order_acquire) - readCount;
        return waiting > (std::uint64_t) capacity ? capacity : (int) waiting;
    }

    // Reader thread. Copies the newest min(waiting, maxValues) values into dest, oldest first, and
    // marks everything written so far as read. Returns the number copied.
    int readNewest (float* dest, int maxValues) noexcept
    {
        const auto end = written.load (std::memory_order_acquire);
        auto waiting = end - readCount;
        readCount = end;
        if (maxValues <= 0)
            return 0;
        const auto limit = (std::uint64_t) (maxValues < capacity ? maxValues : capacity);
        if (waiting > limit)
            waiting = limit;
        for (std::uint64_t k = 0; k < waiting; ++k)
            dest[k] =
                slots[(std::size_t) ((end - waiting + k) % (std::uint64_t) capacity)].load (std::memory_order_relaxed);
        return (int) waiting;
    }

    static constexpr int getCapacity() noexcept { return capacity; }

private:
    std::array<std::atomic<float>, (std::size_t) capacity> slots{};
    std::atomic<std::uint64_t> written{ 0 };
    std::uint64_t readCount = 0; // reader's only
};
