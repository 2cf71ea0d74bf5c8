#include "content/ServiceDownloadTask.h"

#include "content/API_Adaptor.h"

ServiceDownloadTask::ServiceDownloadTask (const juce::URL& sourceToUse, const juce::File& target,
                                          juce::URL::DownloadTaskListener& listenerToUse, int timeoutMs)
    : juce::Thread ("Content download")
    , source (sourceToUse)
    , listener (listenerToUse)
    , connectionTimeoutMs (timeoutMs)
{
    targetLocation = target;
    startThread();
}

ServiceDownloadTask::~ServiceDownloadTask()
{
    // Cooperative stop: flag, cut the connection so a blocked read returns, then wait however long
    // the thread needs to leave (cancelling makes that short).
    cancel();
    waitForThreadToExit (-1);
}

void ServiceDownloadTask::cancel()
{
    signalThreadShouldExit();
    const juce::ScopedLock sl (streamLock);

    if (activeStream != nullptr)
        activeStream->cancel();
}

void ServiceDownloadTask::run()
{
    juce::WebInputStream stream (source, false);
    stream.withConnectionTimeout (connectionTimeoutMs);
    // Redirects could lead away from the service's hosts or down to plain http.
    stream.withNumRedirectsToFollow (0);

    // Paid content is released only to the signed-in account.
    if (const auto header = API_Adaptor::authorisationHeaderFor (source); header.isNotEmpty())
        stream.withExtraHeaders (header);

    {
        const juce::ScopedLock sl (streamLock);

        if (threadShouldExit())
        {
            isDone = true;
            return;
        }

        activeStream = &stream;
    }

    const auto isComplete = transfer (stream);

    {
        const juce::ScopedLock sl (streamLock);
        activeStream = nullptr;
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

bool ServiceDownloadTask::transfer (juce::WebInputStream& stream)
{
    if (!stream.connect (nullptr))
        return false;

    httpCode = stream.getStatusCode();
    contentLength = stream.getTotalLength();

    // An error page is not content.
    if (httpCode < 200 || httpCode > 299)
        return false;

    targetLocation.deleteFile();
    auto output = targetLocation.createOutputStream (0x8000);

    if (output == nullptr)
        return false;

    juce::HeapBlock<char> buffer (0x8000);

    while (!threadShouldExit() && !stream.isExhausted() && !stream.isError())
    {
        listener.progress (this, downloaded, contentLength);

        const auto wanted =
            contentLength < 0 ? (juce::int64) 0x8000 : juce::jmin ((juce::int64) 0x8000, contentLength - downloaded);

        if (wanted <= 0)
            break;

        const auto actual = stream.read (buffer.get(), (int) wanted);

        if (actual < 0 || stream.isError())
            return false;

        if (actual > 0 && !output->write (buffer.get(), (size_t) actual))
            return false;

        downloaded += actual;
    }

    output->flush();
    const auto isWritten = output->getStatus().wasOk();
    output.reset();

    if (threadShouldExit() || stream.isError() || !isWritten)
        return false;

    return contentLength < 0 || downloaded == contentLength;
}
