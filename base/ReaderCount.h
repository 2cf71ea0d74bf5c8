#pragma once

#include <atomic>
#include <memory>

// Counts who reads something that a producer (usually the audio thread) may skip working out while
// nobody does. A reader holds a Registration for as long as it reads; the producer asks
// hasReaders() once per block.
//
// The count lives on the heap and each Registration shares it, so a reader that outlives the
// counted object (a display whose processor was deleted first) still ends its registration safely.
//
// Threads: the ReaderCount is made on the message thread; hasReaders on any thread; a Registration
// is made, moved and dropped on any thread (the count is atomic).
class ReaderCount
{
public:
    class Registration
    {
    public:
        Registration() = default;
        ~Registration() { release(); }
        Registration (Registration&& other) noexcept
            : count (std::move (other.count))
        {
        }
        Registration& operator= (Registration&& other) noexcept
        {
            if (this != &other)
            {
                release();
                count = std::move (other.count);
            }
            return *this;
        }
        Registration (const Registration&) = delete;
        Registration& operator= (const Registration&) = delete;

        bool isActive() const noexcept { return count != nullptr; }

    private:
        friend class ReaderCount;
        explicit Registration (std::shared_ptr<std::atomic<int>> c)
            : count (std::move (c))
        {
            count->fetch_add (1, std::memory_order_acq_rel);
        }
        void release() noexcept
        {
            if (count != nullptr)
                count->fetch_sub (1, std::memory_order_acq_rel);
            count.reset();
        }

        std::shared_ptr<std::atomic<int>> count;
    };

    ReaderCount() = default;
    ReaderCount (const ReaderCount&) = delete;
    ReaderCount& operator= (const ReaderCount&) = delete;

    // Starts a reading that lasts as long as the returned registration.
    Registration addReader() const { return Registration (readers); }
    bool hasReaders() const noexcept { return readers->load (std::memory_order_acquire) > 0; }

private:
    const std::shared_ptr<std::atomic<int>> readers = std::make_shared<std::atomic<int>> (0);
};
