#include "support/BlockingLockGuard.h"

#include <pthread.h>

#if defined(__SANITIZE_THREAD__)
    #define PARVANE_COUNTS_LOCKS 0
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define PARVANE_COUNTS_LOCKS 0
    #endif
#endif
#ifndef PARVANE_COUNTS_LOCKS
    #define PARVANE_COUNTS_LOCKS 1
#endif

namespace parvane::test
{
namespace
{
// Plain thread_local pointer: constant-initialised, so reading it never allocates or locks.
thread_local BlockingLockGuard* activeGuard = nullptr;
} // namespace

struct BlockingLockCounter
{
    static void locked() noexcept
    {
        if (auto* g = activeGuard)
            ++g->lockCount;
    }
};

BlockingLockGuard::BlockingLockGuard() noexcept
    : previous (activeGuard)
{
    activeGuard = this;
}

BlockingLockGuard::~BlockingLockGuard()
{
    activeGuard = previous;
}

bool BlockingLockGuard::isCounting() noexcept
{
    return PARVANE_COUNTS_LOCKS != 0;
}
} // namespace parvane::test

#if PARVANE_COUNTS_LOCKS
// The program's own definition comes first in symbol lookup, so every call reaches it; glibc's
// second name for the function (kept for old programs, so bound to its version) does the locking.
extern "C"
{
    int parvaneGlibcMutexLock (pthread_mutex_t*);
    __asm__(".symver parvaneGlibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        parvane::test::BlockingLockCounter::locked();
        return parvaneGlibcMutexLock (mutex);
    }
}
#endif
