/*
 * Runs one action at a time under a fresh guard and checks whether its count moved, then checks
 * that nested guards keep separate totals.
 */
#include "support/MessagePostGuard.h"

#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <mutex>

using parvane::test::MessagePostGuard;

namespace
{
struct Updater : public juce::AsyncUpdater
{
    void handleAsyncUpdate() override {}
};

struct Listener : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
};
} // namespace

// Every way of posting counts, each time a message reaches the queue; locks that are not the
// queue's do not, nor does a trigger whose message is still waiting.
TEST (MessagePostGuard, CountsWhatReachesTheQueueOfItsOwnThread)
{
    // Without a known mutex every count would stay at zero, and the zero checks below would pass
    // for nothing.
    ASSERT_TRUE (MessagePostGuard::canCount());
    Updater updater;
    juce::ChangeBroadcaster broadcaster;
    Listener listener;
    broadcaster.addChangeListener (&listener);
    std::mutex other;
    const auto postsOf = [] (auto&& action)
    {
        MessagePostGuard guard;
        action();
        return guard.posts();
    };
    EXPECT_GT (postsOf ([] { juce::MessageManager::callAsync ([] {}); }), 0u);
    EXPECT_GT (postsOf ([&] { updater.triggerAsyncUpdate(); }), 0u);
    // No message loop has run since the first trigger, so the updater is still pending and posts
    // nothing more.
    EXPECT_EQ (postsOf ([&] { updater.triggerAsyncUpdate(); }), 0u);
    EXPECT_GT (postsOf ([&] { broadcaster.sendChangeMessage(); }), 0u);
    EXPECT_EQ (postsOf ([&] { const std::lock_guard<std::mutex> held (other); }), 0u);
    {
        MessagePostGuard outer;
        {
            MessagePostGuard inner;
            juce::MessageManager::callAsync ([] {});
            EXPECT_GT (inner.posts(), 0u);
        }
        // The inner guard took the outer one's place as the thread's active guard until its scope
        // ended.
        EXPECT_EQ (outer.posts(), 0u);
    }
    broadcaster.removeChangeListener (&listener);
    updater.cancelPendingUpdate();
    // Messages posted above may still be queued; dispatching them here keeps them out of a later
    // test.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
