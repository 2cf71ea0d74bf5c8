#pragma once

#include <cstddef>

namespace parvane::test
{
// Counts the messages the current thread posts to JUCE's message queue while the guard is alive
// (posted calls, AsyncUpdater and ChangeBroadcaster triggers, everything that reaches the system
// queue). Nests: an inner guard counts into its own total only.
//
// How: every post takes the queue's mutex, and the test program sees every pthread_mutex_lock
// (see BlockingLockGuard). canCount learns which mutex that is by posting one empty call itself (the
// test program does so at start-up, so that no guarded thread posts to find out); from then on a
// lock of that mutex by the guarded thread counts. A post takes it once or twice (JUCE's queue lets
// go of it while it wakes the message thread, and takes it again), so posts() is zero exactly when
// nothing was posted. A post is also a blocking lock; not every blocking lock is a post.
class MessagePostGuard
{
public:
    MessagePostGuard();
    ~MessagePostGuard();

    MessagePostGuard (const MessagePostGuard&) = delete;
    MessagePostGuard& operator= (const MessagePostGuard&) = delete;

    // Locks of the message queue's mutex: at least one for every message posted.
    std::size_t posts() const noexcept { return postCount; }

    // Message thread, before any guard: whether the queue's mutex was found (false without a
    // message manager). The first call posts one empty message.
    static bool canCount();

private:
    MessagePostGuard* previous;
    std::size_t postCount = 0;

    friend struct MessagePostCounter;
};

// Called by the program's pthread_mutex_lock wrapper (BlockingLockGuard.cpp) for every lock.
void noteMutexLockForPostGuard (const void* mutex) noexcept;
} // namespace parvane::test
