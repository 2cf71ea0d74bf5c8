#include "content/ServiceExchange.h"

#include <curl/curl.h>

#include <memory>

namespace
{
using EasyHandle = std::unique_ptr<CURL, decltype (&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype (&curl_multi_cleanup)>;
using HeaderList = std::unique_ptr<struct curl_slist, decltype (&curl_slist_free_all)>;
using MimeForm = std::unique_ptr<curl_mime, decltype (&curl_mime_free)>;

// libcurl's global set-up is not safe to race with the first handles of other threads.
void initialiseCurlOnce()
{
    static const auto code = curl_global_init (CURL_GLOBAL_DEFAULT);
    juce::ignoreUnused (code);
}

// The state the transfer's callbacks share, on the exchange's thread only.
struct Transfer
{
    CURL* easy = nullptr;
    ServiceExchange::Receiver& receiver;
    const std::function<bool()>& shouldCancel;
    bool isStarted = false;
    bool isRefused = false;
    bool isCancelled = false;
    bool isStalled = false;

    // The stall watch: the bytes of the reply received, and where the current stretch began.
    juce::int64 bytesReceived = 0;
    juce::int64 bytesAtStretchStart = 0;
    double stretchStartMs = 0.0;
    int stallMs = 0;
    juce::int64 stallMinBytes = 0;

    // True once a stretch of stallMs ends with fewer than stallMinBytes received in it; stretches
    // are measured from the moment the connection stands.
    bool checkStalled (bool isConnected)
    {
        if (stallMs <= 0 || isStalled)
            return isStalled;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (!isConnected || stretchStartMs == 0.0)
        {
            stretchStartMs = isConnected ? now : 0.0;
            bytesAtStretchStart = bytesReceived;
            return false;
        }
        if (now - stretchStartMs < (double) stallMs)
            return false;
        if (bytesReceived - bytesAtStretchStart < stallMinBytes)
            return isStalled = true;
        stretchStartMs = now;
        bytesAtStretchStart = bytesReceived;
        return false;
    }

    bool checkCancelled()
    {
        if (!isCancelled && shouldCancel != nullptr && shouldCancel())
            isCancelled = true;
        return isCancelled;
    }

    int statusCode() const
    {
        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        return (int) status;
    }

    bool start()
    {
        isStarted = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            length = -1;

        isRefused = !receiver.start (statusCode(), (juce::int64) length);
        return !isRefused;
    }

    // Returning fewer bytes than given ends the transfer.
    static size_t receive (char* data, size_t size, size_t count, void* transferPointer)
    {
        auto& transfer = *static_cast<Transfer*> (transferPointer);
        const auto numBytes = size * count;

        if (transfer.checkCancelled() || (!transfer.isStarted && !transfer.start()))
            return 0;

        if (!transfer.receiver.write (data, numBytes))
        {
            transfer.isRefused = true;
            return 0;
        }
        transfer.bytesReceived += (juce::int64) numBytes;
        return numBytes;
    }

    // Non-zero aborts the transfer; libcurl calls this while it waits as well as while bytes flow.
    static int checkProgress (void* transferPointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer*> (transferPointer)->checkCancelled() ? 1 : 0;
    }
};

// Runs the transfer through a multi handle, so that a stop is seen within one poll interval even
// while a connection is still being made; a plain blocking perform asks only about once a second.
CURLcode runTransfer (CURL* easy, Transfer& transfer)
{
    MultiHandle multi (curl_multi_init(), &curl_multi_cleanup);
    if (multi == nullptr || curl_multi_add_handle (multi.get(), easy) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;

    auto code = CURLE_OK;
    auto isRunning = 1;

    while (isRunning != 0)
    {
        if (transfer.checkCancelled())
            break;

        curl_off_t connectedAt = 0;
        const bool isConnected =
            transfer.isStarted ||
            (curl_easy_getinfo (easy, CURLINFO_CONNECT_TIME_T, &connectedAt) == CURLE_OK && connectedAt > 0);
        if (transfer.checkStalled (isConnected))
            break;

        if (curl_multi_perform (multi.get(), &isRunning) != CURLM_OK)
        {
            code = CURLE_RECV_ERROR;
            break;
        }

        if (isRunning != 0)
            curl_multi_poll (multi.get(), nullptr, 0, ServiceExchange::pollIntervalMs, nullptr);
    }

    int numMessages = 0;
    while (auto* message = curl_multi_info_read (multi.get(), &numMessages))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            code = message->data.result;

    curl_multi_remove_handle (multi.get(), easy);
    return code;
}
} // namespace

ServiceExchange::Result ServiceExchange::perform (const juce::URL& url, const Options& options, Receiver& receiver)
{
    initialiseCurlOnce();
    Result result;

    EasyHandle handle (curl_easy_init(), &curl_easy_cleanup);
    if (handle == nullptr)
        return result;
    auto* curl = handle.get();

    struct curl_slist* headers = nullptr;
    if (options.header.isNotEmpty())
        headers = curl_slist_append (headers, options.header.toRawUTF8());
    // Uploads go at once, without first asking the service whether it wants them.
    if (options.isPost)
        headers = curl_slist_append (headers, "Expect:");
    const HeaderList headerList (headers, &curl_slist_free_all);

    MimeForm form (nullptr, &curl_mime_free);
    const auto address = options.isPost ? url.toString (false) : url.toString (true);
    curl_easy_setopt (curl, CURLOPT_URL, address.toRawUTF8());

    if (options.isPost && options.upload.isEmpty())
    {
        const auto body = formBody (url);
        curl_easy_setopt (curl, CURLOPT_POSTFIELDSIZE, (long) body.getNumBytesAsUTF8());
        curl_easy_setopt (curl, CURLOPT_COPYPOSTFIELDS, body.toRawUTF8());
    }
    else if (options.isPost)
    {
        form.reset (curl_mime_init (curl));
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();

        for (int i = 0; i < names.size(); ++i)
        {
            auto* part = curl_mime_addpart (form.get());
            curl_mime_name (part, names[i].toRawUTF8());
            curl_mime_data (part, values[i].toRawUTF8(), CURL_ZERO_TERMINATED);
        }

        auto* filePart = curl_mime_addpart (form.get());
        curl_mime_name (filePart, options.upload.fieldName.toRawUTF8());
        curl_mime_filedata (filePart, options.upload.file.getFullPathName().toRawUTF8());
        if (options.upload.mimeType.isNotEmpty())
            curl_mime_type (filePart, options.upload.mimeType.toRawUTF8());
        curl_easy_setopt (curl, CURLOPT_MIMEPOST, form.get());
    }

    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) options.connectionTimeoutMs);

    if (options.wholeTimeoutMs > 0)
    {
        curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, (long) options.wholeTimeoutMs);
    }
    else
    {
        curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, 100L);
        curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, ((long) options.connectionTimeoutMs + 999) / 1000);
    }

    if (headers != nullptr)
        curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers);

    Transfer transfer{ curl, receiver, options.shouldCancel };
    transfer.stallMs = options.stallMs;
    transfer.stallMinBytes = options.stallMinBytes;
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &Transfer::receive);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, &Transfer::checkProgress);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);

    const auto code = runTransfer (curl, transfer);
    result.statusCode = transfer.statusCode();

    if (transfer.isCancelled)
        result.outcome = Outcome::cancelled;
    else if (transfer.isRefused)
        result.outcome = Outcome::refused;
    else if (transfer.isStalled || code == CURLE_OPERATION_TIMEDOUT)
        result.outcome = Outcome::timedOut;
    else if (code != CURLE_OK)
        result.outcome = Outcome::failed;
    // A reply without a body is still told to the receiver, which may refuse it by its status.
    else if (!transfer.isStarted && !transfer.start())
        result.outcome = Outcome::refused;
    else
        result.outcome = Outcome::complete;

    return result;
}

juce::String ServiceExchange::formBody (const juce::URL& url)
{
    // The same encoding as JUCE's own form posts: name=value pairs, a bare name for an empty value.
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    juce::String body;

    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            body << '&';

        body << juce::URL::addEscapeChars (names[i], true);

        if (values[i].isNotEmpty())
            body << '=' << juce::URL::addEscapeChars (values[i], true);
    }
    return body;
}
