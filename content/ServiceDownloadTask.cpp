#include "content/ServiceDownloadTask.h"

#include "content/API_Adaptor.h"

#include <curl/curl.h>

struct ServiceDownloadTask::Callbacks
{
    static size_t receive (char* data, size_t size, size_t count, void* taskPointer)
    {
        auto& task = *static_cast<ServiceDownloadTask*> (taskPointer);
        const auto numBytes = size * count;

        // Returning fewer bytes than given ends the transfer.
        if (task.threadShouldExit())
            return 0;
        if (task.output == nullptr && !task.startWriting())
            return 0;

        if (task.downloaded + (juce::int64) numBytes > task.maxBytes)
        {
            task.refusal = "the file grew beyond " + juce::String (task.maxBytes) + " bytes.";
            return 0;
        }
        if (!task.output->write (data, numBytes))
            return 0;

        task.downloaded += (juce::int64) numBytes;
        task.listener.progress (&task, task.downloaded, task.contentLength);
        return numBytes;
    }

    static int checkProgress (void* taskPointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // Non-zero aborts the transfer.
        return static_cast<ServiceDownloadTask*> (taskPointer)->threadShouldExit() ? 1 : 0;
    }
};

ServiceDownloadTask::ServiceDownloadTask (const juce::URL& sourceToUse, const juce::File& target,
                                          juce::URL::DownloadTaskListener& listenerToUse, int timeoutMs,
                                          juce::int64 maxBytesToUse)
    : juce::Thread ("Content download")
    , source (sourceToUse)
    , listener (listenerToUse)
    , connectionTimeoutMs (timeoutMs)
    , maxBytes (maxBytesToUse)
{
    targetLocation = target;
    startThread();
}

ServiceDownloadTask::~ServiceDownloadTask()
{
    // Cooperative stop: the transfer sees the flag within a second (its progress check runs at least
    // that often, also while nothing arrives) and ends on its own thread.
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
        juce::Logger::writeToLog ("Download refused: " + refusal);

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
    std::unique_ptr<CURL, decltype (&curl_easy_cleanup)> handle (curl_easy_init(), &curl_easy_cleanup);
    if (handle == nullptr)
        return false;
    connection = handle.get();

    struct curl_slist* headers = nullptr;
    // Paid content is released only to the signed-in account.
    if (const auto header = API_Adaptor::authorisationHeaderFor (source); header.isNotEmpty())
        headers = curl_slist_append (headers, header.toRawUTF8());
    const std::unique_ptr<struct curl_slist, decltype (&curl_slist_free_all)> headerList (headers,
                                                                                          &curl_slist_free_all);

    const auto address = source.toString (true);
    const long timeoutSeconds = ((long) connectionTimeoutMs + 999) / 1000;
    auto* curl = handle.get();
    curl_easy_setopt (curl, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects could lead away from the service's hosts or down to plain http.
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) connectionTimeoutMs);
    // A transfer slower than 100 bytes a second for the time-out is given up, as JUCE's streams do.
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, 100L);
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    if (headers != nullptr)
        curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &Callbacks::receive);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, &Callbacks::checkProgress);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);

    const auto outcome = curl_easy_perform (curl);

    long status = 0;
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
    httpCode = (int) status;

    // An empty body is still a file, once the status says it is content.
    const auto isStarted = output != nullptr || (outcome == CURLE_OK && startWriting());
    connection = nullptr;
    if (!isStarted)
        return false;

    auto isWritten = false;
    if (output != nullptr)
    {
        output->flush();
        isWritten = output->getStatus().wasOk();
        output.reset();
    }

    if (outcome != CURLE_OK || threadShouldExit() || !isWritten)
        return false;

    return contentLength < 0 || downloaded == contentLength;
}

bool ServiceDownloadTask::startWriting()
{
    long status = 0;
    curl_easy_getinfo (static_cast<CURL*> (connection), CURLINFO_RESPONSE_CODE, &status);
    httpCode = (int) status;

    // An error page is not content.
    if (httpCode < 200 || httpCode > 299)
        return false;

    curl_off_t length = -1;
    if (curl_easy_getinfo (static_cast<CURL*> (connection), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        contentLength = (juce::int64) length;

    if (contentLength > maxBytes)
    {
        refusal = "the file is larger than " + juce::String (maxBytes) + " bytes.";
        return false;
    }

    targetLocation.deleteFile();
    output = targetLocation.createOutputStream (0x8000);
    return output != nullptr;
}
