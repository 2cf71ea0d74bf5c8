/*
 * Checks how a thread is judged fit for message-thread state or work, by asking the same questions
 * on the test's main thread, on plain threads, under the message manager's lock and inside an
 * audio block. In debug builds it also breaks a declared contract on purpose and checks the report
 * passed to a replaced violation handler.
 */
#include "base/ThreadChecks.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
TEST (ThreadChecks, TheTestsMainThreadIsTheMessageThreadAndOthersAreNot)
{
    EXPECT_TRUE (ThreadChecks::isMessageThread());
    EXPECT_TRUE (ThreadChecks::mayUseMessageThreadState());

    // Both start as true, the wrong answer, so a thread that never stored its results would fail
    // the test.
    bool isMessageThread = true, mayUse = true;
    std::thread other (
        [&]
        {
            isMessageThread = ThreadChecks::isMessageThread();
            mayUse = ThreadChecks::mayUseMessageThreadState();
        });
    other.join();
    EXPECT_FALSE (isMessageThread);
    EXPECT_FALSE (mayUse);
}

TEST (ThreadChecks, AThreadHoldingTheMessageManagerLockMayUseMessageThreadState)
{
    std::atomic<bool> done{ false }, gained{ false }, mayUse{ false };
    std::thread loader (
        [&]
        {
            const juce::MessageManagerLock lock;
            gained = lock.lockWasGained();
            // Asked while the lock is still held; it is released when the lambda returns.
            mayUse = ThreadChecks::mayUseMessageThreadState();
            done = true;
        });
    // The lock is handed over by the message loop, which this thread runs meanwhile.
    EXPECT_TRUE (parvane::test::runUntil ([&] { return done.load(); }));
    loader.join();
    // Without the lock the next answer would say nothing about holding it, so the test ends here
    // if it was not gained.
    ASSERT_TRUE (gained.load());
    EXPECT_TRUE (mayUse.load());
}

// Where the message thread's work may be done now, asked without a lock: on the message thread,
// but not inside a block; not on another thread, which a host's audio thread is before its block.
TEST (ThreadChecks, MessageThreadWorkIsDoneOnTheMessageThreadOutsideABlockOnly)
{
    EXPECT_TRUE (ThreadChecks::mayDoMessageThreadWork());
    {
        // The mark lasts as long as this object, so the check has to stay inside the braces.
        const ThreadChecks::ScopedAudioBlock block;
        EXPECT_FALSE (ThreadChecks::mayDoMessageThreadWork());
    }
    bool onOtherThread = true;
    std::thread audio ([&] { onOtherThread = ThreadChecks::mayDoMessageThreadWork(); });
    audio.join();
    EXPECT_FALSE (onOtherThread);
}

#if JUCE_DEBUG
struct Report
{
    std::atomic<int> count{ 0 };
    std::string contract, file;
    int line = 0;
};
// The handler has no state of its own and leaves what it was told here. The test reads the strings
// only after joining the thread that wrote them.
Report report;

void recordViolation (const char* contract, const char* file, int line)
{
    report.contract = contract;
    report.file = file;
    report.line = line;
    report.count.fetch_add (1);
}

int messageThreadEntryPoint()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // Gives the line of the assertion directly above, which the report is compared with; nothing
    // may come between the two lines.
    return __LINE__ - 1;
}

TEST (ThreadChecks, AMessageThreadContractBrokenOnAnotherThreadIsReportedWhereItIsDeclared)
{
    const auto previous = ThreadChecks::setViolationHandler (recordViolation);
    report.count = 0;

    // On the main thread the contract holds, so this call must report nothing.
    messageThreadEntryPoint();
    EXPECT_EQ (report.count.load(), 0);

    int line = 0;
    std::thread other ([&] { line = messageThreadEntryPoint(); });
    other.join();
    // Put back before the checks, because a failed ASSERT leaves the test at once and would keep
    // this handler for later tests.
    ThreadChecks::setViolationHandler (previous);

    ASSERT_EQ (report.count.load(), 1);
    EXPECT_EQ (report.contract, "message thread");
    EXPECT_NE (report.file.find ("ThreadChecksTest.cpp"), std::string::npos);
    EXPECT_EQ (report.line, line);
}
#endif
} // namespace
