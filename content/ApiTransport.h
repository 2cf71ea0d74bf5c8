#pragma once

#include "content/ServiceExchange.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class ServiceDownloadTask;

// A queued request of the content-service client.
struct ApiRequest
{
    juce::URL url;                 // address and form fields in their order
    int kind = 1;                  // ApiTransport::shortRequest, longRequest or crashReport
    ServiceUpload upload;          // the attached file, if any
    juce::File deleteAfterSuccess; // removed once the service accepted the request (crash log)
    juce::int64 owner = 0;         // who asked (see ApiTransport::addRequest); 0 = anyone
    std::function<void()> job;     // work run on the request thread instead of a POST (see runOnRequestThread)
};

// The request transport of the content-service client (API_Adaptor adds the service's endpoints
// and reports on top of it); every owner that talks to the service has its own client.
//
// Requests are form-field POSTs to the service's base address plus a path. Queued requests run one
// at a time, in order, on the client's thread "API connection"; each reply is converted from JSON
// into a "response" tree, kept for a few seconds (at most one per address) and announced with a
// change message, which owners answer on the message thread by taking and removing their replies.
// The transport also downloads files (to a temporary name that takes its final name only when
// complete and the service answered with a success status) and keeps the session token.
//
// Nothing here logs or shows a request's fields, the account's e-mail or password, or a full
// request address with its fields.
class ApiTransport : public juce::ChangeBroadcaster,
                     private juce::Thread,
                     private juce::Timer,
                     public juce::URL::DownloadTaskListener
{
public:
    // Request kinds and their time-outs; each bounds the whole exchange, from connecting to the last
    // byte of the reply, and a reply larger than the JSON reader accepts is dropped while it is read.
    static constexpr int shortRequest = 1;
    static constexpr int longRequest = 4;
    static constexpr int crashReport = 5;
    static constexpr int shortTimeoutMs = 3000;
    static constexpr int longTimeoutMs = 150000;
    static constexpr int crashReportTimeoutMs = 4000;
    static constexpr int synchronousTimeoutMs = 5000;
    static constexpr int downloadTimeoutMs = 30000;

    static constexpr int tickIntervalMs = 100;
    static constexpr juce::uint32 replyLifetimeMs = 5000;
    static constexpr int pruneAboveReplies = 9;
    static constexpr int maxDownloadTasks = 32;

    // A finished request, or an announced download.
    struct Response
    {
        juce::String text;                      // the body; for a download the local file's full path
        juce::ValueTree response{ "response" }; // the body converted from JSON; empty otherwise
        juce::uint32 receivedMs = 0;            // millisecond counter when recorded
        juce::URL url;                          // the request with its fields; for a download the file
        bool isDownload = false;                // an announced finished download, not a service reply
        int id = 0;                             // the client's count of recorded replies; 0 = none
        juce::var json;                         // the body as parsed JSON; void otherwise
        juce::int64 owner = 0;                  // the owner of the request answered; 0 = anyone
    };

    // Message thread (or any thread for a temporary client).
    ApiTransport();

    // Shuts the client down (see shutDown). Message thread.
    ~ApiTransport() override;

    // The service's base address (ends with "/") and a request address below it. Any thread.
    static juce::String getBaseAddress();
    static juce::URL makeRequestUrl (const juce::String& path);

    // The account tree whose "email" the reports read. Message thread.
    void setUserData (juce::ValueTree accountTree);

    // The account tree's "id", -1 without one. Message thread: the window changes the tree there, so
    // work that runs on the request thread takes the id read here before it starts.
    int accountId() const;

    //------------------------------------------------------------------------------------------------
    // Requests

    // Queues a request unless an identical one (address and fields, letter case counting; not the
    // attached file) of the same owner still waits. Any thread.
    //
    // Owners. Several views may share one client and send the same requests: a view that gives its
    // requests an owner gets replies that carry it back, so it takes only its own. An owner holds the
    // asker's number in its upper 32 bits and the asker's own count (say, of its searches) in the
    // lower ones; 0 stands for anyone.
    void addRequest (const juce::URL& url, int kind, const ServiceUpload& upload = {}, juce::int64 owner = 0);

    // The asker part of an owner. Pure; any thread.
    static juce::int64 askerOf (juce::int64 owner) noexcept { return owner >> 32; }

    // Queues work for the request thread, where it runs in turn with the requests (a synchronous
    // exchange that must not hold up the message thread). A cleared queue keeps it: work the user
    // asked for (a purchase) is never dropped by a new search. Work still waiting when the client
    // shuts down is not run. Any thread.
    void runOnRequestThread (const juce::URL& url, std::function<void()> job);

    // Synchronous: performs the request on the caller's thread, records and announces its reply and
    // returns that reply. Otherwise queues it as a short request and returns an empty reply at once.
    // Any thread.
    Response sendRequest (const juce::URL& url, bool synchronous, const ServiceUpload& upload = {});

    // Converts and stores a reply, replacing any stored reply of the same owner to the same address.
    // Any thread.
    void recordReply (const juce::URL& url, const juce::String& text, bool isDownload = false, juce::int64 owner = 0);

    // A copy of the stored replies, oldest first; prunes expired ones first when more than 9 are stored.
    // Any thread.
    juce::Array<Response> getReplies();

    // The newest reply whose address without fields equals the URL's (letter case counting). Any thread.
    Response findReply (const juce::URL& url) const;

    // A copy of the newest stored reply, taken under the reply lock; an empty reply when none is stored.
    // Any thread.
    Response getLatestReply() const;

    // Removes every stored reply of the reply's owner whose URL with fields equals the reply's,
    // ignoring letter case. Any thread.
    void removeReply (const Response& reply);

    // Removes replies recorded more than 5000 ms ago. Any thread.
    void removeOldReplies();

    // Empties the reply store and the queue (except queued work); a request in progress and downloads
    // go on. Any thread.
    void clearRequests();
    // The same for one asker only: its queued requests and stored replies, whatever their count.
    // Any thread.
    void clearRequestsOf (juce::int64 owner);

    // Starts the request thread when requests wait, then prunes old replies. Message thread.
    virtual void serviceQueue();

    // True while requests wait or one is being performed. Any thread.
    bool isBusy() const;

    // Requests waiting in the queue plus the one being performed. Any thread.
    int getNumQueuedRequests() const;

    // The owner's stop test for synchronous requests: one that would start while it returns true is
    // not sent (an empty reply). Set before any thread sends through this client. Any thread.
    void setSynchronousAbortCheck (std::function<bool()> shouldAbort);

    // Cuts the synchronous requests in progress on every thread; each sees it within one poll of its
    // transfer and returns an empty reply. Together with the abort check (which they poll as well),
    // a worker can be stopped within a short wait. Any thread.
    void cancelSynchronousRequests();

    //------------------------------------------------------------------------------------------------
    // Downloads

    // Starts a download of the link into the target unless one into that file is under way; creates
    // the target's folder. The target must lie inside the user content root and the link must be an
    // https address (or http to a loopback host). Any thread.
    juce::Result downloadToFile (const juce::URL& link, const juce::File& target);

    // Applies the naming rules (blanks for "_", temporary name, presets replaced, other files kept)
    // and starts the transfer. Any thread.
    juce::Result startDownload (const juce::URL& link, juce::File target);

    // True when an unfinished download writes the file (temporary or final name, letter case ignored),
    // or, for empty text, when any download is unfinished. Any thread.
    bool isDownloading (const juce::String& path) const;

    // Percentage of the most recently reported download, 0 when none is under way. Any thread.
    int getDownloadProgress() const { return downloadProgress.load(); }

    // Downloads started and not yet ended. Any thread.
    int getNumUnfinishedDownloads() const;

    // Fetches a link into its local mirror file (see urlToLocalFile); nothing for an empty link.
    // Any thread.
    juce::Result downloadToCache (const juce::URL& link);

    // A link as replies give it: absolute as it is, or relative to the service's base address; empty
    // text gives an empty URL. Pure; any thread.
    static juce::URL linkFromReply (const juce::String& text);

    // Cuts the short request in progress where it stands (its transfer ends within one poll and
    // records no reply; long requests and crash uploads go on), then downloads the link. Any thread.
    juce::Result interruptAndDownload (const juce::String& link);

    //------------------------------------------------------------------------------------------------
    // Session

    // Whether a login of this process handed out a session token, and forgetting it (logging out).
    // Any thread.
    static bool hasSessionToken();
    static void clearSessionToken();

    // The header that carries the session token, for requests and downloads addressed to the
    // service itself; empty text for any other address or without a session. Any thread.
    static juce::String authorisationHeaderFor (const juce::URL& address);

    //------------------------------------------------------------------------------------------------
    // For tests: replaces the millisecond counter used to stamp and expire replies.
    void setMillisecondClock (std::function<juce::uint32()> clock);
    // Lowers the reply cap of this client's requests below what the JSON reader accepts (tests, and
    // owners that expect small replies). Any thread.
    void setMaxReplyBytes (size_t maxBytes);
    // For tests: the stall limit of the downloads this client starts from now on (a download that
    // brings fewer than minBytes in any stretch of ms is given up; see ServiceDownloadTask).
    void setDownloadStallLimit (int ms, juce::int64 minBytes);

protected:
    // Stops the tick, cuts the request in progress and every unfinished download, and waits for
    // their threads; from then on nothing is queued, started or recorded. Idempotent. The destructor
    // of every class in the chain that its threads call into (through run, finished, progress or
    // serviceQueue) calls it first, so that no thread still runs while a part of the object is
    // already gone. Message thread.
    void shutDown();

    // The account values that requests read, on the thread that builds the request.
    juce::String userEmail() const;
    bool hasAccountEmail() const;
    juce::ValueTree accountTree() const;

    // A synchronous POST on the caller's thread; the reply text, empty on failure or when cut.
    juce::String postNow (const juce::URL& url, int timeoutMs, const ServiceUpload& upload = {});
    // A POST on the caller's thread that no client can cut; the reply text, empty on failure.
    static juce::String postOnce (const juce::URL& url, int timeoutMs);
    // Keeps a login reply's token when it is made of plain token characters. Any thread.
    static void storeSessionToken (const juce::String& token);
    // Queues the crash upload; the uploaded log is deleted once the service accepted it. Message thread.
    void queueCrashUpload (const juce::URL& request, const ServiceUpload& crashLog);
    // True once destruction began: nothing is recorded any more. Any thread.
    bool isClosing() const noexcept { return isShuttingDown.load(); }

private:
    void run() override;
    void timerCallback() override;
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    juce::uint32 now() const;

    juce::CriticalSection queueLock;
    juce::Array<ApiRequest> queue;
    std::atomic<bool> isPerforming{ false };

    juce::Array<Response, juce::CriticalSection> replies;
    std::function<juce::uint32()> millisecondClock;

    juce::CriticalSection abortCheckLock;
    std::function<bool()> synchronousAbortCheck; // guarded by abortCheckLock
    std::atomic<int> synchronousCuts{ 0 };       // raised by each cancelSynchronousRequests
    std::atomic<bool> isShuttingDown{ false };
    std::atomic<int> lastReplyId{ 0 };
    std::atomic<bool> shouldAbandonCurrent{ false };
    std::atomic<size_t> maxReplyBytes{ 64u * 1024u * 1024u }; // JsonToJuceReader::maxTextBytes
    int downloadStallMs = 0;                                  // 0: ServiceDownloadTask's own; downloadLock
    juce::int64 downloadStallMinBytes = 0;                    // downloadLock

    juce::CriticalSection downloadLock;
    juce::OwnedArray<ServiceDownloadTask> downloadTasks;
    std::atomic<int> downloadProgress{ 0 };

    juce::CriticalSection userDataLock;
    juce::ValueTree userData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApiTransport)
};
