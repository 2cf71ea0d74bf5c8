/*
 * Builds the client's store, search, account and clip requests and chooses how each one travels.
 * Parameters are gathered in a Fields object and become a URL in one step. The request is then
 * either queued with addRequest, which gives its caller no reply, or posted at once with postNow,
 * whose text is parsed here into a ValueTree. The InBackground methods run the blocking versions
 * on a request thread and post the outcome to the message thread. Paged searches share
 * currentSearch, which searchLock guards, and two process-wide flags keep the session and crash
 * reports to one each.
 */
#include "content/API_Adaptor.h"

#include "content/ConfinedPath.h"
#include "base/SharedFolders.h"
#include "content/DownloadLocations.h"
#include "content/JsonToJuceReader.h"
#include "base/DisplayName.h"
#include "base/ToastMessage.h"

namespace
{
// Each report is made at most once per process (per loaded module in a plug-in host).
std::atomic<bool> hasReportedCrash{ false };
std::atomic<bool> hasStartedSession{ false };
} // namespace

API_Adaptor::API_Adaptor()
{
    // A crash log found on disk at construction triggers the report. The upload itself is posted
    // to the message thread, so the constructor does not wait for the network.
    if (API_Adaptor::crashLogFile().existsAsFile())
        reportCrash (*this);
}

API_Adaptor::~API_Adaptor()
{
    // First, while the whole client still exists: a request or download thread still running would
    // otherwise call into it (through its virtual functions) while it is being taken apart.
    shutDown();

    // A crash upload posted to the message thread finds no client from here on and leaves the log
    // for the next run.
    masterReference.clear();
}

//==================================================================================================
// Reports

juce::File API_Adaptor::crashLogFile()
{
    return userRootFolder().getChildFile ("crashLog");
}

juce::String API_Adaptor::operatingSystemLabel()
{
    // The width is that of the operating system, not of this build: a 32-bit plug-in on a 64-bit
    // system still reports (64).
    return juce::SystemStats::getOperatingSystemName() +
           (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

void API_Adaptor::startSession (const juce::String& productName, float version)
{
    // exchange sets the flag and returns its old value in one atomic step, so of two clients
    // starting at once just one goes on. The flag is set before the request is queued, and later
    // calls do nothing whatever became of that request.
    if (hasStartedSession.exchange (true))
        return;

    auto region = juce::SystemStats::getUserRegion();
    auto language = juce::SystemStats::getDisplayLanguage();

    if (region.isEmpty())
        region = "US";

    if (language.isEmpty())
        language = "en";

    // A version of 1.5 is sent as "1.50". Region and language share one field, "US en" when
    // neither is known.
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
    // postOnce does not belong to one client, so this report does not end when a client closes.
    // sendProfileImage sends the same report through postNow for that reason.
    postOnce (
        makeRequestUrl ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message),
        synchronousTimeoutMs);
}

void API_Adaptor::reportCrash (API_Adaptor& client)
{
    // Claimed before anything is posted, so further clients built in this process while the log
    // still exists do not report it again.
    if (hasReportedCrash.exchange (true))
        return;

    auto email = client.userEmail();

    // The placeholder is the same anonymousEmail that the preset lookups treat as no account.
    if (email.isEmpty())
        email = anonymousEmail;

    const auto request = makeRequestUrl ("crashlogs/report_crash/")
                             .withParameter ("product_name", "API")
                             .withParameter ("version", "1")
                             .withParameter ("OS", operatingSystemLabel())
                             .withParameter ("user_email", email);

    // The client can be destroyed between this call and the moment the message thread runs the
    // lambda, so it is held weakly. The request is copied into the lambda and needs nothing from
    // the client.
    juce::WeakReference<API_Adaptor> weakClient (&client);
    juce::MessageManager::callAsync ([weakClient, request] { uploadCrashLog (weakClient, request); });
}

void API_Adaptor::uploadCrashLog (juce::WeakReference<API_Adaptor> client, juce::URL request)
{
    // A client destroyed before this ran leaves the log for the next run.
    auto* adaptor = client.get();
    // The file is looked up again instead of being handed over from reportCrash, because it may
    // have gone by the time the message thread gets here.
    const auto crashLog = API_Adaptor::crashLogFile();

    if (adaptor == nullptr || adaptor->isClosing() || !crashLog.existsAsFile())
        return;

    // Sent on the client's thread rather than here: the message thread may be a host's UI thread.
    adaptor->queueCrashUpload (request, { "crash_file", crashLog, "text/plain" });
}

// The flags outlive each client, so a test that expects a second report in the same process has to
// clear them first.
void API_Adaptor::resetReportFlagsForTesting()
{
    hasReportedCrash = false;
    hasStartedSession = false;
}

//==================================================================================================
// Store, search and account requests

namespace
{
// Request fields in the order they are added; built into the URL in one step (copy-assigning a
// juce::URL trips a null memcpy in JUCE 7's MemoryBlock, so URLs are never built up by assignment).
class Fields
{
public:
    // A name that is already present keeps its place and takes the new value, so no field is sent
    // twice. uploadPreset relies on this when it adds the account's e-mail after the preset's own
    // properties.
    Fields& add (const juce::String& name, const juce::String& value)
    {
        pairs.set (name, value);
        return *this;
    }

    // The value is an ordinary argument and is computed even when the condition is false, so the
    // expression passed in has to be valid in both cases.
    Fields& addIf (bool condition, const juce::String& name, const juce::String& value)
    {
        return condition ? add (name, value) : *this;
    }

    juce::URL toRequest (const juce::String& path) const
    {
        return API_Adaptor::makeRequestUrl (path).withParameters (pairs);
    }

private:
    // false makes the names case-sensitive; with JUCE's default, "OS" and "os" would be one field.
    juce::StringPairArray pairs{ false };
};

// Connection time-outs in milliseconds for the blocking postNow calls below. Queued requests take
// shortRequest or longRequest instead, and purchases use purchaseTimeoutMs.
constexpr int lookupTimeoutMs = 3000;
constexpr int registerTimeoutMs = 6000;
constexpr int loginTimeoutMs = 8000;
constexpr int userInfoByIdTimeoutMs = 5000;
constexpr int userInfoByEmailTimeoutMs = 6000;
constexpr int setUserInfoTimeoutMs = 3000;
constexpr int profileImageTimeoutMs = 10000;
constexpr int clipByIdTimeoutMs = 10000;
constexpr int clipByFileTimeoutMs = 20000;
constexpr int audioUploadTimeoutMs = 40000;
constexpr int thumbnailTimeoutMs = 20000;

// Toasts are windows: shown at once on the message thread, posted there from any other thread
// (never by taking the message-manager lock, which a thread being stopped from the message thread
// could wait on forever).
void toast (const juce::String& text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        showToastMessage (text);
    else
        juce::MessageManager::callAsync ([text] { showToastMessage (text); });
}

juce::ValueTree parsedTree (const juce::String& text, const juce::String& type)
{
    // Text that is not valid JSON leaves the tree empty (the reader changes nothing on failure).
    juce::ValueTree tree (type);
    JsonToJuceReader().parse (text, tree);
    return tree;
}

// The download link of a clip reply: "download_link" when present (even empty), else "preview_link".
// Replies may carry the clip at the top or inside one child object.
juce::String chooseClipLink (const juce::ValueTree& reply)
{
    // The child is tried just when the top level has neither link and there is exactly one child.
    // With two or more children nothing says which one is the clip, so the top level is kept and
    // the result is empty.
    auto source = reply;

    if (!reply.hasProperty ("download_link") && !reply.hasProperty ("preview_link") && reply.getNumChildren() == 1)
        source = reply.getChild (0);

    if (source.hasProperty ("download_link"))
        return source["download_link"].toString();

    // A missing property converts to an empty string, so a reply with neither link gives an empty
    // result rather than an error.
    return source["preview_link"].toString();
}

// The bare family name for the version lookup, where operatingSystemLabel also gives the system's
// release and bit width.
juce::String operatingSystemName()
{
#if JUCE_WINDOWS
    return "Windows";
#elif JUCE_MAC
    return "Mac";
#else
    return "Linux";
#endif
}
} // namespace

juce::String API_Adaptor::productNameForDownload (const juce::String& productName)
{
    // "QM Delay" becomes "Delay". The test is case-sensitive and includes the space, so "qm Delay"
    // and "QMDelay" stay as they are.
    return productName.startsWith ("QM ") ? productName.substring (3) : productName;
}

juce::String API_Adaptor::filterFileName (const juce::String& fileName)
{
    // Other characters are dropped, not replaced: "Kick#1 (dry).wav" becomes "Kick1 dry.wav".
    // Slashes and colons stay, so the result suits a lookup at the service but is not a plain
    // local file name.
    return fileName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .");
}

//--------------------------------------------------------------------------------------------------
// Presets

API_Adaptor::Response API_Adaptor::getPresetById (int presetId, bool synchronous)
{
    const auto email = userEmail();
    // anonymousEmail counts as no e-mail here, so the field is left out and the preset is asked
    // for without an account.
    const auto request = Fields()
                             .add ("preset_id", juce::String (presetId))
                             .addIf (email.isNotEmpty() && email != anonymousEmail, "user_email", email)
                             .toRequest ("presets/get_preset/");
    return sendRequest (request, synchronous);
}

API_Adaptor::Response API_Adaptor::getPreset (const juce::String& productName, const juce::String& presetName,
                                              bool synchronous)
{
    const auto email = userEmail();
    const auto request = Fields()
                             .add ("preset_name", presetName)
                             .add ("product_name", productName)
                             .addIf (email.isNotEmpty() && email != anonymousEmail, "user_email", email)
                             .toRequest ("presets/get_preset/");
    return sendRequest (request, synchronous);
}

void API_Adaptor::getPack (int packId)
{
    addRequest (Fields().add ("id", juce::String (packId)).toRequest ("presets/get_pack/"), shortRequest);
}

void API_Adaptor::getPackByName (const juce::String& productName, const juce::String& packName)
{
    addRequest (Fields().add ("product_name", productName).add ("pack_name", packName).toRequest ("presets/get_pack/"),
                shortRequest);
}

juce::Result API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName,
                                          const juce::String& packName)
{
    // The cleaned names serve both the local path and the request. With display name "Pad",
    // product "QM Synth" and pack "One", the target is Synth/One/Pad.fx below the presets folder.
    const auto displayName = makeDisplayName (presetName);
    const auto product = productNameForDownload (productName);

    // Every name comes from the store or the user: each must be a plain name, so nothing lands
    // outside the presets folder.
    const auto target =
        ConfinedPath::resolve (userPresetsFolder(), juce::StringArray{ product, packName, displayName + ".fx" });

    if (!target.isValid())
    {
        juce::Logger::writeToLog ("Preset download refused: " + target.getError());
        return juce::Result::fail (target.getError());
    }

    // Built after the target has been accepted, so a refused name causes no network traffic.
    const auto link =
        Fields().add ("preset_name", displayName).add ("product_name", product).toRequest ("presets/download_preset/");
    return downloadToFile (link, target.getFile());
}

// Makes one blocking exchange and judges it by the reply's properties: "balance" means bought,
// "error_message" means refused, and anything else, including text that is not JSON, means failed.
// True tells the caller that the item is now owned, or was already owned where
// isAlreadyOwnedSuccess allows it.
bool API_Adaptor::purchase (const juce::URL& request, bool isAlreadyOwnedSuccess, int userId)
{
    const auto text = postNow (request, purchaseTimeoutMs);
    // Recorded before the outcome is judged, so refusals and unreadable replies reach the reply
    // store too.
    recordReply (request, text);

    const auto reply = parsedTree (text, "tree");

    if (reply.hasProperty ("balance"))
    {
        const auto balance = (float) reply["balance"];
        // A ValueTree is a handle to shared data, so the copy held by the lambda below changes the
        // account itself and remains usable if the client is gone by then. The write is posted
        // because the message thread owns the tree.
        auto account = accountTree();

        if (juce::MessageManager::existsAndIsCurrentThread())
            account.setProperty ("balance", balance, nullptr);
        else
            juce::MessageManager::callAsync ([account, balance]() mutable
                                             { account.setProperty ("balance", balance, nullptr); });

        toast ("Purchase Complete!");
        sendChangeMessage();
        return true;
    }

    if (reply.hasProperty ("error_message"))
    {
        const auto message = reply["error_message"].toString();

        // Presets pass true, so buying one again succeeds quietly, with no toast and no balance
        // change. Packs pass false and show the service's message as a refusal.
        if (isAlreadyOwnedSuccess && message == "Already Owned")
            return true;

        toast (message);
        return false;
    }

    toast ("Purchase Failed!");

    // No answer at all (a time-out or a dropped connection) leaves the outcome unknown: the service
    // may have charged the account. Its current state is asked for, and the reply store's consumers
    // take the balance and ownership over from the answer.
    if (text.trim().isEmpty())
        getUserInfoById (userId, false);

    return false;
}

bool API_Adaptor::purchasePreset (int presetId)
{
    // Reads the account on the calling thread and blocks until the service answers. Code on a
    // request thread has to call purchasePresetFor with an id taken beforehand.
    return purchasePresetFor (accountId(), presetId);
}

bool API_Adaptor::purchasePack (int packId)
{
    return purchasePackFor (accountId(), packId);
}

bool API_Adaptor::purchasePresetFor (int userId, int presetId)
{
    // -1 stands for no account. Stopping here keeps it from being sent as a user id.
    if (userId == -1)
    {
        toast ("Not Logged In!");
        return false;
    }

    return purchase (Fields()
                         .add ("user_id", juce::String (userId))
                         .add ("preset_id", juce::String (presetId))
                         .toRequest ("presets/purchase/"),
                     true, userId);
}

bool API_Adaptor::purchasePackFor (int userId, int packId)
{
    if (userId == -1)
    {
        toast ("Not Logged In!");
        return false;
    }

    return purchase (Fields()
                         .add ("user_id", juce::String (userId))
                         .add ("pack_id", juce::String (packId))
                         .toRequest ("presets/purchase_pack/"),
                     false, userId);
}

// The request given here carries just the path; the purchase closure builds the full one with its
// ids. onDone may be null. It is posted without any check that the client still exists, so it must
// itself guard whatever it captures.
void API_Adaptor::purchaseInBackground (const juce::URL& request, std::function<bool()> purchase,
                                        std::function<void (bool)> onDone)
{
    runOnRequestThread (request,
                        [purchase = std::move (purchase), onDone = std::move (onDone)]
                        {
                            const auto bought = purchase();
                            if (onDone != nullptr)
                                juce::MessageManager::callAsync ([onDone, bought] { onDone (bought); });
                        });
}

// The account is read here, on the caller's thread: the request thread never reads the account
// tree, which the message thread goes on changing.
void API_Adaptor::purchasePresetInBackground (int presetId, std::function<void (bool)> onDone)
{
    purchaseInBackground (
        makeRequestUrl ("presets/purchase/"),
        [this, presetId, userId = accountId()] { return purchasePresetFor (userId, presetId); }, std::move (onDone));
}

void API_Adaptor::purchasePackInBackground (int packId, std::function<void (bool)> onDone)
{
    purchaseInBackground (
        makeRequestUrl ("presets/purchase_pack/"),
        [this, packId, userId = accountId()] { return purchasePackFor (userId, packId); }, std::move (onDone));
}

API_Adaptor::Response API_Adaptor::uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile,
                                                 bool synchronous)
{
    // Local-only properties (ownership, the full state, where the file lies on this computer) are
    // not shared with the store.
    static const juce::StringArray localOnly{ "state", "owned", "path", "file", "directory" };
    // Properties with an empty value are skipped below, so an upload cannot blank a field: the
    // service simply does not receive it.
    Fields fields;

    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName (i).toString();
        const auto value = preset[preset.getPropertyName (i)].toString();

        if (name.isNotEmpty() && value.isNotEmpty() && !localOnly.contains (name))
            fields.add (name, value);
    }

    const auto asset = preset.getChildWithName ("asset");

    // An asset without an id, or with the id -1, is treated as none, and "asset_id" is then not
    // added from it.
    if (asset.isValid() && asset.hasProperty ("id") && (int) asset["id"] != -1)
        fields.add ("asset_id", juce::String ((int) asset["id"]));

    // Added last on purpose of order: a "user_email" property in the preset itself is replaced by
    // the account's address, because Fields keeps one value per name.
    fields.add ("user_email", userEmail());

    return sendRequest (fields.toRequest ("presets/upload_preset/"), synchronous, { "preset_file", presetFile, "txt" });
}

//--------------------------------------------------------------------------------------------------
// Searches

juce::String API_Adaptor::platformName()
{
    // A plug-in has no JUCE application object, so getInstance returns null there and the fixed
    // name below is used.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return "Parvane";
}

ApiSearchQuery API_Adaptor::getSearchQuery() const
{
    // The returned copy is made before the lock is released, so the caller gets one consistent
    // query. Changing that copy has no effect until it is passed to setSearchQuery.
    const juce::ScopedLock sl (searchLock);
    return currentSearch;
}

void API_Adaptor::setSearchQuery (const ApiSearchQuery& query)
{
    const juce::ScopedLock sl (searchLock);
    currentSearch = query;
}

juce::URL API_Adaptor::searchAudioRequest (const ApiSearchQuery& q) const
{
    const auto email = userEmail();
    // An id wins over a name for both pack and artist, and the page is sent once the number of
    // pages is known to be above zero. Tempo limits below 80 and 85 count as not set: a range of
    // 60 to 120 sends bpm_high alone.
    return Fields()
        .add ("search", q.search)
        .addIf (q.packId != -1, "pack_id", juce::String (q.packId))
        .addIf (q.packId == -1 && q.packName.isNotEmpty(), "pack_name", q.packName)
        .addIf (q.pages > 0, "page", juce::String (q.page))
        .addIf (q.bpmLow >= 80.0f, "bpm_low", juce::String (q.bpmLow))
        .addIf (q.bpmHigh >= 85.0f, "bpm_high", juce::String (q.bpmHigh))
        .addIf (q.artistId != -1, "artist", juce::String (q.artistId))
        .addIf (q.artistId == -1 && q.artistName.isNotEmpty(), "artist", q.artistName)
        .addIf (q.type.isNotEmpty(), "type", q.type)
        .addIf (q.genre.isNotEmpty(), "genre", q.genre)
        .addIf (email.isNotEmpty(), "email", email)
        .toRequest ("audioclip/search_audio/");
}

juce::URL API_Adaptor::presetListRequest (const ApiSearchQuery& q) const
{
    return Fields()
        .add ("product_name", q.productName)
        .add ("user_email", userEmail())
        .add ("page", juce::String (q.page))
        .addIf (q.packId != -1, "pack_id", juce::String (q.packId))
        .addIf (q.search.isNotEmpty(), "search", q.search)
        .addIf (q.ownedOnly, "owned_only", "1")
        .toRequest ("presets/get_presets/");
}

juce::URL API_Adaptor::clipPackSearchRequest (const ApiSearchQuery& q) const
{
    const auto email = userEmail();
    // Here a tempo limit of 0 means not set, so a lower limit of 60 is sent, while
    // searchAudioRequest leaves the same value out.
    return Fields()
        .add ("search", q.search)
        .add ("searchPlatform", platformName())
        .addIf (q.pages > 0, "page", juce::String (q.page))
        .addIf (q.bpmLow != 0.0f, "bpm_low", juce::String (q.bpmLow))
        .addIf (q.bpmHigh != 0.0f, "bpm_high", juce::String (q.bpmHigh))
        .addIf (q.artistId != -1, "artist", juce::String (q.artistId))
        .addIf (q.artistId == -1 && q.artistName.isNotEmpty(), "artist", q.artistName)
        .addIf (q.type.isNotEmpty(), "type", q.type)
        .addIf (q.genre.isNotEmpty(), "genre", q.genre)
        .addIf (email.isNotEmpty(), "email", email)
        .toRequest ("clip/search_packs/");
}

juce::URL API_Adaptor::presetPackSearchRequest (const ApiSearchQuery& q) const
{
    const auto email = userEmail();
    return Fields()
        .add ("search", q.search)
        .add ("product_name", q.productName)
        .add ("page", juce::String (q.page))
        .addIf (email.isNotEmpty(), "email", email)
        .toRequest ("presets/search_packs/");
}

void API_Adaptor::searchAudio (const ApiSearchQuery& query)
{
    // Stored before the request is queued, so that nextPage continues from this query. The owner
    // goes with the request, which lets runSearch withdraw one view's searches and leave the
    // others.
    setSearchQuery (query);
    addRequest (searchAudioRequest (query), shortRequest, {}, query.owner);
}

void API_Adaptor::getPresets (const ApiSearchQuery& query)
{
    setSearchQuery (query);
    addRequest (presetListRequest (query), shortRequest, {}, query.owner);
}

void API_Adaptor::searchClipPacks (const ApiSearchQuery& query)
{
    setSearchQuery (query);
    addRequest (clipPackSearchRequest (query), shortRequest, {}, query.owner);
}

void API_Adaptor::searchPresetPacks (const ApiSearchQuery& query)
{
    setSearchQuery (query);
    addRequest (presetPackSearchRequest (query), shortRequest, {}, query.owner);
}

void API_Adaptor::queueSearches (const ApiSearchQuery& query)
{
    // The combined types queue two separate requests for the same query. A type not listed here
    // queues nothing.
    switch (query.searchType)
    {
        case ApiSearchQuery::clipsAndClipPacks:
            searchAudio (query);
            searchClipPacks (query);
            break;
        case ApiSearchQuery::clipPacks:
            searchClipPacks (query);
            break;
        case ApiSearchQuery::presetsAndPresetPacks:
            getPresets (query);
            searchPresetPacks (query);
            break;
        case ApiSearchQuery::presetPacks:
            searchPresetPacks (query);
            break;
        default:
            break;
    }
}

void API_Adaptor::runSearch (const ApiSearchQuery& query, bool clear)
{
    // Clearing has to come before queueSearches, or the new requests would be withdrawn along with
    // the old ones.
    if (clear)
    {
        // A view that owns its searches clears only its own: another view's searches go on.
        if (query.owner != 0)
            clearRequestsOf (query.owner);
        else
            clearRequests();
    }

    // The search methods store the query as well, but a search type that queues nothing would
    // otherwise leave the previous query in place.
    setSearchQuery (query);
    queueSearches (query);
}

void API_Adaptor::nextPage()
{
    // Filled under the lock and used after it, so the lock is not held while the requests are
    // built and queued.
    ApiSearchQuery query;
    {
        // Checked and moved in one step, so two threads asking at once cannot skip a page.
        const juce::ScopedLock sl (searchLock);

        // Page 2 of 3 moves on to 3, and the next call returns here without a request.
        if (currentSearch.page >= currentSearch.pages)
            return;

        ++currentSearch.page;
        query = currentSearch;
    }

    queueSearches (query);
}

void API_Adaptor::listPackClips (int packId, int page)
{
    // Taken out under the lock, since another thread may replace currentSearch as soon as it is
    // released. The stored query is edited in place instead of being replaced, so fields not set
    // below, such as the genre, keep their values from the last search.
    juce::int64 owner = 0;
    {
        const juce::ScopedLock sl (searchLock);
        currentSearch.packId = packId;
        currentSearch.page = 0;
        currentSearch.pages = 1;
        currentSearch.search = {};
        owner = currentSearch.owner;
        currentSearch.searchType = ApiSearchQuery::clipsAndClipPacks;
    }

    const auto email = userEmail();
    addRequest (Fields()
                    .add ("pack", juce::String (packId))
                    .add ("search", {})
                    .add ("searchPlatform", platformName())
                    .add ("page", juce::String (page))
                    .addIf (email.isNotEmpty(), "email", email)
                    .toRequest ("audioclip/search_audio/"),
                shortRequest, {}, owner);
}

void API_Adaptor::listPackPresets (int packId)
{
    juce::int64 owner = 0;
    {
        const juce::ScopedLock sl (searchLock);
        currentSearch.packId = packId;
        currentSearch.page = 0;
        currentSearch.pages = 1;
        currentSearch.search = {};
        owner = currentSearch.owner;
        currentSearch.searchType = ApiSearchQuery::presetsAndPresetPacks;
    }

    const auto email = userEmail();
    // Unlike listPackClips, this names the pack "pack_id" and the account "user_email", and asks
    // for page 1 each time.
    addRequest (Fields()
                    .add ("pack_id", juce::String (packId))
                    .add ("search", {})
                    .add ("page", "1")
                    .addIf (email.isNotEmpty(), "user_email", email)
                    .toRequest ("presets/get_presets/"),
                shortRequest, {}, owner);
}

//--------------------------------------------------------------------------------------------------
// Account

juce::ValueTree API_Adaptor::accountRequest (const juce::URL& request, int connectionTimeoutMs,
                                             const juce::String& treeType)
{
    // Blocks until the service answers. The text is not passed to recordReply as a purchase's is,
    // so the token does not enter the reply store from here. A failed exchange gives an empty tree
    // of the requested type, and the token handed on is then an empty string.
    auto reply = parsedTree (postNow (request, connectionTimeoutMs), treeType);

    // The token is taken out of the reply before anyone can merge it into the account tree (which
    // is saved to the "user" file); a password is never kept either.
    storeSessionToken (reply["token"].toString());

    // Removing a property that is absent does nothing, so error replies need no test. The null
    // undo manager means that no undo history keeps the removed values.
    reply.removeProperty ("token", nullptr);
    reply.removeProperty ("password", nullptr);
    return reply;
}

juce::ValueTree API_Adaptor::registerUser (const juce::String& email, const juce::String& userName,
                                           const juce::String& password)
{
    return accountRequest (Fields()
                               .add ("email", email)
                               .add ("password", password)
                               .add ("user_name", userName)
                               .toRequest ("customer/register/"),
                           registerTimeoutMs, "response");
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password)
{
    return accountRequest (Fields().add ("email", email).add ("password", password).toRequest ("customer/login/"),
                           loginTimeoutMs, "response");
}

juce::ValueTree API_Adaptor::googleLogin (const juce::String& code, const juce::String& redirectUri)
{
    // The tree's type is "tree" here, while login and registerUser return "response", so callers
    // should look at properties rather than at the type.
    return accountRequest (
        Fields().add ("code", code).add ("redirect_uri", redirectUri).toRequest ("customer/google_login/"),
        loginTimeoutMs, "tree");
}

juce::ValueTree API_Adaptor::getUserInfoById (int userId, bool synchronous)
{
    // Covers the -1 of a missing account as well as 0. The invalid tree returned here is also what
    // a queued request returns, so it does not by itself mean an error.
    if (userId <= 0)
        return {};

    const auto request = Fields().add ("user_id", juce::String (userId)).toRequest ("registration/get_user_info/");

    if (!synchronous)
    {
        addRequest (request, shortRequest);
        return {};
    }

    // A failed exchange gives a valid tree without properties, unlike the invalid tree returned
    // above. isValid alone therefore does not show that user data arrived.
    return parsedTree (postNow (request, userInfoByIdTimeoutMs), "userData");
}

juce::ValueTree API_Adaptor::getUserInfoByEmail (const juce::String& email, bool synchronous)
{
    const auto request = Fields().add ("user_email", email).toRequest ("registration/get_user_info/");

    if (!synchronous)
    {
        addRequest (request, shortRequest);
        return {};
    }

    return parsedTree (postNow (request, userInfoByEmailTimeoutMs), "userData");
}

void API_Adaptor::setUserInfo (const juce::ValueTree& profileValues)
{
    sendUserInfo (userEmail(), profileValues);
}

// Takes the e-mail as an argument so that it can run on a request thread without reading the
// account tree; setUserInfo reads it for callers that block.
void API_Adaptor::sendUserInfo (const juce::String& email, const juce::ValueTree& profileValues)
{
    Fields fields;
    fields.add ("user_email", email);

    for (int i = 0; i < profileValues.getNumProperties(); ++i)
    {
        const auto name = profileValues.getPropertyName (i);
        const auto value = profileValues[name].toString();

        // An empty value is left out, so a profile field cannot be cleared through this call.
        if (value.isNotEmpty())
            fields.add (name.toString(), value);
    }

    // The reply is dropped, so neither this method nor its callers learn whether the change was
    // accepted.
    postNow (fields.toRequest ("registration/set_user_info/"), setUserInfoTimeoutMs);
}

void API_Adaptor::uploadProfileImage (const juce::File& imageFile)
{
    // Without an account e-mail the field is sent as the literal text "none", not left out or
    // empty.
    sendProfileImage (hasAccountEmail() ? userEmail() : juce::String ("none"), imageFile);
}

// Blocks for the upload and reports the outcome through toasts, which post themselves to the
// message thread when this runs elsewhere. Failures are also reported to the service, and that
// takes a second blocking exchange.
void API_Adaptor::sendProfileImage (const juce::String& emailField, const juce::File& imageFile)
{
    const auto request = Fields().add ("user_email", emailField).toRequest ("registration/upload_profile_image/");

    const auto text = postNow (request, profileImageTimeoutMs, { "profile_image", imageFile, "image/jpeg" });
    juce::ValueTree reply ("response");

    // The error report is the one sendErrorEmail sends, made by this client so that it ends when the
    // client closes: on the request thread it would otherwise hold up the client's shutdown.
    const auto report = [this] (const juce::String& message)
    {
        postNow (
            makeRequestUrl ("send_error_email/").withParameter ("subject", "ERROR").withParameter ("message", message),
            synchronousTimeoutMs);
    };

    // An empty reply (no connection) counts as not valid JSON here.
    if (text.trim().isEmpty() || !JsonToJuceReader().parse (text, reply))
    {
        toast ("connection error");
        report ("connection error trying to upload the profile image");
        return;
    }

    // This address spells the property "errorMessage", where the purchases look for
    // "error_message". The two are not interchangeable: with the wrong one a refusal would be
    // shown as a successful update.
    if (reply.hasProperty ("errorMessage"))
    {
        const auto message = reply["errorMessage"].toString();
        toast (message);
        report ("connection error " + message);
        return;
    }

    toast ("Profile Updated");
}

// The path names the exchange for runOnRequestThread; the request closure builds its own URL, so
// fields such as a password are not part of the one passed here. onDone may be empty. Otherwise it
// is posted even if the client has gone by then, so it must guard its own captures.
void API_Adaptor::accountRequestInBackground (const juce::String& path, std::function<juce::ValueTree()> request,
                                              std::function<void (juce::ValueTree)> onDone)
{
    // As the purchases do: the exchange runs where the queue's requests run, and only its outcome
    // reaches the message thread.
    runOnRequestThread (makeRequestUrl (path),
                        [request = std::move (request), onDone = std::move (onDone)]
                        {
                            // The tree is shared, not copied, when it is captured below. This
                            // thread must not use it after the post, because the message thread
                            // may already be working on it.
                            const auto reply = request();
                            if (onDone != nullptr)
                                juce::MessageManager::callAsync ([onDone, reply] { onDone (reply); });
                        });
}

void API_Adaptor::registerUserInBackground (const juce::String& email, const juce::String& userName,
                                            const juce::String& password, std::function<void (juce::ValueTree)> onDone)
{
    // The strings are captured by value, since the caller's references may be gone before a
    // request thread runs the closure.
    accountRequestInBackground (
        "customer/register/", [this, email, userName, password] { return registerUser (email, userName, password); },
        std::move (onDone));
}

void API_Adaptor::loginInBackground (const juce::String& email, const juce::String& password,
                                     std::function<void (juce::ValueTree)> onDone)
{
    accountRequestInBackground (
        "customer/login/", [this, email, password] { return login (email, password); }, std::move (onDone));
}

void API_Adaptor::googleLoginInBackground (const juce::String& code, const juce::String& redirectUri,
                                           std::function<void (juce::ValueTree)> onDone)
{
    accountRequestInBackground (
        "customer/google_login/", [this, code, redirectUri] { return googleLogin (code, redirectUri); },
        std::move (onDone));
}

// The account's e-mail and the values are taken here, on the caller's thread: the request thread
// never reads the account tree or the caller's tree, which the message thread goes on changing.
void API_Adaptor::setUserInfoInBackground (const juce::ValueTree& profileValues)
{
    // createCopy is needed because copying a ValueTree merely shares its data, and the request
    // thread would then read the tree the caller goes on editing.
    accountRequestInBackground ("registration/set_user_info/",
                                [this, email = userEmail(), values = profileValues.createCopy()]
                                {
                                    sendUserInfo (email, values);
                                    // Returned just to fit the closure's type: onDone is empty, so
                                    // nothing receives it.
                                    return juce::ValueTree();
                                },
                                {});
}

void API_Adaptor::uploadProfileImageInBackground (const juce::File& imageFile)
{
    // The e-mail is read when the closure is created, on the caller's thread, for the same reason
    // as in setUserInfoInBackground. The user learns the outcome from the toasts of
    // sendProfileImage.
    accountRequestInBackground ("registration/upload_profile_image/",
                                [this, emailField = hasAccountEmail() ? userEmail() : juce::String ("none"), imageFile]
                                {
                                    sendProfileImage (emailField, imageFile);
                                    return juce::ValueTree();
                                },
                                {});
}

void API_Adaptor::getAllCurrentVersions()
{
    addRequest (Fields().add ("OS", operatingSystemName()).toRequest ("updates/get_all_current_versions/"),
                shortRequest);
}

//--------------------------------------------------------------------------------------------------
// Clips

void API_Adaptor::getAudioInfo (int clipId, bool synchronous, bool owned)
{
    if (clipId <= 0)
        return;

    const auto email = userEmail();
    const auto request = Fields()
                             .add ("id", juce::String (clipId))
                             .addIf (owned, "owned", "1")
                             .addIf (email.isNotEmpty(), "email", email)
                             .toRequest ("clip/get_audio_info/");

    if (!synchronous)
    {
        addRequest (request, shortRequest);
        return;
    }

    // The synchronous form returns nothing either. The reply is recorded under its request, and
    // callers look it up there.
    recordReply (request, postNow (request, lookupTimeoutMs));
}

juce::ValueTree API_Adaptor::getAudioInfoByFilename (const juce::String& fileName, bool synchronous,
                                                     const juce::String& packName)
{
    if (fileName.isEmpty())
        return {};

    // The name is filtered before it is sent, so two names that differ just in dropped characters
    // ask for the same clip.
    const auto request = Fields()
                             .addIf (packName.isNotEmpty(), "pack", packName)
                             .addIf (hasAccountEmail(), "email", userEmail())
                             .add ("filename", filterFileName (fileName))
                             .toRequest ("clip/get_audio_info/");

    if (!synchronous)
    {
        addRequest (request, shortRequest);
        return {};
    }

    const auto text = postNow (request, lookupTimeoutMs);
    // Recorded before the change message is sent, so listeners that react to it find the reply in
    // the store.
    recordReply (request, text);
    sendChangeMessage();

    // This call's own reply, even if another reply to the same address was recorded meanwhile.
    juce::ValueTree reply ("response");
    JsonToJuceReader().parse (text, reply);
    return reply;
}

// Works in two steps: a blocking lookup that yields the clip's link, then the download of that
// link. toMirror selects downloadToCache; otherwise the link is mapped to a local file first.
// Failures end the method without telling the caller.
void API_Adaptor::downloadClipLink (const juce::URL& request, int connectionTimeoutMs, bool toMirror)
{
    const auto link = linkFromReply (chooseClipLink (parsedTree (postNow (request, connectionTimeoutMs), "response")));

    // toString (false) leaves the parameters out, so a link made up of nothing but parameters
    // counts as empty too.
    if (link.toString (false).isEmpty())
        return;

    if (toMirror)
    {
        downloadToCache (link);
        return;
    }

    // A link can map to the downloads folder itself instead of to a file in it. The test below
    // skips that case, since a folder cannot be the target of a file download.
    const auto local = localFileForLink (link);

    if (local.isValid() && local.getFile() != userDownloadsFolder())
        downloadToFile (link, local.getFile());
}

void API_Adaptor::getAudioInfoForFile (const juce::String& fileName, const juce::String& packName)
{
    if (fileName.isEmpty())
        return;

    const auto email = userEmail();
    // The name goes out unfiltered in "file", unlike the "filename" field of
    // getAudioInfoByFilename. Passing false puts the clip at the local file its link maps to,
    // where downloadClip uses the cache.
    downloadClipLink (Fields()
                          .addIf (packName.isNotEmpty(), "pack", packName)
                          .add ("file", fileName)
                          .addIf (email.isNotEmpty(), "email", email)
                          .toRequest ("clip/get_audio_info/"),
                      clipByFileTimeoutMs, false);
}

void API_Adaptor::downloadClip (int clipId, const juce::String& packName, bool owned)
{
    if (clipId == -1)
        return;

    downloadClipLink (Fields()
                          .add ("id", juce::String (clipId))
                          .addIf (hasAccountEmail(), "email", userEmail())
                          .addIf (packName.isNotEmpty(), "pack", packName)
                          .addIf (owned, "owned", "1")
                          .toRequest ("clip/get_audio_info/"),
                      clipByIdTimeoutMs, true);
}

void API_Adaptor::getPackInfo (int packId)
{
    addRequest (Fields().add ("id", juce::String (packId)).toRequest ("clip/get_pack_info/"), shortRequest);
}

void API_Adaptor::getPackInfoByName (const juce::String& packName)
{
    addRequest (Fields().add ("name", packName).toRequest ("clip/get_pack_info/"), shortRequest);
}

void API_Adaptor::purchaseClip (int clipId)
{
    if (clipId == -1)
        return;

    // Reads the account tree, so this belongs on the message thread.
    const auto userId = accountId();

    if (userId == -1)
    {
        toast ("Not Logged In!");
        return;
    }

    // Queued, unlike the preset and pack purchases, so the caller gets no result and no toast is
    // shown here for the outcome.
    addRequest (Fields()
                    .add ("user_id", juce::String (userId))
                    .add ("clip_id", juce::String (clipId))
                    .toRequest ("clip/purchase/"),
                shortRequest);
}

// The account id is passed in, so this method does not read the account tree and can run on a
// request thread. An invalid tree comes back for a missing or oversized file, for account -1, and
// for a request that was merely queued.
juce::ValueTree API_Adaptor::uploadAudio (const juce::File& audioFile, const juce::String& packName, bool synchronous,
                                          int forAccountId)
{
    // A file of exactly maxAudioUploadBytes is still accepted.
    if (!audioFile.existsAsFile() || audioFile.getSize() > maxAudioUploadBytes)
        return {};

    if (forAccountId == -1)
        return {};

    const auto request = Fields()
                             .add ("user_id", juce::String (forAccountId))
                             .add ("title", makeDisplayName (audioFile.getFileNameWithoutExtension()))
                             .addIf (packName.isNotEmpty(), "pack", packName)
                             .toRequest ("clip/upload_audio/");
    const ServiceUpload upload{ "audio_file", audioFile, "audio/wav" };

    if (!synchronous)
    {
        addRequest (request, longRequest, upload);
        return {};
    }

    const auto text = postNow (request, audioUploadTimeoutMs, upload);
    // The reply goes to the store and to the caller. If it is not valid JSON, the caller gets an
    // empty "response" tree, which is still a valid one.
    recordReply (request, text);

    juce::ValueTree reply ("response");
    JsonToJuceReader().parse (text, reply);
    return reply;
}

void API_Adaptor::setAudioThumbnail (int clipId, const juce::File& imageFile, bool synchronous)
{
    if (!imageFile.existsAsFile() || imageFile.getSize() > maxThumbnailUploadBytes)
        return;

    const auto request = Fields().add ("id", juce::String (clipId)).toRequest ("clip/set_audio_thumbnail/");
    const ServiceUpload upload{ "thumb_file", imageFile, "image/png" };

    // The synchronous form drops the reply, so in both modes the caller is not told whether the
    // image was accepted. It differs in returning after the exchange has ended.
    if (synchronous)
        postNow (request, thumbnailTimeoutMs, upload);
    else
        addRequest (request, longRequest, upload);
}
