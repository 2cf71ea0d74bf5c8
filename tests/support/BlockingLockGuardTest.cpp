/*
 * Checks which locks BlockingLockGuard counts, and that one JUCE thread query takes such a lock.
 */
#include "support/BlockingLockGuard.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <mutex>

using parvane::test::BlockingLockGuard;

TEST (BlockingLockGuard, CountsWaitingLocksOfItsOwnThreadButNotTryLocks)
{
    std::mutex m;
    juce::CriticalSection section;
    BlockingLockGuard guard;
    {
        const std::lock_guard<std::mutex> held (m);
    }
    {
        const juce::ScopedLock held (section);
    }
    {
        const juce::ScopedTryLock tried (section);
        EXPECT_TRUE (tried.isLocked());
    }
    {
        BlockingLockGuard inner;
        const std::lock_guard<std::mutex> held (m);
        EXPECT_EQ (inner.locks(), 1u);
    }
    // One for the std::mutex and one for the critical section. The try-lock adds nothing, and the
    // second lock of m went to the inner guard.
    EXPECT_EQ (guard.locks(), 2u);
}

// Why the audio thread must not ask JUCE which thread it is on.
TEST (BlockingLockGuard, SeesTheLockBehindJucesMessageThreadQuestion)
{
    // Created before the guard, so locks taken while setting up the manager stay out of the count.
    juce::MessageManager::getInstance();
    BlockingLockGuard guard;
    juce::ignoreUnused (juce::MessageManager::existsAndIsCurrentThread());
    EXPECT_EQ (guard.locks(), 1u);
}
