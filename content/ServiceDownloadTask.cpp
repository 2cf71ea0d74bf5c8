#include "content/ServiceDownloadTask.h"

#include "content/API_Adaptor.h"

std::atomic<int> ServiceDownloadTask::wholeGraceMs{ defaultWholeGraceMs };
std::atomic<juce::int64> ServiceDownloadTask::wholeMinBytesPerSecond{ defaultWholeMinBytesPerSecond };

ServiceDownloadTask::ServiceDownloadTask (const juce::URL& sourceToUse, const juce::File& target,
                                          juce::URL::DownloadTaskListener& listenerToUse, int timeoutMs,
                                          juce::int64 maxBytesToUse, StallLimit stall)
    : juce::Thread ("Content download")
    , source (sourceToUse)
    , listener (listenerToUse)
    , connectionTimeoutMs (timeoutMs)
    , maxBytes (maxBytesToUse)
    , stallLimit (stall)
{
    targetLocation = target;
    startThread();
}

ServiceDownloadTask::~ServiceDownloadTask()
{
    // Cooperative stop: the transfer sees the flag within one of its polls, also while nothing
    // arrives, and ends on its own thread.
    cancel();
    waitForThreadToExit (-1);
}

void ServiceDownloadTask::cancel()
{
    signalThreadShouldExit();
}

void ServiceDownloadTask::run()
{
    const auto isComplete = !threadShouldExit() && transfer();

    if (refusal.isNotEmpty())
        juce::Logger::writeToLog ("Download of " + targetLocation.getFileName() + " given up: " + refusal);

    error = !isComplete;
    finished = true;

    if (threadShouldExit())
        targetLocation.deleteFile();
    else
        listener.finished (this, isComplete);

    // Only now may the owner reuse this task's slot: deleting it earlier could drop the announcement.
    isDone = true;
}

bool ServiceDownloadTask::transfer()
{
    ServiceExchange::Options options;
    options.isPost = false;
    // Paid content is released only to the signed-in account.
    options.header = API_Adaptor::authorisationHeaderFor (source);
    options.connectionTimeoutMs = connectionTimeoutMs;
    options.stallMs = stallLimit.ms;
    options.stallMinBytes = stallLimit.minBytes;
    // The whole-time limit ends the transfer as a stop does, on this thread; it counts as a failure.
    options.shouldCancel = [this] { return threadShouldExit() || isPastWholeLimit(); };

    const auto result = ServiceExchange::perform (source, options, *this);
    httpCode = result.statusCode;
    if (result.outcome == ServiceExchange::Outcome::timedOut)
        refusal = "it stalled (fewer than " + juce::String (stallLimit.minBytes) + " bytes in " +
                  juce::String (stallLimit.ms / 1000.0, 1) + " s).";

    auto isWritten = false;
    if (output != nullptr)
    {
        output->flush();
        isWritten = output->getStatus().wasOk();
        output.reset();
    }

    if (result.outcome != ServiceExchange::Outcome::complete || !isWritten)
        return false;

    return contentLength < 0 || downloaded == contentLength;
}

bool ServiceDownloadTask::isPastWholeLimit()
{
    if (answeredAtMs == 0.0 || refusal.isNotEmpty())
        return refusal.isNotEmpty();

    const auto graceMs = wholeGraceMs.load();
    const auto minBytesPerSecond = juce::jmax (juce::int64 (1), wholeMinBytesPerSecond.load());
    const auto size = juce::jmax (contentLength, downloaded);
    const auto allowedMs = (double) graceMs + (double) size * 1000.0 / (double) minBytesPerSecond;
    if (juce::Time::getMillisecondCounterHiRes() - answeredAtMs <= allowedMs)
        return false;

    refusal = "it took longer than its size allows (" + juce::String (graceMs / 1000.0, 1) +
              " s and one more for every " + juce::String (minBytesPerSecond) + " bytes).";
    return true;
}

bool ServiceDownloadTask::start (int statusCode, juce::int64 announcedLength)
{
    httpCode = statusCode;
    answeredAtMs = juce::Time::getMillisecondCounterHiRes();

    // An error page is not content.
    if (httpCode < 200 || httpCode > 299)
        return false;

    contentLength = announcedLength;

    if (contentLength > maxBytes)
    {
        refusal = "the file is larger than " + juce::String (maxBytes) + " bytes.";
        return false;
    }

    // An empty body is still a file, once the status says it is content.
    targetLocation.deleteFile();
    output = targetLocation.createOutputStream (0x8000);
    return output != nullptr;
}

bool ServiceDownloadTask::write (const char* data, size_t numBytes)
{
    if (downloaded + (juce::int64) numBytes > maxBytes)
    {
        refusal = "the file grew beyond " + juce::String (maxBytes) + " bytes.";
        return false;
    }
    if (!output->write (data, numBytes))
        return false;

    downloaded += (juce::int64) numBytes;
    listener.progress (this, downloaded, contentLength);
    return true;
}
