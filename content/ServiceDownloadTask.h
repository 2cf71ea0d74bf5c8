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
// cannot fill the disk), a transfer that stalls (fewer than stallMinBytes in any stallMs, a silent
// service or one that only trickles) or outlasts the time its size allows (a service that trickles
// just fast enough for the stall limit; see wholeGraceMs) is given up, and a stop is a flag that the
// transfer itself
// checks (see ServiceExchange), so only the task's own thread ever touches its connection. A
// cancelled task removes its partial file and calls no listener.
// The stall limit of a download: once connected, fewer than minBytes in any stretch of ms ends it.
struct DownloadStallLimit
{
    static constexpr int defaultMs = 10000;
    static constexpr juce::int64 defaultMinBytes = 2048;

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

    // The time a whole transfer may take once the service answered: wholeGraceMs plus one second for
    // every wholeMinBytesPerSecond of its size (the announced length, or what arrived when none was
    // announced). For every download of the process; tests shorten it.
    static std::atomic<int> wholeGraceMs;
    static std::atomic<juce::int64> wholeMinBytesPerSecond;
    static constexpr int defaultWholeGraceMs = 30000;
    static constexpr juce::int64 defaultWholeMinBytesPerSecond = 8192;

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

private:
    void run() override;
    bool transfer();

    // The reply, on the task's thread.
    bool start (int statusCode, juce::int64 contentLength) override;
    bool write (const char* data, size_t numBytes) override;
    // True once the transfer outlasts the time its size allows (see wholeGraceMs); task's thread.
    bool isPastWholeLimit();

    const juce::URL source;
    juce::URL::DownloadTaskListener& listener;
    const int connectionTimeoutMs;
    const juce::int64 maxBytes;
    const StallLimit stallLimit;

    std::atomic<bool> isDone{ false };
    std::unique_ptr<juce::FileOutputStream> output; // task's thread only
    juce::String refusal;                           // why the transfer stopped itself, task's thread only
    double answeredAtMs = 0.0;                      // when the service answered, task's thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceDownloadTask)
};
