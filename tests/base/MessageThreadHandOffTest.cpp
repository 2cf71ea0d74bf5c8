#include "base/MessageThreadHandOff.h"

#include "support/AllocationGuard.h"
#include "support/BlockingLockGuard.h"
#include "support/MessageLoop.h"
#include "support/MessagePostGuard.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
bool isMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}
} // namespace

// Requests from another thread neither allocate, lock nor post; the work then runs once per
// hand-off on the message thread, in the order first asked for, however often it was asked.
TEST (MessageThreadHandOff, RequestsFromAnotherThreadRunEachWorkOnceOnTheMessageThreadInOrder)
{
    std::vector<int> order;
    std::atomic<int> offThread{ 0 };
    auto work = [&] (int id)
    {
        return [&, id]
        {
            order.push_back (id);
            if (!isMessageThread())
                ++offThread;
        };
    };
    MessageThreadHandOff first (work (1)), second (work (2)), third (work (3));

    std::size_t allocations = 0, locks = 0, posts = 0;
    std::thread audio (
        [&]
        {
            const parvane::test::AllocationGuard allocationGuard;
            const parvane::test::BlockingLockGuard lockGuard;
            const parvane::test::MessagePostGuard postGuard;
            for (int i = 0; i < 100; ++i)
            {
                second.request();
                first.request();
                second.request();
            }
            allocations = allocationGuard.allocations();
            locks = lockGuard.locks();
            posts = postGuard.posts();
        });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (posts, 0u);
    EXPECT_TRUE (second.isRequested());

    EXPECT_TRUE (parvane::test::runUntil ([&] { return order.size() >= 2; }));
    EXPECT_EQ (order, (std::vector<int>{ 2, 1 }));
    EXPECT_EQ (offThread.load(), 0);
    EXPECT_FALSE (first.isRequested());

    // Asked again after it ran: it runs again.
    first.request();
    MessageThreadHandOff::runPending();
    EXPECT_EQ (order, (std::vector<int>{ 2, 1, 1 }));
}

// A cancelled hand-off never runs, whether it waits to be taken or was taken with others and is
// cancelled by work that runs before it (a listener deleting an object); the others still run.
TEST (MessageThreadHandOff, CancelledWorkNeverRunsWhereverItWaits)
{
    std::vector<int> ran;
    auto later = std::make_unique<MessageThreadHandOff> ([&] { ran.push_back (3); });
    auto waiting = std::make_unique<MessageThreadHandOff> ([&] { ran.push_back (2); });
    MessageThreadHandOff deleter (
        [&]
        {
            ran.push_back (1);
            later.reset();
        });
    MessageThreadHandOff last ([&] { ran.push_back (4); });

    waiting->request();
    deleter.request();
    later->request();
    last.request();
    waiting->cancel();
    waiting->request();
    EXPECT_TRUE (waiting->isRequested());

    MessageThreadHandOff::runPending();
    EXPECT_EQ (ran, (std::vector<int>{ 1, 4 }));
    waiting.reset();
    MessageThreadHandOff::runPending();
    EXPECT_EQ (ran, (std::vector<int>{ 1, 4 }));
}

// Work that asks for itself again runs again at the next poll, not in the same one.
TEST (MessageThreadHandOff, WorkAskingForItselfRunsAgainAtTheNextPoll)
{
    int runs = 0;
    std::unique_ptr<MessageThreadHandOff> self;
    self = std::make_unique<MessageThreadHandOff> (
        [&]
        {
            if (++runs < 3)
                self->request();
        });
    self->request();
    MessageThreadHandOff::runPending();
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (parvane::test::runUntil ([&] { return runs == 3; }));
    self.reset();
}
