#pragma once

#include <cstddef>

namespace parvane::test
{
// Counts the blocking mutex locks (pthread_mutex_lock: std::mutex, juce::CriticalSection's enter)
// that the current thread takes while the guard is alive. Try-locks are not counted: they never
// wait. Nests: an inner guard counts into its own total only.
//
// The test program is linked with pthread_mutex_lock wrapped, so every lock taken by code linked
// into it (JUCE and the project included, inline std::mutex locks too) passes through the count
// and on to the real function, a sanitiser's interceptor where there is one. Locks taken inside
// shared libraries on their own are not seen.
class BlockingLockGuard
{
public:
    BlockingLockGuard() noexcept;
    ~BlockingLockGuard();

    BlockingLockGuard (const BlockingLockGuard&) = delete;
    BlockingLockGuard& operator= (const BlockingLockGuard&) = delete;

    std::size_t locks() const noexcept { return lockCount; }

private:
    BlockingLockGuard* previous;
    std::size_t lockCount = 0;

    friend struct BlockingLockCounter;
};
} // namespace parvane::test
