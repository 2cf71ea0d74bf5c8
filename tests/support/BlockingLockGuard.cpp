#include "support/BlockingLockGuard.h"

#include "support/LockHooks.h"
#include "support/MessagePostGuard.h"

#include <pthread.h>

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
} // namespace parvane::test

// The linker sends every call of pthread_mutex_lock here (--wrap, see tests/CMakeLists.txt), and
// __real_pthread_mutex_lock to the function the call would have reached.
extern "C"
{
    int __real_pthread_mutex_lock (pthread_mutex_t*);

    int __wrap_pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        parvane::test::BlockingLockCounter::locked();
        parvane::test::noteMutexLockForPostGuard (mutex);
        const int result = __real_pthread_mutex_lock (mutex);
        if (result == 0)
            parvane::test::noteMutexTaken (mutex);
        return result;
    }
}
