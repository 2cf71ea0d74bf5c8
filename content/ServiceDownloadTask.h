#pragma once

#include "content/ServiceExchange.h"

#include <atomic>

// A plain GET of one link into one file, on its own thread, reported through the usual
// juce::URL::DownloadTaskListener callbacks.
//
// It replaces JUCE's own fallback task: JUCE connects on the caller's thread with no time-out (a
// stalled service would freeze the caller), reports success whatever the HTTP status (an error page
// would be installed as content), and can be stopped only by closing its stream from another thread
// while the transfer still uses it. Here the transfer runs on the task's thread with a connection
// time-out, any status outside 2xx is a failure, the bytes are capped (a reply without a length
// cannot fill the disk), a transfer whose rate stays below a floor (see DownloadStallLimit) is given
// up whatever size it announced, and a stop is a flag that the transfer itself checks (see
// ServiceExchange), so only the task's own thread ever touches its connection. A cancelled task
// removes its partial file and calls no listener. A download that is given up (too slow, too
// large) is logged and the user is told with a notice.
//
// The rate floor of a download: once connected, a stretch of ms that brings fewer than minBytes
// ends it, whether the service is silent or only trickles. A download that keeps above the floor
// goes on however long its announced size makes it.
struct DownloadStallLimit
{
    static constexpr int defaultMs = 10000;
    // 2 KiB a second over each stretch.
    static constexpr juce::int64 defaultMinBytes = 20480;

    int ms = defaultMs;
    juce::int64 minBytes = defaultMinBytes;
};

class ServiceDownloadTask : public juce::URL::DownloadTask, private juce::Thread, private ServiceExchange::Receiver
{
public:
    // Largest file a download may write.
    static constexpr juce::int64 defaultMaxBytes = juce::int64 (2) << 30;
    // Largest preset a download may write: as large as the preset reader reads (maxPresetFileBytes).
    static constexpr juce::int64 maxPresetBytes = juce::int64 (32) * 1024 * 1024;

    using StallLimit = DownloadStallLimit;
    static constexpr int defaultStallMs = DownloadStallLimit::defaultMs;
    static constexpr juce::int64 defaultStallMinBytes = DownloadStallLimit::defaultMinBytes;

    // Starts at once. The listener must outlive the task. Any thread.
    ServiceDownloadTask (const juce::URL& source, const juce::File& target, juce::URL::DownloadTaskListener& listener,
                         int connectionTimeoutMs, juce::int64 maxBytes = defaultMaxBytes, StallLimit stall = {});

    // Cancels an unfinished transfer and waits for its thread. Any thread but the task's own.
    ~ServiceDownloadTask() override;

    // Asks the transfer to stop without waiting, so that many tasks can be stopped together before
    // they are deleted. Any thread but the task's own.
    void cancel();

    // True once the transfer has ended and its listener has been told. Unlike the base's isFinished,
    // safe to read from any thread while the task runs.
    bool hasEnded() const { return isDone.load(); }

    // The notice a given-up download shows: "Download failed: " with the file's name and why. Of
    // several given up close together (a page of pictures on a failing link) only the first is
    // shown, so the notices never pile up; every one is logged. Any thread.
    static void tellUser (const juce::String& fileName, const juce::String& why);
    static constexpr juce::uint32 noticeGapMs = 5000;
    // For tests: the next given-up download is shown whatever was shown just before.
    static void allowNextNoticeForTesting();

private:
    void run() override;
    bool transfer();

    // The reply, on the task's thread.
    bool start (int statusCode, juce::int64 contentLength) override;
    bool write (const char* data, size_t numBytes) override;

    const juce::URL source;
    juce::URL::DownloadTaskListener& listener;
    const int connectionTimeoutMs;
    const juce::int64 maxBytes;
    const StallLimit stallLimit;

    std::atomic<bool> isDone{ false };
    std::unique_ptr<juce::FileOutputStream> output; // task's thread only
    juce::String refusal;                           // why the transfer stopped itself, task's thread only
    juce::String refusalForUser;                    // the same in the user's words, task's thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceDownloadTask)
};
