#include "support/LockHooks.h"

#include <pthread.h>

namespace parvane::test
{
namespace
{
// Plain thread_local pointer: constant-initialised, so reading it never allocates or locks.
thread_local ScopedLockHooks* activeHooks = nullptr;
} // namespace

// The lock's address is its mutex's only when the mutex is all it holds.
static_assert (sizeof (juce::CriticalSection) == sizeof (pthread_mutex_t));

struct LockHooksCaller
{
    static void taken (const void* mutex)
    {
        auto* h = activeHooks;
        if (h == nullptr || mutex != h->mutex || h->running)
            return;
        if (h->depth++ == 0 && h->afterLock)
        {
            h->running = true;
            h->afterLock();
            h->running = false;
        }
    }

    static void releasing (const void* mutex)
    {
        auto* h = activeHooks;
        if (h == nullptr || mutex != h->mutex || h->running || h->depth == 0)
            return;
        if (--h->depth == 0 && h->beforeUnlock)
        {
            h->running = true;
            h->beforeUnlock();
            h->running = false;
        }
    }
};

ScopedLockHooks::ScopedLockHooks (const juce::CriticalSection& lock, std::function<void()> after,
                                  std::function<void()> before)
    : mutex (&lock)
    , afterLock (std::move (after))
    , beforeUnlock (std::move (before))
{
    jassert (activeHooks == nullptr);
    activeHooks = this;
}

ScopedLockHooks::~ScopedLockHooks()
{
    activeHooks = nullptr;
}

void noteMutexTaken (const void* mutex)
{
    LockHooksCaller::taken (mutex);
}
} // namespace parvane::test

// The linker sends every call of these functions here (--wrap, see tests/CMakeLists.txt), and
// __real_* to the function the call would have reached (a sanitiser's interceptor where there is
// one). pthread_mutex_lock's wrapper lives with BlockingLockGuard, which counts it too.
extern "C"
{
    int __real_pthread_mutex_trylock (pthread_mutex_t*);
    int __real_pthread_mutex_unlock (pthread_mutex_t*);

    int __wrap_pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        const int result = __real_pthread_mutex_trylock (mutex);
        if (result == 0)
            parvane::test::LockHooksCaller::taken (mutex);
        return result;
    }

    int __wrap_pthread_mutex_unlock (pthread_mutex_t* mutex)
    {
        parvane::test::LockHooksCaller::releasing (mutex);
        return __real_pthread_mutex_unlock (mutex);
    }
}
