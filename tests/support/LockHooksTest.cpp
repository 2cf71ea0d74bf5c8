/*
 * Records the hooks' calls in a string list and checks their order after nested locks, a try-lock
 * and a lock on another thread.
 */
#include "support/LockHooks.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The hooks follow the outermost take and release of one re-entrant lock on this thread only.
TEST (LockHooks, RunAtTheOutermostTakeAndReleaseOfTheirLockOnThisThread)
{
    juce::CriticalSection watched, other;
    juce::StringArray calls;
    parvane::test::ScopedLockHooks hooks (
        watched, [&] { calls.add ("take"); }, [&] { calls.add ("release"); });
    {
        const juce::ScopedLock outer (watched);
        const juce::ScopedLock inner (watched);
        const juce::ScopedLock unrelated (other);
        // The second lock only raises the depth from 1 to 2, so there is one take so far.
        EXPECT_EQ (calls, juce::StringArray ({ "take" }));
    }
    EXPECT_EQ (calls, juce::StringArray ({ "take", "release" }));
    {
        const juce::ScopedTryLock tried (watched);
        ASSERT_TRUE (tried.isLocked());
    }
    // The active hooks are a thread_local pointer, which is null on the new thread.
    std::thread ([&] { const juce::ScopedLock elsewhere (watched); }).join();
    EXPECT_EQ (calls, juce::StringArray ({ "take", "release", "take", "release" }));
}
} // namespace
