#pragma once

#include <cstddef>

namespace parvane::test
{
// Counts the blocking mutex locks (pthread_mutex_lock: std::mutex, juce::CriticalSection's enter)
// that the current thread takes while the guard is alive. Try-locks are not counted: they never
// wait. Nests: an inner guard counts into its own total only.
//
// Plain and AddressSanitizer builds count by interposing pthread_mutex_lock. ThreadSanitizer
// tracks every lock through its own interceptor, which the count must not bypass: there
// isCounting() is false and a test skips its check.
class BlockingLockGuard
{
public:
    BlockingLockGuard() noexcept;
    ~BlockingLockGuard();

    BlockingLockGuard (const BlockingLockGuard&) = delete;
    BlockingLockGuard& operator= (const BlockingLockGuard&) = delete;

    std::size_t locks() const noexcept { return lockCount; }
    static bool isCounting() noexcept;

private:
    BlockingLockGuard* previous;
    std::size_t lockCount = 0;

    friend struct BlockingLockCounter;
};
} // namespace parvane::test
