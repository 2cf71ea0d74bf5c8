#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// A plain GET of one link into one file, on its own thread, reported through the usual
// juce::URL::DownloadTaskListener callbacks.
//
// It replaces JUCE's own fallback task for three reasons: JUCE connects on the caller's thread with
// no time-out (a stalled service would freeze the caller), it reports success whatever the HTTP
// status (an error page would be installed as content), and it cannot be stopped mid-connect.
// Here the connection happens on the task's thread with a time-out, any status outside 2xx is a
// failure, and deleting the task cancels the transfer and waits for the thread to end. A cancelled
// task removes its partial file and calls no listener.
class ServiceDownloadTask : public juce::URL::DownloadTask, private juce::Thread
{
public:
    // Starts at once. The listener must outlive the task. Any thread.
    ServiceDownloadTask (const juce::URL& source, const juce::File& target, juce::URL::DownloadTaskListener& listener,
                         int connectionTimeoutMs);

    // Cancels an unfinished transfer and waits for its thread. Any thread but the task's own.
    ~ServiceDownloadTask() override;

    // Asks the transfer to stop and cuts its connection without waiting, so that many tasks can be
    // stopped together before they are deleted. Any thread but the task's own.
    void cancel();

    // True once the transfer has ended and its listener has been told. Unlike the base's isFinished,
    // safe to read from any thread while the task runs.
    bool hasEnded() const { return isDone.load(); }

private:
    void run() override;
    bool transfer (juce::WebInputStream& stream);

    const juce::URL source;
    juce::URL::DownloadTaskListener& listener;
    const int connectionTimeoutMs;

    std::atomic<bool> isDone{ false };
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceDownloadTask)
};
