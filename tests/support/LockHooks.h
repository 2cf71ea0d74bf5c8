#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace parvane::test
{
// Runs code on the current thread at the moments it takes and gives up one lock: afterLock once the
// thread holds the lock it did not hold before (a successful try-lock included), beforeUnlock while
// it still holds it and is about to let it go for good (the outermost release of a re-entrant lock).
// Other threads and other locks are left alone.
//
// With it a test can tell whether code reads shared data only under that data's lock: the hooks put
// the true data in place for as long as the thread holds the lock and decoys the rest of the time,
// so a read made without the lock sees a decoy.
//
// The test program is linked with pthread_mutex_lock, _trylock and _unlock wrapped (see
// tests/CMakeLists.txt); a juce::CriticalSection is its pthread mutex and nothing else. One set of
// hooks per thread at a time; the hooks must not take the lock themselves.
class ScopedLockHooks
{
public:
    ScopedLockHooks (const juce::CriticalSection& lock, std::function<void()> afterLock,
                     std::function<void()> beforeUnlock);
    ~ScopedLockHooks();

    ScopedLockHooks (const ScopedLockHooks&) = delete;
    ScopedLockHooks& operator= (const ScopedLockHooks&) = delete;

private:
    const void* mutex;
    std::function<void()> afterLock, beforeUnlock;
    int depth = 0;
    bool running = false;

    friend struct LockHooksCaller;
};

// Told by the pthread_mutex_lock wrapper that the current thread has taken a mutex.
void noteMutexTaken (const void* mutex);
} // namespace parvane::test
