#pragma once

#include "content/ApiSearchQuery.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

class ServiceDownloadTask;

// A queued request of the content-service client.
struct ApiRequest
{
    juce::URL url;                 // address, form fields in their order, attached files
    int kind = 1;                  // API_Adaptor::shortRequest, longRequest or crashReport
    juce::File deleteAfterSuccess; // removed once the service accepted the request (crash log)
};

// The client of the content service; every owner that talks to the service has its own.
//
// Requests are form-field POSTs to the service's base address plus a path. Queued requests run one
// at a time, in order, on the client's thread "API connection"; each reply is converted from JSON
// into a "response" tree, kept for a few seconds (at most one per address) and announced with a
// change message, which owners answer on the message thread by taking and removing their replies.
// The client also downloads files (to a temporary name that takes its final name only when complete
// and the service answered with a success status) and sends the crash, usage and error reports.
//
// Nothing here logs or shows a request's fields, the account's e-mail or password, or a full
// request address with its fields.
class API_Adaptor : public juce::ChangeBroadcaster,
                    private juce::Thread,
                    private juce::Timer,
                    public juce::URL::DownloadTaskListener
{
public:
    // Request kinds and their connection time-outs.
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

    // Stands for a user who is not logged in in the crash report.
    static constexpr const char* anonymousEmail = "guest@content.quenmoor.example";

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
    };

    // Message thread (or any thread for a temporary client). A crash log left by an earlier run is
    // reported once per process.
    API_Adaptor();

    // Stops the tick, cancels the request in progress and every unfinished download, and waits for
    // their threads. Message thread.
    ~API_Adaptor() override;

    // The service's base address (ends with "/") and a request address below it. Any thread.
    static juce::String getBaseAddress();
    static juce::URL makeRequestUrl (const juce::String& path);

    // The account tree whose "email" the reports read. Message thread.
    void setUserData (juce::ValueTree accountTree);

    //------------------------------------------------------------------------------------------------
    // Requests

    // Queues a request unless an identical one (address and fields, letter case counting) still waits.
    // Any thread.
    void addRequest (const juce::URL& url, int kind);

    // Synchronous: performs the request on the caller's thread, records and announces its reply and
    // returns that reply. Otherwise queues it as a short request and returns an empty reply at once.
    // Any thread.
    Response sendRequest (const juce::URL& url, bool synchronous);

    // Converts and stores a reply, replacing any stored reply to the same address. Any thread.
    void recordReply (const juce::URL& url, const juce::String& text, bool isDownload = false);

    // A copy of the stored replies, oldest first; prunes expired ones first when more than 9 are stored.
    // Any thread.
    juce::Array<Response> getReplies();

    // The newest reply whose address without fields equals the URL's (letter case counting). Any thread.
    Response findReply (const juce::URL& url) const;

    // A copy of the newest stored reply, taken under the reply lock; an empty reply when none is stored.
    // Any thread.
    Response getLatestReply() const;

    // Removes every stored reply whose URL with fields equals the reply's, ignoring letter case. Any thread.
    void removeReply (const Response& reply);

    // Removes replies recorded more than 5000 ms ago. Any thread.
    void removeOldReplies();

    // Empties the reply store and the queue; a request in progress and downloads go on. Any thread.
    void clearRequests();

    // Starts the request thread when requests wait, then prunes old replies. Message thread.
    virtual void serviceQueue();

    // True while requests wait or one is being performed. Any thread.
    bool isBusy() const;

    // Requests waiting in the queue plus the one being performed. Any thread.
    int getNumQueuedRequests() const;

    // The owner's stop test for synchronous requests: one that would start while it returns true is
    // not sent (an empty reply). Set before any thread sends through this client. Any thread.
    void setSynchronousAbortCheck (std::function<bool()> shouldAbort);

    // Cuts the synchronous requests in progress on every thread; they return empty replies at once.
    // Together with the abort check, a worker can be stopped within a short wait. Any thread.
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

    // Abandons the short request in progress (its reply is discarded), then downloads the link.
    // Any thread.
    juce::Result interruptAndDownload (const juce::String& link);

    //------------------------------------------------------------------------------------------------
    // Reports

    // Queues the usage-session notice, once per process. Any thread.
    void startSession (const juce::String& productName, float version);

    // Sends an error message to the service on the caller's thread and ignores the reply. Any thread.
    static void sendErrorEmail (const juce::String& subject, const juce::String& message);

    // Prepares the crash report once per process and posts its upload to the message thread. Any thread.
    static void reportCrash (API_Adaptor& client);

    // Queues the prepared crash upload if the client still exists; the crash log is deleted once the
    // service accepted it. Message thread.
    static void uploadCrashLog (juce::WeakReference<API_Adaptor> client, juce::URL request);

    // The crash log "crashLog" that the crash handler leaves directly in the user content root. Any thread.
    static juce::File crashLogFile();

    // The operating-system label the reports send: name plus " (64)" or " (32)". Any thread.
    static juce::String operatingSystemLabel();

    //------------------------------------------------------------------------------------------------
    // Store requests. Account values ("id", -1 when absent, and "email") are read from the account
    // tree when a request is built. Synchronous ones block the calling thread up to their time-out.

    static constexpr int purchaseTimeoutMs = 20000;
    static constexpr juce::int64 maxAudioUploadBytes = 200000000;
    static constexpr juce::int64 maxThumbnailUploadBytes = 20000000;

    // "presets/get_preset/" by id, or by preset and product name; "user_email" only for a logged-in
    // e-mail. Synchronous: the reply of this call; queued: an empty reply. Any thread.
    Response getPresetById (int presetId, bool synchronous);
    Response getPreset (const juce::String& productName, const juce::String& presetName, bool synchronous);

    // Queue "presets/get_pack/" by id, or by product and pack name. Any thread.
    void getPack (int packId);
    void getPackByName (const juce::String& productName, const juce::String& packName);

    // Downloads a preset into user presets / product / pack / display name + ".fx" (a product name's
    // "QM " prefix dropped). Names that would leave the presets folder are refused. Any thread.
    juce::Result downloadPreset (const juce::String& presetName, const juce::String& productName,
                                 const juce::String& packName);

    // Buys with store credit; true when bought (a preset already owned also counts). Shows the
    // outcome as a toast and takes the new "balance" into the account tree. Any thread (the toast and
    // the account change are made on the message thread).
    bool purchasePreset (int presetId);
    bool purchasePack (int packId);

    // "presets/upload_preset/": the preset's shareable properties, "asset_id", "user_email" and the
    // file. Any thread.
    Response uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile, bool synchronous);

    //------------------------------------------------------------------------------------------------
    // Searches. Each queues short requests; identical waiting requests are sent once.

    // Makes the query current and queues its searches; with clear, empties replies and queue first.
    // Any thread.
    void runSearch (const ApiSearchQuery& query, bool clear);

    // Moves the current query to its next page and searches again, if there is one. Any thread.
    void nextPage();

    // The four searches; each makes its query current first. Any thread.
    void searchAudio (const ApiSearchQuery& query);
    void getPresets (const ApiSearchQuery& query);
    void searchClipPacks (const ApiSearchQuery& query);
    void searchPresetPacks (const ApiSearchQuery& query);

    // The contents of one pack; the current query is moved onto the pack so that paging stays there.
    // Any thread.
    void listPackClips (int packId, int page);
    void listPackPresets (int packId);

    // A copy of the current query, and replacing it. Any thread.
    ApiSearchQuery getSearchQuery() const;
    void setSearchQuery (const ApiSearchQuery& query);

    // The name sent as "searchPlatform": the running application's, or "Parvane" in a plug-in. Any thread.
    static juce::String platformName();

    //------------------------------------------------------------------------------------------------
    // Account requests. The login replies' session token is kept in memory for the process and sent
    // with every request to the service; it never appears in the returned trees.

    // Synchronous; the reply as a tree "response" ("tree" for the Google login), empty on failure.
    // Any thread.
    juce::ValueTree registerUser (const juce::String& email, const juce::String& userName,
                                  const juce::String& password);
    juce::ValueTree login (const juce::String& email, const juce::String& password);
    juce::ValueTree googleLogin (const juce::String& code, const juce::String& redirectUri);

    // "registration/get_user_info/". Synchronous: a tree "userData"; queued: an invalid tree. An id of
    // 0 or less sends nothing. Any thread.
    juce::ValueTree getUserInfoById (int userId, bool synchronous);
    juce::ValueTree getUserInfoByEmail (const juce::String& email, bool synchronous);

    // Sends the account e-mail and the tree's non-empty properties; the reply is dropped. Any thread.
    void setUserInfo (const juce::ValueTree& profileValues);

    // Uploads the profile picture and shows the outcome as a toast. Any thread.
    void uploadProfileImage (const juce::File& imageFile);

    // Queues the query for the products' current versions. Any thread.
    void getAllCurrentVersions();

    // Whether a login of this process handed out a session token, and forgetting it (logging out).
    // Any thread.
    static bool hasSessionToken();
    static void clearSessionToken();

    // The header that carries the session token, for requests and downloads addressed to the
    // service itself; empty text for any other address or without a session. Any thread.
    static juce::String authorisationHeaderFor (const juce::URL& address);

    //------------------------------------------------------------------------------------------------
    // Clip store requests.

    // "clip/get_audio_info/" by id (nothing for ids of 0 or less). Synchronous: recorded, not
    // announced. Any thread.
    void getAudioInfo (int clipId, bool synchronous, bool owned);

    // By file name (filtered to letters, digits and "_:/=+- ."). Synchronous: recorded, announced, and
    // the reply's tree returned; queued or empty name: an invalid tree. Any thread.
    juce::ValueTree getAudioInfoByFilename (const juce::String& fileName, bool synchronous,
                                            const juce::String& packName);

    // Looks a clip up synchronously and downloads its link into the local mirror. Any thread.
    void getAudioInfoForFile (const juce::String& fileName, const juce::String& packName);
    void downloadClip (int clipId, const juce::String& packName, bool owned);

    // Queue "clip/get_pack_info/" by id or name. Any thread.
    void getPackInfo (int packId);
    void getPackInfoByName (const juce::String& packName);

    // Queues "clip/purchase/"; the reply is handled by the reply store's consumers. Any thread.
    void purchaseClip (int clipId);

    // Uploads audio (at most 200,000,000 bytes) for the logged-in account. Synchronous: the reply's
    // tree (recorded, not announced); otherwise an invalid tree. Any thread.
    juce::ValueTree uploadAudio (const juce::File& audioFile, const juce::String& packName, bool synchronous);

    // Uploads a clip's thumbnail (at most 20,000,000 bytes). Any thread.
    void setAudioThumbnail (int clipId, const juce::File& imageFile, bool synchronous);

    // The characters of a file name that the clip lookup sends. Pure; any thread.
    static juce::String filterFileName (const juce::String& fileName);

    // The product folder and field of a preset download: without a leading "QM ". Pure; any thread.
    static juce::String productNameForDownload (const juce::String& productName);

    //------------------------------------------------------------------------------------------------
    // For tests: replaces the millisecond counter used to stamp and expire replies, and clears the
    // once-per-process report flags.
    void setMillisecondClock (std::function<juce::uint32()> clock);
    static void resetReportFlagsForTesting();

private:
    void run() override;
    void timerCallback() override;
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    struct Exchange
    {
        juce::String text;
        int statusCode = 0;
        bool wasAbandoned = false;
    };

    // Performs one POST; with registerForCancel the stream can be cut from another thread.
    Exchange perform (const juce::URL& url, int connectionTimeoutMs, bool registerForCancel);
    juce::uint32 now() const;

    juce::CriticalSection queueLock;
    juce::Array<ApiRequest> queue;
    std::atomic<bool> isPerforming{ false };

    juce::Array<Response, juce::CriticalSection> replies;
    std::function<juce::uint32()> millisecondClock;

    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;
    juce::Array<juce::WebInputStream*> synchronousStreams; // guarded by streamLock
    std::function<bool()> synchronousAbortCheck;           // guarded by streamLock
    std::atomic<bool> isShuttingDown{ false };
    std::atomic<int> lastReplyId{ 0 };
    std::atomic<bool> shouldAbandonCurrent{ false };

    juce::CriticalSection downloadLock;
    juce::OwnedArray<ServiceDownloadTask> downloadTasks;
    std::atomic<int> downloadProgress{ 0 };

    juce::CriticalSection userDataLock;
    juce::ValueTree userData;
    juce::String userEmail() const;
    int accountId() const;
    bool hasAccountEmail() const;
    juce::ValueTree accountTree() const;

    // A synchronous POST on the caller's thread; the reply text, empty on failure.
    juce::String postNow (const juce::URL& url, int connectionTimeoutMs);
    bool purchase (const juce::URL& request, bool isAlreadyOwnedSuccess);
    juce::ValueTree accountRequest (const juce::URL& request, int connectionTimeoutMs, const juce::String& treeType);
    void downloadClipLink (const juce::URL& request, int connectionTimeoutMs, bool toMirror);
    void queueSearches (const ApiSearchQuery& query);
    juce::URL searchAudioRequest (const ApiSearchQuery& query) const;
    juce::URL presetListRequest (const ApiSearchQuery& query) const;
    juce::URL clipPackSearchRequest (const ApiSearchQuery& query) const;
    juce::URL presetPackSearchRequest (const ApiSearchQuery& query) const;

    mutable juce::CriticalSection searchLock;
    ApiSearchQuery currentSearch;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};

// One finished request of a content-service client, as the processor framework and the content
// views receive it.
using ApiReply = API_Adaptor::Response;
