#include "base/MessageThreadLock.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A thread that is never started, only asked to exit: one per lock, as a load pass is per state.
struct ExitToken : juce::Thread
{
    ExitToken()
        : juce::Thread ("exit token")
    {
    }
    void run() override {}
};

bool holdsMessageThread()
{
    return juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager();
}
} // namespace

// One thread takes lock after lock, each given up when its own token is asked to exit, while another
// thread asks at every moment from before the wait to after the grant, and this thread, the message
// thread, grants the locks as fast as it can. An exit asked for just as a lock is granted must not
// leave the message thread signalling a lock that is gone (ThreadSanitizer and AddressSanitizer watch
// the lock's memory, which the next round reuses).
TEST (MessageThreadLock, ExitsAskedForAsTheLockIsGrantedNeverLeaveTheMessageThreadWithAGoneLock)
{
    constexpr int rounds = 1000;
    std::vector<std::unique_ptr<ExitToken>> tokens;
    for (int i = 0; i < rounds; ++i)
        tokens.push_back (std::make_unique<ExitToken>());

    std::atomic<int> attempting{ -1 }, asked{ -1 };
    std::atomic<bool> done{ false };
    int gainedWithoutHolding = 0;
    std::thread locker (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                attempting.store (i);
                const MessageThreadLock lock (tokens[(size_t) i].get());
                if (lock.lockWasGained() && !holdsMessageThread())
                    ++gainedWithoutHolding;
                // The next round starts once this one's exit was asked for, so that each is asked
                // for while its own lock is wanted or held.
                while (asked.load() < i)
                    std::this_thread::yield();
            }
            done.store (true);
        });
    std::thread asker (
        [&]
        {
            juce::Random random (20261217);
            for (int i = 0; i < rounds; ++i)
            {
                while (attempting.load() < i)
                    std::this_thread::yield();
                // Spun rather than slept: the moment varies by microseconds.
                const auto moment = std::chrono::steady_clock::now() + std::chrono::microseconds (random.nextInt (100));
                while (std::chrono::steady_clock::now() < moment)
                {
                }
                tokens[(size_t) i]->signalThreadShouldExit();
                asked.store (i);
            }
        });

    while (!done.load())
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        std::this_thread::yield();
    }
    locker.join();
    asker.join();
    // What the rounds left queued runs now.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    EXPECT_EQ (gainedWithoutHolding, 0);
}

// An exit asked for while the message thread is busy ends the wait without the lock; the message
// left queued later finds no lock to grant and holds nothing up.
TEST (MessageThreadLock, AnExitEndsTheWaitAndTheMessageLeftQueuedLocksNothing)
{
    ExitToken token;
    std::atomic<bool> waiting{ false }, done{ false }, gained{ true };
    std::thread locker (
        [&]
        {
            waiting.store (true);
            const MessageThreadLock lock (&token);
            gained.store (lock.lockWasGained());
            done.store (true);
        });
    // This thread runs no message meanwhile, so the lock cannot be granted.
    while (!waiting.load())
        std::this_thread::yield();
    juce::Thread::sleep (20);
    EXPECT_FALSE (done.load());
    token.signalThreadShouldExit();
    locker.join();
    EXPECT_FALSE (gained.load());

    std::atomic<bool> laterGained{ false };
    std::thread later (
        [&]
        {
            const MessageThreadLock lock (nullptr);
            laterGained.store (lock.lockWasGained());
        });
    EXPECT_TRUE (parvane::test::runUntil ([&] { return laterGained.load(); }));
    later.join();

    // A thread asked to exit before it asks is refused at once.
    const MessageThreadLock refused (&token);
    EXPECT_FALSE (refused.lockWasGained());
}

// A gained lock makes its thread count as the message thread; a lock nested in it is gained at once
// and leaves it held; the message thread is free once the outer lock goes. On the message thread
// the lock is gained at once.
TEST (MessageThreadLock, AGainedLockNestsAndHoldsTheMessageThreadUntilItGoes)
{
    ExitToken token;
    std::atomic<bool> done{ false }, outer{ false }, inner{ false }, heldAfterInner{ false }, heldAfterOuter{ true };
    std::thread loader (
        [&]
        {
            {
                const MessageThreadLock lock (&token);
                outer.store (lock.lockWasGained());
                {
                    const MessageThreadLock nested (&token);
                    inner.store (nested.lockWasGained());
                }
                heldAfterInner.store (holdsMessageThread());
            }
            heldAfterOuter.store (holdsMessageThread());
            done.store (true);
        });
    EXPECT_TRUE (parvane::test::runUntil ([&] { return done.load(); }));
    loader.join();
    EXPECT_TRUE (outer.load());
    EXPECT_TRUE (inner.load());
    EXPECT_TRUE (heldAfterInner.load());
    EXPECT_FALSE (heldAfterOuter.load());

    const MessageThreadLock here (&token);
    EXPECT_TRUE (here.lockWasGained());
}
