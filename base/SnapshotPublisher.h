#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

// Hands immutable snapshots from one writer to any number of real-time readers.
//
// The writer builds a complete object off the audio thread and publishes it with an atomic pointer
// swap; readers pin the current snapshot for as long as a ReadScope lives, without locking,
// allocating or freeing. The snapshot a publish replaces is kept on a retired list and deleted by
// the writer once no reader is inside a ReadScope, so a reader never sees an object being freed.
//
// Why the reader count is enough: every reader raises the count before it loads the pointer, and
// all these operations are sequentially consistent. A writer that sees a count of zero after its
// swap knows that each reader either finished or has not yet loaded the pointer (and will load the
// new one), so nothing can still hold a retired snapshot.
//
// Threads: publish, reclaim and getNumRetired on one writer thread at a time (the owner serialises
// writers); ReadScope on any thread. Destroy only when no reader can be active.
template <typename T>
class SnapshotPublisher
{
public:
    SnapshotPublisher() = default;
    ~SnapshotPublisher() { delete current.load(); }

    SnapshotPublisher (const SnapshotPublisher&) = delete;
    SnapshotPublisher& operator= (const SnapshotPublisher&) = delete;

    // Writer thread. Installs next (which may be null) and retires the previous snapshot. Returns
    // true when every retired snapshot could be freed straight away.
    bool publish (std::unique_ptr<T> next)
    {
        if (T* previous = current.exchange (next.release()))
            retired.emplace_back (previous);
        return reclaim();
    }

    // Writer thread. Frees retired snapshots if no reader is active right now; returns true when
    // none is left. Cheap, never waits: call it again later when it returns false.
    bool reclaim()
    {
        if (retired.empty())
            return true;
        if (activeReaders.load() != 0)
            return false;
        retired.clear();
        return true;
    }

    // Writer thread.
    std::size_t getNumRetired() const noexcept { return retired.size(); }

    // Any thread, wait-free: pins the snapshot current at construction until destruction.
    class ReadScope
    {
    public:
        explicit ReadScope (const SnapshotPublisher& source) noexcept
            : owner (source)
        {
            owner.activeReaders.fetch_add (1);
            snapshot = owner.current.load();
        }

        ~ReadScope() { owner.activeReaders.fetch_sub (1); }

        ReadScope (const ReadScope&) = delete;
        ReadScope& operator= (const ReadScope&) = delete;

        // Null before the first publish (or after publishing null).
        const T* get() const noexcept { return snapshot; }

    private:
        const SnapshotPublisher& owner;
        const T* snapshot = nullptr;
    };

private:
    std::atomic<T*> current{ nullptr };
    mutable std::atomic<int> activeReaders{ 0 };
    std::vector<std::unique_ptr<T>> retired;
};
