#include "support/MessagePostGuard.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

namespace parvane::test
{
namespace
{
// Plain thread_local pointers: constant-initialised, so reading them never allocates or locks.
thread_local MessagePostGuard* activeGuard = nullptr;
// While the queue's mutex is being looked for: the mutexes the looking thread locks.
struct Probe
{
    const void* firstMutex = nullptr;
    int distinctMutexes = 0;
};
thread_local Probe* activeProbe = nullptr;

std::atomic<const void*> queueMutex{ nullptr };

// Posts an empty call and watches which mutex the post locks: the queue's, the only one a post
// takes.
const void* findQueueMutex()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return nullptr;
    Probe probe;
    activeProbe = &probe;
    juce::MessageManager::callAsync ([] {});
    activeProbe = nullptr;
    return probe.distinctMutexes == 1 ? probe.firstMutex : nullptr;
}
} // namespace

struct MessagePostCounter
{
    static void locked (const void* mutex) noexcept
    {
        if (auto* probe = activeProbe)
        {
            if (probe->firstMutex == nullptr)
            {
                probe->firstMutex = mutex;
                probe->distinctMutexes = 1;
            }
            else if (probe->firstMutex != mutex)
            {
                ++probe->distinctMutexes;
            }
        }
        if (auto* g = activeGuard; g != nullptr && mutex == queueMutex.load (std::memory_order_relaxed))
            ++g->postCount;
    }
};

void noteMutexLockForPostGuard (const void* mutex) noexcept
{
    MessagePostCounter::locked (mutex);
}

bool MessagePostGuard::canCount()
{
    static std::once_flag once;
    std::call_once (once, [] { queueMutex.store (findQueueMutex()); });
    return queueMutex.load() != nullptr;
}

MessagePostGuard::MessagePostGuard()
    : previous (activeGuard)
{
    canCount();
    activeGuard = this;
}

MessagePostGuard::~MessagePostGuard()
{
    activeGuard = previous;
}
} // namespace parvane::test
