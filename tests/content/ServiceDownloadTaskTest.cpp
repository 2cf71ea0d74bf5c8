/*
 * Fetches one file from the loopback service under different delivery behaviours and checks how
 * each ServiceDownloadTask ends: refused over its cap, complete, given up as stalled, or
 * cancelled. A task reports to the fixture's listener while the test turns the message loop,
 * polling the task or the listener's counters. The outcome is checked once the task is destroyed,
 * so that neither the counts nor the target file are still changing.
 */
#include "content/ServiceDownloadTask.h"
#include "content/LoopbackContentService.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
struct CountingListener : juce::URL::DownloadTaskListener
{
    void finished (juce::URL::DownloadTask*, bool success) override
    {
        // Stored before the count goes up, so whoever sees the count at 1 also sees the outcome
        // that belongs to it.
        wasSuccessful = success;
        ++finishedCount;
    }
    void progress (juce::URL::DownloadTask*, juce::int64, juce::int64) override { ++progressCount; }

    std::atomic<int> finishedCount{ 0 }, progressCount{ 0 };
    std::atomic<bool> wasSuccessful{ false };
};

class ServiceDownloadTaskTest : public LoopbackContentService
{
protected:
    void TearDown() override
    {
        folder.deleteRecursively();
        LoopbackContentService::TearDown();
    }

    juce::URL bigFile (const juce::String& behaviour) const
    {
        // The behaviour goes into the query unescaped, so it has to be a plain word.
        return juce::URL (baseAddress() + "API/Media/1/big.bin?behaviour=" + behaviour);
    }

    // Only a free name is picked here; each test creates the folder itself. The target is built
    // from it, so the folder has to be declared first.
    juce::File folder = parvane::test::scratchDirectory().getNonexistentChildFile ("downloads", "");
    juce::File target = folder.getChildFile ("big.bin");
    CountingListener listener;
};

class ServiceDownloadTaskCap : public ServiceDownloadTaskTest, public ::testing::WithParamInterface<const char*>
{
};

// big.bin holds 262,144 bytes; the cap is below that, announced or not.
TEST_P (ServiceDownloadTaskCap, RefusesMoreBytesThanTheCap)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    constexpr juce::int64 capBytes = 100000;
    {
        ServiceDownloadTask task (bigFile (GetParam()), target, listener, 5000, capBytes);
        ASSERT_TRUE (runUntil ([&] { return task.hasEnded(); }, 10000));
    }
    EXPECT_EQ (listener.finishedCount.load(), 1);
    EXPECT_FALSE (listener.wasSuccessful.load());
    // A missing file has size 0, so this holds whether the partial file was cut short or removed.
    EXPECT_LE (target.getSize(), capBytes);
}

// GoogleTest needs a distinct name for each value: a third behaviour would also become
// "NotAnnounced" and clash.
INSTANTIATE_TEST_SUITE_P (Lengths, ServiceDownloadTaskCap, ::testing::Values ("none", "nolength"),
                          [] (const auto& info)
                          { return std::string (juce::String (info.param) == "none" ? "Announced" : "NotAnnounced"); });

TEST_F (ServiceDownloadTaskTest, CompletesBelowTheCap)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    {
        ServiceDownloadTask task (bigFile ("nolength"), target, listener, 5000);
        ASSERT_TRUE (runUntil ([&] { return task.hasEnded(); }, 10000));
    }
    EXPECT_TRUE (listener.wasSuccessful.load());
    EXPECT_EQ (target.getSize(), 262144);
}

// A service that only trickles (a few bytes a second, never quite silent) or that goes silent after
// its first bytes: the download is given up at its stall limit and reported as failed (its owner
// then removes the partial file; see API_AdaptorDownloadsTest).
class ServiceDownloadTaskStall : public ServiceDownloadTaskTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (ServiceDownloadTaskStall, EndsADownloadThatStallsAtItsLimit)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    {
        // The last pair tightens the stall limits, so that the task gives up well inside the 15 s
        // wait below.
        ServiceDownloadTask task (bigFile (GetParam()), target, listener, 30000, ServiceDownloadTask::defaultMaxBytes,
                                  { 1000, 2048 });
        ASSERT_TRUE (runUntil ([&] { return task.hasEnded(); }, 15000));
    }
    EXPECT_EQ (listener.finishedCount.load(), 1);
    EXPECT_FALSE (listener.wasSuccessful.load());
}

INSTANTIATE_TEST_SUITE_P (Services, ServiceDownloadTaskStall, ::testing::Values ("trickle", "stall"));

TEST (ServiceDownloadTaskLimits, DownloadsStallWithinSecondsNotMinutes)
{
    EXPECT_LE (ServiceDownloadTask::defaultStallMs, 15000);
    EXPECT_GE (ServiceDownloadTask::defaultStallMinBytes, 1024);
}

// Cancelling while bytes arrive ends the transfer on its own thread, announces nothing and leaves
// no partial file.
TEST_F (ServiceDownloadTaskTest, CancelDuringATransferEndsItWithoutAnnouncing)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    auto task = std::make_unique<ServiceDownloadTask> (bigFile ("drip"), target, listener, 5000);
    // Several progress calls prove that bytes are arriving; cancelling earlier could miss the
    // transfer altogether.
    ASSERT_TRUE (runUntil ([&] { return listener.progressCount.load() > 3; }));

    task->cancel();
    task.reset();

    EXPECT_EQ (listener.finishedCount.load(), 0);
    EXPECT_FALSE (target.exists());
}
} // namespace
