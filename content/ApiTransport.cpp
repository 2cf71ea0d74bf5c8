#include "content/ApiTransport.h"

#include "content/ConfinedPath.h"
#include "base/SharedFolders.h"
#include "content/ContentServiceAddress.h"
#include "content/DownloadLocations.h"
#include "content/JsonToJuceReader.h"
#include "content/ServiceDownloadTask.h"

#include <mutex>

namespace
{

bool isSuccessStatus (int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

int connectionTimeoutFor (int kind)
{
    switch (kind)
    {
        case ApiTransport::longRequest:
            return ApiTransport::longTimeoutMs;
        case ApiTransport::crashReport:
            return ApiTransport::crashReportTimeoutMs;
        default:
            return ApiTransport::shortTimeoutMs;
    }
}

struct PostResult
{
    juce::String text;
    int statusCode = 0;
    ServiceExchange::Outcome outcome = ServiceExchange::Outcome::failed;
};

// The session token a login handed out. Kept in memory only: it is never written to the account
// file, logged or shown, and it travels only to the content service itself.
struct Session
{
    std::mutex lock;
    juce::String token;
};

Session& session()
{
    static Session instance;
    return instance;
}

juce::String sessionToken()
{
    auto& s = session();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.token;
}

// A token goes into a request header, so only plain token characters are accepted (no line breaks
// that could add headers of their own).
bool isAcceptableToken (const juce::String& token)
{
    return token.isNotEmpty() && token.length() <= 1024 &&
           token.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~+/=");
}

// Keeps a reply body up to the cap; an announced length above it is refused before anything is read.
struct BodyReceiver : ServiceExchange::Receiver
{
    explicit BodyReceiver (size_t cap)
        : maxBytes (cap)
    {
    }

    bool start (int, juce::int64 contentLength) override { return contentLength <= (juce::int64) maxBytes; }

    bool write (const char* data, size_t numBytes) override
    {
        if (size + numBytes > maxBytes)
            return false;

        // Doubling keeps a large reply without a length linear to collect.
        if (size + numBytes > body.getSize())
            body.ensureSize (juce::jmin (maxBytes, juce::jmax (size + numBytes, 2 * body.getSize())));

        body.copyFrom (data, (int) size, numBytes);
        size += numBytes;
        return true;
    }

    juce::String text() const { return juce::String::createStringFromData (body.getData(), (int) size); }

    const size_t maxBytes;
    juce::MemoryBlock body;
    size_t size = 0;
};

// One form-field POST: multipart when it carries an upload, form-encoded otherwise; no extra headers
// but the session's. The time-out bounds the whole exchange, from connecting to the last byte, and a
// body cut short by it or by the cap is no reply at all (empty text).
PostResult post (const juce::URL& url, int timeoutMs, const ServiceUpload& upload = {},
                 std::function<bool()> shouldCancel = nullptr, size_t maxBytes = JsonToJuceReader::maxTextBytes)
{
    ServiceExchange::Options options;
    options.upload = upload;
    options.header = ApiTransport::authorisationHeaderFor (url);
    options.connectionTimeoutMs = timeoutMs;
    options.wholeTimeoutMs = timeoutMs;
    options.shouldCancel = std::move (shouldCancel);

    BodyReceiver receiver (maxBytes);
    const auto exchange = ServiceExchange::perform (url, options, receiver);

    PostResult result;
    result.statusCode = exchange.statusCode;
    result.outcome = exchange.outcome;

    if (exchange.outcome == ServiceExchange::Outcome::complete)
        result.text = receiver.text();
    else if (exchange.outcome == ServiceExchange::Outcome::refused)
        juce::Logger::writeToLog ("Reply dropped: the content service answered with more than " +
                                  juce::String ((juce::int64) maxBytes) + " bytes.");
    else if (exchange.outcome == ServiceExchange::Outcome::timedOut)
        juce::Logger::writeToLog ("Reply dropped: the content service took longer than " + juce::String (timeoutMs) +
                                  " ms to answer.");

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

ApiTransport::ApiTransport()
    : juce::Thread ("API connection")
{
}

ApiTransport::~ApiTransport()
{
    shutDown();
}

void ApiTransport::shutDown()
{
    // Cooperative stop: nothing records from here on, the request in progress sees the flag within
    // one poll of its transfer and returns, and the wait has no time limit because the thread is never
    // killed.
    isShuttingDown = true;
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    stopTimer();

    // All unfinished downloads are cut first and only then waited for, so they wind down together.
    // Their threads take no download lock (see finished), so waiting for them under it cannot block.
    const juce::ScopedLock sl (downloadLock);

    for (auto* task : downloadTasks)
        if (task != nullptr)
            task->cancel();

    downloadTasks.clear();
}

juce::String ApiTransport::getBaseAddress()
{
    return ContentServiceAddress::getBaseAddress();
}

juce::URL ApiTransport::makeRequestUrl (const juce::String& path)
{
    return juce::URL (getBaseAddress() + path);
}

void ApiTransport::setUserData (juce::ValueTree accountTree)
{
    const juce::ScopedLock sl (userDataLock);
    userData = accountTree;
}

juce::String ApiTransport::userEmail() const
{
    const juce::ScopedLock sl (userDataLock);
    return userData.isValid() ? userData.getProperty ("email").toString() : juce::String();
}

void ApiTransport::setMillisecondClock (std::function<juce::uint32()> clock)
{
    millisecondClock = std::move (clock);
}

juce::uint32 ApiTransport::now() const
{
    return millisecondClock != nullptr ? millisecondClock() : juce::Time::getMillisecondCounter();
}

//==================================================================================================
// Requests

void ApiTransport::addRequest (const juce::URL& url, int kind, const ServiceUpload& upload, juce::int64 owner)
{
    if (isShuttingDown)
        return;

    const auto key = url.toString (true);
    {
        const juce::ScopedLock sl (queueLock);

        for (int i = queue.size(); --i >= 0;)
            if (queue.getReference (i).owner == owner && queue.getReference (i).url.toString (true) == key)
                return;

        queue.add ({ url, kind, upload, {}, owner, {} });
    }

    if (isThreadRunning())
        startTimer (tickIntervalMs);
    else
        startThread();
}

ApiTransport::Response ApiTransport::sendRequest (const juce::URL& url, bool synchronous, const ServiceUpload& upload)
{
    if (!synchronous)
    {
        addRequest (url, shortRequest, upload);
        return {};
    }

    const auto text = postNow (url, synchronousTimeoutMs, upload);
    recordReply (url, text);
    sendChangeMessage();

    // The caller's own reply, even if another reply to the same address was recorded meanwhile.
    // (Built in place: copy-assigning a juce::URL trips a null memcpy in JUCE 7's MemoryBlock.)
    Response reply{ text, juce::ValueTree ("response"), now(), url, false };
    JsonToJuceReader().parse (text, reply.response);
    return reply;
}

void ApiTransport::recordReply (const juce::URL& url, const juce::String& text, bool isDownload, juce::int64 owner)
{
    if (isShuttingDown)
        return;

    Response reply{ text, juce::ValueTree ("response"), 0, url, isDownload };
    reply.owner = owner;

    // Converted here, on the recording thread, never later on the message thread.
    if (!isDownload)
    {
        JsonToJuceReader reader;
        if (reader.parse (text, reply.response))
            reply.json = reader.getParsed();
    }
    reply.receivedMs = now();

    const auto address = url.toString (false);
    const juce::ScopedLock sl (replies.getLock());

    for (int i = replies.size(); --i >= 0;)
        if (replies.getReference (i).owner == owner && replies.getReference (i).url.toString (false) == address)
            replies.remove (i);

    // Numbered under the reply lock, so the store holds its replies in the order of their numbers:
    // owners route only replies above the last number they routed, and a reply numbered earlier but
    // stored after a later one would be passed over for good.
    reply.id = ++lastReplyId;
    replies.add (reply);
}

juce::Array<ApiTransport::Response> ApiTransport::getReplies()
{
    if (replies.size() > pruneAboveReplies)
        removeOldReplies();

    juce::Array<Response> copy;
    copy.addArray (replies);
    return copy;
}

ApiTransport::Response ApiTransport::findReply (const juce::URL& url) const
{
    const auto address = url.toString (false);
    const juce::ScopedLock sl (replies.getLock());

    for (int i = replies.size(); --i >= 0;)
        if (replies.getReference (i).url.toString (false) == address)
            return replies.getReference (i);

    return {};
}

ApiTransport::Response ApiTransport::getLatestReply() const
{
    const juce::ScopedLock sl (replies.getLock());

    if (replies.isEmpty())
        return {};

    return replies.getReference (replies.size() - 1);
}

void ApiTransport::removeReply (const Response& reply)
{
    const auto key = reply.url.toString (true);
    const juce::ScopedLock sl (replies.getLock());

    for (int i = replies.size(); --i >= 0;)
        if (replies.getReference (i).owner == reply.owner &&
            replies.getReference (i).url.toString (true).equalsIgnoreCase (key))
            replies.remove (i);
}

void ApiTransport::removeOldReplies()
{
    const auto nowMs = now();
    const juce::ScopedLock sl (replies.getLock());

    // Unsigned difference, so the counter's wrap-around after 49.7 days does not keep replies forever.
    for (int i = replies.size(); --i >= 0;)
        if ((juce::uint32) (nowMs - replies.getReference (i).receivedMs) > replyLifetimeMs)
            replies.remove (i);
}

void ApiTransport::clearRequests()
{
    replies.clear();
    const juce::ScopedLock sl (queueLock);
    queue.removeIf ([] (const ApiRequest& request) { return request.job == nullptr; });
}

void ApiTransport::clearRequestsOf (juce::int64 owner)
{
    const auto asker = askerOf (owner);
    {
        const juce::ScopedLock sl (replies.getLock());
        for (int i = replies.size(); --i >= 0;)
            if (askerOf (replies.getReference (i).owner) == asker)
                replies.remove (i);
    }
    const juce::ScopedLock sl (queueLock);
    queue.removeIf ([asker] (const ApiRequest& request)
                    { return request.job == nullptr && askerOf (request.owner) == asker; });
}

void ApiTransport::runOnRequestThread (const juce::URL& url, std::function<void()> job)
{
    if (isShuttingDown || job == nullptr)
        return;

    {
        const juce::ScopedLock sl (queueLock);
        queue.add ({ url, longRequest, {}, {}, 0, std::move (job) });
    }

    if (isThreadRunning())
        startTimer (tickIntervalMs);
    else
        startThread();
}

void ApiTransport::serviceQueue()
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

bool ApiTransport::isBusy() const
{
    if (isPerforming || isThreadRunning())
        return true;

    const juce::ScopedLock sl (queueLock);
    return !queue.isEmpty();
}

void ApiTransport::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();
    serviceQueue();
}

void ApiTransport::run()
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

    if (request.job != nullptr)
    {
        request.job();
        isPerforming = false;
        return;
    }

    // An interrupt cuts a short request where it stands; long requests and crash uploads go on.
    const auto isShort = request.kind == shortRequest;
    const auto exchange = post (
        request.url, connectionTimeoutFor (request.kind), request.upload,
        [this, isShort]
        { return threadShouldExit() || isShuttingDown.load() || (isShort && shouldAbandonCurrent.load()); },
        maxReplyBytes.load());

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
    if (wasStopped || (isShort && shouldAbandonCurrent))
    {
        isPerforming = false;
        return;
    }

    recordReply (request.url, exchange.text, false, request.owner);
    isPerforming = false;
    sendChangeMessage();
}

//==================================================================================================
// Downloads

juce::Result ApiTransport::downloadToFile (const juce::URL& link, const juce::File& target)
{
    const juce::ScopedLock sl (downloadLock);

    if (isDownloading (target.getFullPathName()))
        return juce::Result::ok();

    if (const auto refusal = refusalOf (link, target); refusal.failed())
        return refusal;

    target.getParentDirectory().createDirectory();

    return startDownload (link, target);
}

juce::Result ApiTransport::startDownload (const juce::URL& link, juce::File target)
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

    ServiceDownloadTask::StallLimit stall;
    if (downloadStallMs > 0)
        stall = { downloadStallMs, downloadStallMinBytes };
    // A preset larger than the preset reader reads is refused by its announced size before a byte of
    // it is written (or once its bytes pass that size).
    const auto maxBytes = isPreset ? ServiceDownloadTask::maxPresetBytes : ServiceDownloadTask::defaultMaxBytes;
    auto task = std::make_unique<ServiceDownloadTask> (link, written, *this, downloadTimeoutMs, maxBytes, stall);

    if (freeSlot >= 0)
        downloadTasks.set (freeSlot, task.release(), true);
    else
        downloadTasks.add (task.release());

    return juce::Result::ok();
}

bool ApiTransport::isDownloading (const juce::String& path) const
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

void ApiTransport::finished (juce::URL::DownloadTask* task, bool success)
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

void ApiTransport::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // Servers that announce no size count as complete from the first callback.
    downloadProgress = totalLength <= 0 ? 100 : (int) ((double) bytesDownloaded * 100.0 / (double) totalLength);
}

juce::Result ApiTransport::downloadToCache (const juce::URL& link)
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

juce::Result ApiTransport::interruptAndDownload (const juce::String& link)
{
    // Only the short request in progress is given up: its transfer ends within one poll and records
    // nothing. Other replies and the announcement of this download are still recorded.
    shouldAbandonCurrent = true;
    return downloadToCache (juce::URL (link));
}

juce::URL ApiTransport::linkFromReply (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    if (text.contains ("://"))
        return juce::URL (text);

    auto relative = text;

    while (relative.startsWithChar ('/'))
        relative = relative.substring (1);

    return makeRequestUrl (relative);
}

juce::ValueTree ApiTransport::accountTree() const
{
    const juce::ScopedLock sl (userDataLock);
    return userData;
}

int ApiTransport::accountId() const
{
    const auto account = accountTree();
    return account.isValid() && account.hasProperty ("id") ? (int) account["id"] : -1;
}

bool ApiTransport::hasAccountEmail() const
{
    const auto account = accountTree();
    return account.isValid() && account.hasProperty ("email");
}

juce::String ApiTransport::postNow (const juce::URL& url, int timeoutMs, const ServiceUpload& upload)
{
    // The transfer asks the same questions while it runs: a cut made after this request started, the
    // client closing, or the owner's own stop.
    const auto cutsAtStart = synchronousCuts.load();
    const auto shouldStop = [this, cutsAtStart]
    {
        if (isShuttingDown || synchronousCuts.load() != cutsAtStart)
            return true;

        const juce::ScopedLock sl (abortCheckLock);
        return synchronousAbortCheck != nullptr && synchronousAbortCheck();
    };

    if (shouldStop())
        return {};

    return post (url, timeoutMs, upload, shouldStop, maxReplyBytes.load()).text;
}

void ApiTransport::setMaxReplyBytes (size_t maxBytes)
{
    maxReplyBytes = juce::jmin (maxBytes, JsonToJuceReader::maxTextBytes);
}

void ApiTransport::setDownloadStallLimit (int ms, juce::int64 minBytes)
{
    const juce::ScopedLock sl (downloadLock);
    downloadStallMs = ms;
    downloadStallMinBytes = minBytes;
}

void ApiTransport::setSynchronousAbortCheck (std::function<bool()> shouldAbort)
{
    const juce::ScopedLock sl (abortCheckLock);
    synchronousAbortCheck = std::move (shouldAbort);
}

void ApiTransport::cancelSynchronousRequests()
{
    ++synchronousCuts;
}

int ApiTransport::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (queueLock);
    return queue.size() + (isPerforming ? 1 : 0);
}

int ApiTransport::getNumUnfinishedDownloads() const
{
    const juce::ScopedLock sl (downloadLock);
    int count = 0;

    for (auto* task : downloadTasks)
        if (task != nullptr && !task->hasEnded())
            ++count;

    return count;
}

//--------------------------------------------------------------------------------------------------
// Session

bool ApiTransport::hasSessionToken()
{
    return sessionToken().isNotEmpty();
}

juce::String ApiTransport::authorisationHeaderFor (const juce::URL& address)
{
    const auto token = sessionToken();

    if (token.isEmpty() || !address.toString (false).startsWith (getBaseAddress()))
        return {};

    return "Authorization: Bearer " + token;
}

void ApiTransport::clearSessionToken()
{
    auto& s = session();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.token = {};
}

void ApiTransport::storeSessionToken (const juce::String& token)
{
    if (!isAcceptableToken (token))
        return;

    auto& s = session();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.token = token;
}

juce::String ApiTransport::postOnce (const juce::URL& url, int timeoutMs)
{
    return post (url, timeoutMs).text;
}

void ApiTransport::queueCrashUpload (const juce::URL& request, const ServiceUpload& crashLog)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.add ({ request, crashReport, crashLog, crashLog.file, 0, {} });
    }

    if (isThreadRunning())
        startTimer (tickIntervalMs);
    else
        startThread();
}
