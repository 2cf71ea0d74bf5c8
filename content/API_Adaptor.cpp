#include "content/API_Adaptor.h"

#include "content/ConfinedPath.h"
#include "framework/SharedFolders.h"
#include "content/ContentServiceAddress.h"
#include "content/DownloadLocations.h"
#include "content/JsonToJuceReader.h"
#include "content/ServiceDownloadTask.h"

namespace
{
// Each report is made at most once per process (per loaded module in a plug-in host).
std::atomic<bool> hasReportedCrash{ false };
std::atomic<bool> hasStartedSession{ false };

bool isSuccessStatus (int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

int connectionTimeoutFor (int kind)
{
    switch (kind)
    {
        case API_Adaptor::longRequest:
            return API_Adaptor::longTimeoutMs;
        case API_Adaptor::crashReport:
            return API_Adaptor::crashReportTimeoutMs;
        default:
            return API_Adaptor::shortTimeoutMs;
    }
}

// One form-field POST: multipart when the URL carries files, form-encoded otherwise; no extra headers.
// onStream is told the stream before connecting and nullptr afterwards, so that another thread may
// cancel it in between; it returns false to give up before connecting.
struct PostResult
{
    juce::String text;
    int statusCode = 0;
};

PostResult post (const juce::URL& url, int connectionTimeoutMs,
                 const std::function<bool (juce::WebInputStream*)>& onStream = nullptr)
{
    PostResult result;
    juce::WebInputStream stream (url, true);
    stream.withConnectionTimeout (connectionTimeoutMs);
    // Form fields may hold passwords; a redirect must not carry them elsewhere.
    stream.withNumRedirectsToFollow (0);

    if (onStream != nullptr && !onStream (&stream))
        return result;

    if (stream.connect (nullptr))
    {
        result.statusCode = stream.getStatusCode();
        result.text = stream.readEntireStreamAsString();
    }

    if (onStream != nullptr)
        onStream (nullptr);

    return result;
}

juce::File withoutTemporaryExtension (const juce::File& written)
{
    const auto path = written.getFullPathName();
    return path.endsWithIgnoreCase (".tmp") ? juce::File (path.dropLastCharacters (4)) : written;
}

// Why a download may not go ahead: links must be https (or http to this computer), and the file
// must lie inside the user content root with nothing but plain names below it.
juce::Result refusalOf (const juce::URL& link, const juce::File& target)
{
    if (!ContentServiceAddress::isAcceptable (link))
        return juce::Result::fail ("Refused a download link that is not https (or http to this computer).");

    const auto root = userRootFolder();
    const auto confined = ConfinedPath::resolve (root, target.getRelativePathFrom (root));

    if (!target.isAChildOf (root) || !confined.isValid() || confined.getFile() != target)
    {
        juce::Logger::writeToLog ("Download refused: its file would lie outside the user content folder.");
        return juce::Result::fail ("Refused a download whose file would lie outside the user content folder.");
    }

    if (target.isDirectory())
        return juce::Result::fail ("Refused a download onto a folder.");

    return juce::Result::ok();
}

juce::File temporaryFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".tmp");
}
} // namespace

API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection")
{
    if (API_Adaptor::crashLogFile().existsAsFile())
        reportCrash (*this);
}

API_Adaptor::~API_Adaptor()
{
    // Cooperative stop: nothing records from here on, the request in progress is cut so its thread
    // returns promptly, and the wait has no time limit because the thread is never killed.
    isShuttingDown = true;
    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (streamLock);

        if (activeStream != nullptr)
            activeStream->cancel();
    }
    waitForThreadToExit (-1);
    stopTimer();

    masterReference.clear();

    // All unfinished downloads are cut first and only then waited for, so they wind down together.
    const juce::ScopedLock sl (downloadLock);

    for (auto* task : downloadTasks)
        if (task != nullptr)
            task->cancel();

    downloadTasks.clear();
}

juce::String API_Adaptor::getBaseAddress()
{
    return ContentServiceAddress::getBaseAddress();
}

juce::URL API_Adaptor::makeRequestUrl (const juce::String& path)
{
    return juce::URL (getBaseAddress() + path);
}

void API_Adaptor::setUserData (juce::ValueTree accountTree)
{
    const juce::ScopedLock sl (userDataLock);
    userData = accountTree;
}

juce::String API_Adaptor::userEmail() const
{
    const juce::ScopedLock sl (userDataLock);
    return userData.isValid() ? userData.getProperty ("email").toString() : juce::String();
}

void API_Adaptor::setMillisecondClock (std::function<juce::uint32()> clock)
{
    millisecondClock = std::move (clock);
}

juce::uint32 API_Adaptor::now() const
{
    return millisecondClock != nullptr ? millisecondClock() : juce::Time::getMillisecondCounter();
}

//==================================================================================================
// Requests

void API_Adaptor::addRequest (const juce::URL& url, int kind)
{
    if (isShuttingDown)
        return;

    const auto key = url.toString (true);
    {
        const juce::ScopedLock sl (queueLock);

        for (int i = queue.size(); --i >= 0;)
            if (queue.getReference (i).url.toString (true) == key)
                return;

        queue.add ({ url, kind, {} });
    }

    if (isThreadRunning())
        startTimer (tickIntervalMs);
    else
        startThread();
}

API_Adaptor::Response API_Adaptor::sendRequest (const juce::URL& url, bool synchronous)
{
    if (!synchronous)
    {
        addRequest (url, shortRequest);
        return {};
    }

    const auto exchange = post (url, synchronousTimeoutMs);
    recordReply (url, exchange.text);
    sendChangeMessage();

    // The caller's own reply, even if another reply to the same address was recorded meanwhile.
    // (Built in place: copy-assigning a juce::URL trips a null memcpy in JUCE 7's MemoryBlock.)
    Response reply{ exchange.text, juce::ValueTree ("response"), now(), url, false };
    JsonToJuceReader().parse (exchange.text, reply.response);
    return reply;
}

void API_Adaptor::recordReply (const juce::URL& url, const juce::String& text, bool isDownload)
{
    if (isShuttingDown)
        return;

    Response reply{ text, juce::ValueTree ("response"), 0, url, isDownload };

    // Converted here, on the recording thread, never later on the message thread.
    if (!isDownload)
        JsonToJuceReader().parse (text, reply.response);

    reply.receivedMs = now();

    const auto address = url.toString (false);
    const juce::ScopedLock sl (replies.getLock());

    for (int i = replies.size(); --i >= 0;)
        if (replies.getReference (i).url.toString (false) == address)
            replies.remove (i);

    replies.add (reply);
}

juce::Array<API_Adaptor::Response> API_Adaptor::getReplies()
{
    if (replies.size() > pruneAboveReplies)
        removeOldReplies();

    juce::Array<Response> copy;
    copy.addArray (replies);
    return copy;
}

API_Adaptor::Response API_Adaptor::findReply (const juce::URL& url) const
{
    const auto address = url.toString (false);
    const juce::ScopedLock sl (replies.getLock());

    for (int i = replies.size(); --i >= 0;)
        if (replies.getReference (i).url.toString (false) == address)
            return replies.getReference (i);

    return {};
}

void API_Adaptor::removeReply (const Response& reply)
{
    const auto key = reply.url.toString (true);
    const juce::ScopedLock sl (replies.getLock());

    for (int i = replies.size(); --i >= 0;)
        if (replies.getReference (i).url.toString (true).equalsIgnoreCase (key))
            replies.remove (i);
}

void API_Adaptor::removeOldReplies()
{
    const auto nowMs = now();
    const juce::ScopedLock sl (replies.getLock());

    // Unsigned difference, so the counter's wrap-around after 49.7 days does not keep replies forever.
    for (int i = replies.size(); --i >= 0;)
        if ((juce::uint32) (nowMs - replies.getReference (i).receivedMs) > replyLifetimeMs)
            replies.remove (i);
}

void API_Adaptor::clearRequests()
{
    replies.clear();
    const juce::ScopedLock sl (queueLock);
    queue.clear();
}

void API_Adaptor::serviceQueue()
{
    bool hasWaitingRequests = false;
    {
        const juce::ScopedLock sl (queueLock);
        hasWaitingRequests = !queue.isEmpty();
    }

    if (hasWaitingRequests && !isShuttingDown)
        startThread();

    removeOldReplies();
}

bool API_Adaptor::isBusy() const
{
    if (isPerforming || isThreadRunning())
        return true;

    const juce::ScopedLock sl (queueLock);
    return !queue.isEmpty();
}

void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();
    serviceQueue();
}

void API_Adaptor::run()
{
    // One request per start; the tick starts the next.
    shouldAbandonCurrent = false;

    if (isShuttingDown)
        return;

    startTimer (tickIntervalMs);

    ApiRequest request;
    {
        const juce::ScopedLock sl (queueLock);

        // Emptied by clearRequests after the thread was started: nothing to do.
        if (queue.isEmpty())
            return;

        request = queue.removeAndReturn (0);
        isPerforming = true;
    }

    const auto exchange = post (request.url, connectionTimeoutFor (request.kind),
                                [this] (juce::WebInputStream* stream)
                                {
                                    const juce::ScopedLock sl (streamLock);

                                    if (stream != nullptr && threadShouldExit())
                                        return false;

                                    activeStream = stream;
                                    return true;
                                });

    const auto wasStopped = threadShouldExit() || isShuttingDown;

    if (request.kind == crashReport)
    {
        // The log stays for the next run unless the service took it.
        if (!wasStopped && isSuccessStatus (exchange.statusCode))
            request.deleteAfterSuccess.deleteFile();

        isPerforming = false;
        return;
    }

    // A short request that was abandoned meanwhile is dropped without a reply.
    if (wasStopped || (request.kind == shortRequest && shouldAbandonCurrent))
    {
        isPerforming = false;
        return;
    }

    recordReply (request.url, exchange.text);
    isPerforming = false;
    sendChangeMessage();
}

//==================================================================================================
// Downloads

juce::Result API_Adaptor::downloadToFile (const juce::URL& link, const juce::File& target)
{
    const juce::ScopedLock sl (downloadLock);

    if (isDownloading (target.getFullPathName()))
        return juce::Result::ok();

    if (const auto refusal = refusalOf (link, target); refusal.failed())
        return refusal;

    target.getParentDirectory().createDirectory();

    return startDownload (link, target);
}

juce::Result API_Adaptor::startDownload (const juce::URL& link, juce::File target)
{
    const juce::ScopedLock sl (downloadLock);

    if (isShuttingDown)
        return juce::Result::fail ("The content client is closing.");

    // Blanks stand for "_" in local names.
    if (target.getFileName().containsChar ('_'))
        target = target.getSiblingFile (target.getFileName().replaceCharacter ('_', ' '));

    if (const auto refusal = refusalOf (link, target); refusal.failed())
        return refusal;

    // A present preset is fetched again and replaced when complete; any other present file is kept.
    const auto isPreset = target.getFileExtension().equalsIgnoreCase (".fx");

    if (target.existsAsFile() && !isPreset)
        return juce::Result::ok();

    // Everything is written under a temporary name, so a crash or a failed transfer never leaves a
    // truncated file under the final name (where it would be taken as already present).
    const auto written = temporaryFileFor (target);

    if (isDownloading (written.getFullPathName()) || isDownloading (target.getFullPathName()))
        return juce::Result::ok();

    int freeSlot = -1;

    for (int i = 0; i < downloadTasks.size(); ++i)
    {
        auto* task = downloadTasks[i];

        if (task == nullptr || task->hasEnded())
        {
            freeSlot = i;
            break;
        }
    }

    if (freeSlot < 0 && downloadTasks.size() >= maxDownloadTasks)
    {
        juce::Logger::writeToLog ("Download refused: too many downloads are under way.");
        sendChangeMessage();
        return juce::Result::fail ("Too many downloads are under way; try again when one has finished.");
    }

    auto task = std::make_unique<ServiceDownloadTask> (link, written, *this, downloadTimeoutMs);

    if (freeSlot >= 0)
        downloadTasks.set (freeSlot, task.release(), true);
    else
        downloadTasks.add (task.release());

    return juce::Result::ok();
}

bool API_Adaptor::isDownloading (const juce::String& path) const
{
    const juce::ScopedLock sl (downloadLock);

    for (auto* task : downloadTasks)
    {
        if (task == nullptr || task->hasEnded())
            continue;

        if (path.isEmpty())
            return true;

        const auto written = task->getTargetLocation();

        if (written.getFullPathName().equalsIgnoreCase (path) ||
            withoutTemporaryExtension (written).getFullPathName().equalsIgnoreCase (path))
            return true;
    }

    return false;
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    // On the download's thread; takes no download lock (a later startDownload may be deleting this
    // task and waiting for this very thread).
    const auto written = task->getTargetLocation();

    if (success && isSuccessStatus (task->statusCode()) && written.existsAsFile())
    {
        const auto finalFile = withoutTemporaryExtension (written);

        // A rename over the old file: a present preset is replaced in one step, never deleted first.
        if (written.replaceFileIn (finalFile))
            recordReply (juce::URL (finalFile), finalFile.getFullPathName(), true);
        else
            written.deleteFile();
    }
    else
    {
        written.deleteFile();
    }

    downloadProgress = 0;
    sendChangeMessage();
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // Servers that announce no size count as complete from the first callback.
    downloadProgress = totalLength <= 0 ? 100 : (int) ((double) bytesDownloaded * 100.0 / (double) totalLength);
}

juce::Result API_Adaptor::downloadToCache (const juce::URL& link)
{
    if (link.toString (false).isEmpty())
        return juce::Result::ok();

    const auto local = localFileForLink (link);

    if (!local.isValid())
    {
        juce::Logger::writeToLog ("Download refused: " + local.getError());
        return juce::Result::fail (local.getError());
    }

    if (local.getFile() == userDownloadsFolder())
        return juce::Result::fail ("The link names no file.");

    return downloadToFile (link, local.getFile());
}

juce::Result API_Adaptor::interruptAndDownload (const juce::String& link)
{
    // Only the short request in progress is given up; other replies and the announcement of this
    // download are still recorded.
    shouldAbandonCurrent = true;
    return downloadToCache (juce::URL (link));
}

//==================================================================================================
// Reports

juce::File API_Adaptor::crashLogFile()
{
    return userRootFolder().getChildFile ("crashLog");
}

juce::String API_Adaptor::operatingSystemLabel()
{
    return juce::SystemStats::getOperatingSystemName() +
           (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

void API_Adaptor::startSession (const juce::String& productName, float version)
{
    if (hasStartedSession.exchange (true))
        return;

    auto region = juce::SystemStats::getUserRegion();
    auto language = juce::SystemStats::getDisplayLanguage();

    if (region.isEmpty())
        region = "US";

    if (language.isEmpty())
        language = "en";

    const auto request = makeRequestUrl ("usage/start_session/")
                             .withParameter ("user_email", userEmail())
                             .withParameter ("product_name", productName)
                             .withParameter ("version", juce::String (version, 2))
                             .withParameter ("OS", operatingSystemLabel())
                             .withParameter ("region", region + " " + language);
    addRequest (request, shortRequest);
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    post (makeRequestUrl ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message),
          synchronousTimeoutMs);
}

void API_Adaptor::reportCrash (API_Adaptor& client)
{
    if (hasReportedCrash.exchange (true))
        return;

    auto email = client.userEmail();

    if (email.isEmpty())
        email = anonymousEmail;

    const auto request = makeRequestUrl ("crashlogs/report_crash/")
                             .withParameter ("product_name", "API")
                             .withParameter ("version", "1")
                             .withParameter ("OS", operatingSystemLabel())
                             .withParameter ("user_email", email);

    juce::WeakReference<API_Adaptor> weakClient (&client);
    juce::MessageManager::callAsync ([weakClient, request] { uploadCrashLog (weakClient, request); });
}

void API_Adaptor::uploadCrashLog (juce::WeakReference<API_Adaptor> client, juce::URL request)
{
    // A client destroyed before this ran leaves the log for the next run.
    auto* adaptor = client.get();
    const auto crashLog = API_Adaptor::crashLogFile();

    if (adaptor == nullptr || adaptor->isShuttingDown || !crashLog.existsAsFile())
        return;

    // Sent on the client's thread rather than here: the message thread may be a host's UI thread.
    {
        const juce::ScopedLock sl (adaptor->queueLock);
        adaptor->queue.add ({ request.withFileToUpload ("crash_file", crashLog, "text/plain"), crashReport, crashLog });
    }

    if (adaptor->isThreadRunning())
        adaptor->startTimer (tickIntervalMs);
    else
        adaptor->startThread();
}

void API_Adaptor::resetReportFlagsForTesting()
{
    hasReportedCrash = false;
    hasStartedSession = false;
}
