#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

// Hands a small value (a filter design, a transport position, a short list of events) from writers
// to any number of readers. A reader never blocks a writer and never waits for one: it copies the
// value and then checks that no write overlapped the copy.
//
// Why a reader gets a whole value: the version is odd while a write is in progress and moves on by
// two with every finished write. A reader loads the version, copies the words, then loads the
// version again. If both loads show the same even version, none of the words it copied can come
// from a write that had started: the writer makes the version odd before it stores any word, and
// stores every word with release order, so a reader that loads (acquire) a word of that write also
// sees the odd version or a later one in its second load. The value is held in atomic words, so the
// copy itself is never a data race, however it overlaps a write. No fences: the sanitizer that
// checks thread safety understands these orderings but not fences.
//
// Threads: write and modify on any thread; writers exclude each other (a second writer yields until
// the first has finished, so owners keep to one writer at a time where the writer may be an audio
// thread). tryRead, getVersion on any thread, wait-free. read on any thread except an audio thread:
// it retries while a writer is mid-write. The version wraps after 2^31 writes; a reader would have
// to sleep through exactly that many writes inside one copy to be fooled.
template <typename T>
class SequenceLock
{
    static_assert (std::is_trivially_copyable_v<T>, "the value is copied as plain bytes");

public:
    SequenceLock() noexcept { storeWords (T{}); }
    explicit SequenceLock (const T& initial) noexcept { storeWords (initial); }

    SequenceLock (const SequenceLock&) = delete;
    SequenceLock& operator= (const SequenceLock&) = delete;

    // Any thread, one writer at a time (see above). Replaces the value.
    void write (const T& value) noexcept
    {
        const auto before = beginWrite();
        storeWords (value);
        version.store (before + 2u, std::memory_order_release);
    }

    // Any thread, one writer at a time: change (T&) edits the current value in place and the result
    // is published as one write. change must not call back into this lock.
    template <typename Change>
    void modify (Change&& change) noexcept
    {
        const auto before = beginWrite();
        T value = loadWords(); // stable: no other writer can run now
        change (value);
        storeWords (value);
        version.store (before + 2u, std::memory_order_release);
    }

    // Any thread, wait-free. Copies the value into destination and returns true when it was read
    // whole; returns false (destination unspecified) when a write was in progress or overlapped
    // the copy. versionRead, when given, receives the version of the value read.
    bool tryRead (T& destination, std::uint32_t* versionRead = nullptr) const noexcept
    {
        const auto before = version.load (std::memory_order_acquire);
        if ((before & 1u) != 0u)
            return false;

        destination = loadWords();
        if (version.load (std::memory_order_relaxed) != before)
            return false;

        if (versionRead != nullptr)
            *versionRead = before;
        return true;
    }

    // Any thread but an audio thread: retries until the value is read whole.
    T read() const noexcept
    {
        T value;
        while (!tryRead (value))
            std::this_thread::yield();
        return value;
    }

    // Any thread, wait-free: even when no write is in progress; changes with every write, so a
    // reader that remembers it can tell that nothing new was published.
    std::uint32_t getVersion() const noexcept { return version.load (std::memory_order_acquire); }

private:
    static constexpr std::size_t numWords = (sizeof (T) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    std::uint32_t beginWrite() noexcept
    {
        auto current = version.load (std::memory_order_relaxed);
        for (;;)
        {
            if ((current & 1u) == 0u && version.compare_exchange_weak (current, current + 1u, std::memory_order_acquire,
                                                                       std::memory_order_relaxed))
                break;
            std::this_thread::yield();
            current = version.load (std::memory_order_relaxed);
        }
        return current;
    }

    void storeWords (const T& value) noexcept
    {
        std::array<std::uint64_t, numWords> copy{};
        std::memcpy (copy.data(), static_cast<const void*> (&value), sizeof (T));
        for (std::size_t i = 0; i < numWords; ++i)
            words[i].store (copy[i], std::memory_order_release);
    }

    T loadWords() const noexcept
    {
        std::array<std::uint64_t, numWords> copy{};
        for (std::size_t i = 0; i < numWords; ++i)
            copy[i] = words[i].load (std::memory_order_acquire);
        T value;
        std::memcpy (static_cast<void*> (&value), copy.data(), sizeof (T));
        return value;
    }

    std::atomic<std::uint32_t> version{ 0 };
    std::array<std::atomic<std::uint64_t>, numWords> words{};
};
