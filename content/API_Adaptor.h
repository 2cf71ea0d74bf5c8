#pragma once

#include "content/ApiSearchQuery.h"
#include "content/ApiTransport.h"

// The client of the content service: the service's endpoints (store, searches, account, clips) and
// the crash, usage and error reports, over the request transport it derives from. Every owner that
// talks to the service has its own.
//
// Nothing here logs or shows a request's fields, the account's e-mail or password, or a full
// request address with its fields.
class API_Adaptor : public ApiTransport
{
public:
    // Stands for a user who is not logged in in the crash report.
    static constexpr const char* anonymousEmail = "guest@content.quenmoor.example";

    // Message thread (or any thread for a temporary client). A crash log left by an earlier run is
    // reported once per process.
    API_Adaptor();

    // Stops the request in progress and the downloads and waits for their threads before anything
    // of this client is destroyed, then detaches a crash upload still waiting for the message thread.
    // Message thread.
    ~API_Adaptor() override;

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

    // Buys with store credit for the account the account tree names; true when bought (a preset
    // already owned also counts). Shows the outcome as a toast and takes the new "balance" into the
    // account tree. Message thread, where the account is read (the toast and the account change are
    // made on the message thread).
    bool purchasePreset (int presetId);
    bool purchasePack (int packId);
    // The same purchases run on the client's request thread, so that the 20-second exchange never
    // holds up the message thread, for the account the tree names when they are asked for. onDone
    // gets the outcome on the message thread (a caller that may be gone by then guards itself, say
    // with a SafePointer). Message thread.
    void purchasePresetInBackground (int presetId, std::function<void (bool bought)> onDone);
    void purchasePackInBackground (int packId, std::function<void (bool bought)> onDone);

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

    // The same account requests run on the client's request thread (in turn with its queue), so that
    // their exchanges never hold up the message thread; each has the reply, toasts and error report
    // of its synchronous form. onDone gets the reply tree on the message thread (a caller that may be
    // gone by then guards itself). Work still waiting when the client shuts down is not run, and the
    // exchange in progress is cut. Any thread.
    void registerUserInBackground (const juce::String& email, const juce::String& userName,
                                   const juce::String& password, std::function<void (juce::ValueTree)> onDone);
    void loginInBackground (const juce::String& email, const juce::String& password,
                            std::function<void (juce::ValueTree)> onDone);
    void googleLoginInBackground (const juce::String& code, const juce::String& redirectUri,
                                  std::function<void (juce::ValueTree)> onDone);
    // Sends a copy of the values as they are now.
    void setUserInfoInBackground (const juce::ValueTree& profileValues);
    void uploadProfileImageInBackground (const juce::File& imageFile);

    // Queues the query for the products' current versions. Any thread.
    void getAllCurrentVersions();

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

    // Queues "clip/purchase/" for the account the tree names; the reply is handled by the reply
    // store's consumers. Message thread, where the account is read.
    void purchaseClip (int clipId);

    // Uploads audio (at most 200,000,000 bytes) for the account of that id (accountId, read on the
    // message thread); nothing for -1. Synchronous: the reply's tree (recorded, not announced);
    // otherwise an invalid tree. Any thread.
    juce::ValueTree uploadAudio (const juce::File& audioFile, const juce::String& packName, bool synchronous,
                                 int forAccountId);

    // Uploads a clip's thumbnail (at most 20,000,000 bytes). Any thread.
    void setAudioThumbnail (int clipId, const juce::File& imageFile, bool synchronous);

    // The characters of a file name that the clip lookup sends. Pure; any thread.
    static juce::String filterFileName (const juce::String& fileName);

    // The product folder and field of a preset download: without a leading "QM ". Pure; any thread.
    static juce::String productNameForDownload (const juce::String& productName);

    //------------------------------------------------------------------------------------------------
    // For tests: clears the once-per-process report flags.
    static void resetReportFlagsForTesting();

private:
    // The purchases for the account of that id, read on the message thread.
    bool purchasePresetFor (int userId, int presetId);
    bool purchasePackFor (int userId, int packId);
    bool purchase (const juce::URL& request, bool isAlreadyOwnedSuccess, int userId);
    void purchaseInBackground (const juce::URL& request, std::function<bool()> purchase,
                               std::function<void (bool)> onDone);
    juce::ValueTree accountRequest (const juce::URL& request, int connectionTimeoutMs, const juce::String& treeType);
    void accountRequestInBackground (const juce::String& path, std::function<juce::ValueTree()> request,
                                     std::function<void (juce::ValueTree)> onDone);
    void sendUserInfo (const juce::String& email, const juce::ValueTree& profileValues);
    void sendProfileImage (const juce::String& emailField, const juce::File& imageFile);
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
