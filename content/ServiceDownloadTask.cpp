#include "content/ServiceDownloadTask.h"

#include "base/ToastMessage.h"
#include "content/API_Adaptor.h"

namespace
{
// When the last notice of a given-up download was shown (millisecond counter), 0 for none yet.
std::atomic<juce::uint32> lastNoticeMs{ 0 };
} // namespace

void ServiceDownloadTask::tellUser (const juce::String& fileName, const juce::String& why)
{
    const auto now = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
    auto last = lastNoticeMs.load();
    do
    {
        if (last != 0 && now - last < noticeGapMs)
            return;
    } while (!lastNoticeMs.compare_exchange_weak (last, now));

    showToastMessage ("Download failed: " + fileName + " (" + why + ")");
}

void ServiceDownloadTask::allowNextNoticeForTesting()
{
    lastNoticeMs = 0;
}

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
    {
        // The name the file was to take, without the temporary extension it is written under.
        const auto name = targetLocation.getFileName().endsWithIgnoreCase (".tmp")
                              ? targetLocation.getFileName().dropLastCharacters (4)
                              : targetLocation.getFileName();
        juce::Logger::writeToLog ("Download of " + name + " given up: " + refusal);
        if (!threadShouldExit())
            tellUser (name, refusalForUser);
    }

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
    options.shouldCancel = [this] { return threadShouldExit(); };

    const auto result = ServiceExchange::perform (source, options, *this);
    httpCode = result.statusCode;
    if (result.outcome == ServiceExchange::Outcome::timedOut)
    {
        refusal = "it came too slowly (fewer than " + juce::String (stallLimit.minBytes) + " bytes in " +
                  juce::String (stallLimit.ms / 1000.0, 1) + " s).";
        refusalForUser = "the connection was too slow";
    }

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

bool ServiceDownloadTask::start (int statusCode, juce::int64 announcedLength)
{
    httpCode = statusCode;

    // An error page is not content.
    if (httpCode < 200 || httpCode > 299)
        return false;

    contentLength = announcedLength;

    if (contentLength > maxBytes)
    {
        refusal = "the file is larger than " + juce::String (maxBytes) + " bytes.";
        refusalForUser = "the file is too large";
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
        refusalForUser = "the file is too large";
        return false;
    }
    if (!output->write (data, numBytes))
        return false;

    downloaded += (juce::int64) numBytes;
    listener.progress (this, downloaded, contentLength);
    return true;
}
