/*
 * Checks the requests a store client sends to a loopback service and what it does with the
 * answers. Tables of cases pin each request's method, path, field order and file parts, or that
 * nothing is sent at all. The other tests let the service answer, or script its reply, and then
 * look at the account tree, the notices, the recorded replies and the downloaded files. The
 * fixture shares one account tree with the client, so a change on either side is seen by both.
 * Queued work needs runUntil before its results are read, while synchronous calls can be checked
 * at once.
 */
#include "content/API_Adaptor.h"
#include "content/LoopbackContentService.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

#include <gtest/gtest.h>

namespace
{
using namespace loopbackAccounts;

// A file in the test run's private home folder.
juce::File homeFile (const juce::String& name, const juce::String& content = "data")
{
    // The file replaces one of the same name and is left in place afterwards. The default text
    // keeps an upload from being empty.
    auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    file.replaceWithText (content);
    return file;
}

// Gives each test a fresh client that is logged out but already attached to the account tree.
// Tests choose between logIn, which only fills in the tree, and logInWithSession, which also
// obtains the token the service asks for before it accepts a purchase.
class StoreRequests : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        // The token and the recent notices are static state that outlives a client, so both are
        // cleared before the new client is built. Otherwise a session or a notice from an earlier
        // test would change the results.
        API_Adaptor::clearSessionToken();
        ToastMessage::clearRecentTexts();
        client = std::make_unique<API_Adaptor>();
        // A ValueTree is a handle to shared data. Properties that a test sets on the account after
        // this call therefore reach the client without another setUserData.
        client->setUserData (account);
    }

    void TearDown() override
    {
        // The client goes first, so that it no longer exists when its download folders are deleted
        // and the service is torn down.
        client.reset();
        API_Adaptor::clearSessionToken();
        userDownloadsFolder().deleteRecursively();
        userPresetsFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }

    void logIn (const char* email = adaEmail)
    {
        // Only the local tree changes here: no request is made and no token is obtained. That is
        // enough for the client's own login check, but the service still answers a purchase with
        // "Please log in again".
        account.setProperty ("id", 7, nullptr);
        account.setProperty ("email", email, nullptr);
    }

    // Logs in for real, so that the service's session token is held.
    void logInWithSession()
    {
        // The real login supplies the token, and logIn then puts the identity into the shared
        // tree. The assertion leaves only this helper when it fails, not the test that called it.
        const auto reply = client->login (adaEmail, adaPassword);
        ASSERT_EQ ((int) reply["id"], 7);
        logIn();
    }

    static juce::var lastRequestTo (const juce::String& path)
    {
        // With no matching request the result is a void var. Reading a property of it gives
        // another void value, which turns into false or an empty string.
        const auto requests = requestsTo (path);
        return requests.isEmpty() ? juce::var() : requests.getLast();
    }

    static juce::String filesOf (const juce::var& request)
    {
        juce::StringArray files;

        // getArray returns null when the value is not an array, so a request without file parts
        // yields an empty string, as the tables expect.
        if (auto* list = request["files"].getArray())
            for (const auto& file : *list)
                files.add (file["field"].toString() + " " + file["content_type"].toString());

        return files.joinIntoString ("|");
    }

    // The paths of every logged request, oldest first, joined by blanks.
    static juce::String pathsOfLog();

    // Holds the one account that test and client both read and write. Purchases are checked by
    // reading the balance back from here.
    juce::ValueTree account{ "userData" };
    std::unique_ptr<API_Adaptor> client;
};

//==================================================================================================
// Each request's path, method, fields in order and file parts, read back from the service's log.

struct FieldCase
{
    // Becomes part of the generated test's name, so it must be unique within its suite and use
    // only letters, digits and underscores.
    const char* name;
    const char* email; // the account's "email"; nullptr: the property is absent
    // Receives the fixture's client after the account has been filled in. It may call a
    // synchronous or a queued method, as the test waits for the log either way.
    std::function<void (API_Adaptor&)> request;
    const char* method;
    const char* path;
    const char* fields; // "name=value" joined by "|"
    const char* files;  // "field content-type" joined by "|"
};

class StoreRequestFields : public StoreRequests, public ::testing::WithParamInterface<FieldCase>
{
};

TEST_P (StoreRequestFields, SendsTheFieldsInOrderToThePath)
{
    const auto& c = GetParam();
    // The id is always set, while the email has three states: absent, empty or filled. Requests
    // treat these differently. A profile image sends "none" for an absent email, for example,
    // while a preset list sends an empty value.
    account.setProperty ("id", 7, nullptr);

    if (c.email != nullptr)
        account.setProperty ("email", juce::String (c.email), nullptr);

    c.request (*client);
    // Waits for the path to appear in the log rather than for an idle client, because a logged
    // request is all this test needs. The message separates a request that was never sent from one
    // with wrong fields.
    ASSERT_TRUE (runUntil ([&] { return !requestsTo (c.path).isEmpty(); })) << "nothing was sent";

    const auto request = lastRequestTo (c.path);
    EXPECT_EQ (request["method"].toString(), c.method);
    // The joined text makes order part of the check, so a swapped, extra or absent field fails.
    // The table's text is decoded as UTF-8 explicitly because a plain char pointer is meant for
    // ASCII in juce::String.
    EXPECT_EQ (fieldsOf (request).joinIntoString ("|"), juce::String::fromUTF8 (c.fields));
    EXPECT_EQ (filesOf (request), c.files);
}

ApiSearchQuery query (int searchType)
{
    // Members not set here keep their defaults, and several expected rows rely on them: "page=1"
    // appears in searches that set no page.
    ApiSearchQuery q;
    q.searchType = searchType;
    q.productName = "Parvane";
    return q;
}

// The get_preset rows leave user_email out for an empty or placeholder address, whereas the upload
// row sends it even when empty. Names are also treated differently by request: a download turns
// "dark_pad" into "Dark Pad" and "QM Parvane" into "Parvane", but a pack lookup by name sends "QM
// Parvane" unchanged.
INSTANTIATE_TEST_SUITE_P (
    Presets, StoreRequestFields,
    ::testing::Values (FieldCase{ "PresetById", adaEmail, [] (API_Adaptor& a) { a.getPresetById (101, true); }, "POST",
                                  "presets/get_preset/", "preset_id=101|user_email=ada@example.test", "" },
                       FieldCase{ "PresetByIdPlaceholderEmail", API_Adaptor::anonymousEmail,
                                  [] (API_Adaptor& a) { a.getPresetById (101, false); }, "POST", "presets/get_preset/",
                                  "preset_id=101", "" },
                       FieldCase{ "PresetByName", "",
                                  [] (API_Adaptor& a) { a.getPreset ("Parvane", "Dark Pad", true); }, "POST",
                                  "presets/get_preset/", "preset_name=Dark Pad|product_name=Parvane", "" },
                       FieldCase{ "PackById", adaEmail, [] (API_Adaptor& a) { a.getPack (11); }, "POST",
                                  "presets/get_pack/", "id=11", "" },
                       FieldCase{ "PackByName", adaEmail,
                                  [] (API_Adaptor& a) { a.getPackByName ("QM Parvane", "Dark Textures"); }, "POST",
                                  "presets/get_pack/", "product_name=QM Parvane|pack_name=Dark Textures", "" },
                       FieldCase{ "DownloadDropsQmPrefix", adaEmail,
                                  [] (API_Adaptor& a) { a.downloadPreset ("dark_pad", "QM Parvane", "Dark Textures"); },
                                  "GET", "presets/download_preset/", "preset_name=Dark Pad|product_name=Parvane", "" },
                       FieldCase{ "PurchasePreset", adaEmail, [] (API_Adaptor& a) { a.purchasePreset (102); }, "POST",
                                  "presets/purchase/", "user_id=7|preset_id=102", "" },
                       FieldCase{ "PurchasePack", adaEmail, [] (API_Adaptor& a) { a.purchasePack (11); }, "POST",
                                  "presets/purchase_pack/", "user_id=7|pack_id=11", "" },
                       FieldCase{ "UploadPreset", "",
                                  [] (API_Adaptor& a)
                                  {
                                      // Only part of this tree may be sent. The name and product
                                      // name become fields, while "state", "owned", "path" and the
                                      // empty "tags" must not appear in the expected row. The
                                      // local path in particular stays on the machine.
                                      juce::ValueTree preset ("preset");
                                      preset.setProperty ("name", "Night Bus", nullptr);
                                      preset.setProperty ("state", "<state/>", nullptr);
                                      preset.setProperty ("owned", 1, nullptr);
                                      preset.setProperty ("tags", "", nullptr);
                                      preset.setProperty ("path", "/home/ada/Presets/Night Bus.fx", nullptr);
                                      preset.setProperty ("product_name", "Parvane", nullptr);
                                      // The child's id is flattened into the field "asset_id=55",
                                      // placed after the tree's own properties.
                                      preset.appendChild (juce::ValueTree ("asset", { { "id", 55 } }), nullptr);
                                      a.uploadPreset (preset, homeFile ("Night Bus.fx"), true);
                                  },
                                  "POST", "presets/upload_preset/",
                                  "name=Night Bus|product_name=Parvane|asset_id=55|user_email=", "preset_file txt" }),
    [] (const auto& info) { return std::string (info.param.name); });

// These rows fix which search settings are sent, and the rules differ by endpoint. The same tempo
// range is dropped by one search and sent by another, and an empty email is left out by some
// requests and sent as an empty field by the preset list.
INSTANTIATE_TEST_SUITE_P (
    Searches, StoreRequestFields,
    ::testing::Values (
        FieldCase{ "ClipSearchPackIdWinsTempoBelowThresholds", adaEmail,
                   [] (API_Adaptor& a)
                   {
                       // Both a pack id and a pack name are set, and only "pack_id=12" is
                       // expected. The tempos 79.5 and 84.5 are both left out, while the next row
                       // sends 80 and 85.5, so the pair of rows brackets the two limits.
                       auto q = query (ApiSearchQuery::clipsAndClipPacks);
                       q.search = "kick";
                       q.packId = 12;
                       q.packName = "Street Drums";
                       q.bpmLow = 79.5f;
                       q.bpmHigh = 84.5f;
                       q.artistName = "Quenmoor";
                       q.genre = "hiphop";
                       a.searchAudio (q);
                   },
                   "POST", "audioclip/search_audio/",
                   "search=kick|pack_id=12|page=1|artist=Quenmoor|genre=hiphop|email=ada@example.test", "" },
        FieldCase{ "ClipSearchPackNameTempoNoPage", "",
                   [] (API_Adaptor& a)
                   {
                       // With no pack id the name is used. Setting pages to 0 removes the page
                       // field, the artist id goes out under the same "artist" field as a name
                       // would, and 80.0 is written as "80".
                       auto q = query (ApiSearchQuery::clipsAndClipPacks);
                       q.packName = "Street Drums";
                       q.pages = 0;
                       q.bpmLow = 80.0f;
                       q.bpmHigh = 85.5f;
                       q.artistId = 4;
                       q.type = "loop";
                       a.searchAudio (q);
                   },
                   "POST", "audioclip/search_audio/",
                   "search=|pack_name=Street Drums|bpm_low=80|bpm_high=85.5|artist=4|type=loop", "" },
        FieldCase{ "ClipPackSearchSendsAnyTempo", adaEmail,
                   [] (API_Adaptor& a)
                   {
                       // Pack searches have no lower limit on tempo: the values that the clip
                       // search left out are sent here as 79.5 and 84.5.
                       auto q = query (ApiSearchQuery::clipPacks);
                       q.bpmLow = 79.5f;
                       q.bpmHigh = 84.5f;
                       a.searchClipPacks (q);
                   },
                   "POST", "clip/search_packs/",
                   "search=|searchPlatform=Parvane|page=1|bpm_low=79.5|bpm_high=84.5|email=ada@example.test", "" },
        FieldCase{ "PresetListAlwaysSendsEmailAndPage", nullptr,
                   [] (API_Adaptor& a)
                   {
                       // Unlike the clip search, this request still sends "page=1" when pages is
                       // 0, and it sends "user_email=" although the account has no email at all.
                       auto q = query (ApiSearchQuery::presetsAndPresetPacks);
                       q.pages = 0;
                       q.packId = 11;
                       q.search = "pad";
                       q.ownedOnly = true;
                       a.getPresets (q);
                   },
                   "POST", "presets/get_presets/",
                   "product_name=Parvane|user_email=|page=1|pack_id=11|search=pad|owned_only=1", "" },
        FieldCase{ "PresetPackSearch", adaEmail,
                   [] (API_Adaptor& a) { a.searchPresetPacks (query (ApiSearchQuery::presetPacks)); }, "POST",
                   "presets/search_packs/", "search=|product_name=Parvane|page=1|email=ada@example.test", "" },
        FieldCase{ "PackClipListing", adaEmail, [] (API_Adaptor& a) { a.listPackClips (12, 2); }, "POST",
                   "audioclip/search_audio/", "pack=12|search=|searchPlatform=Parvane|page=2|email=ada@example.test",
                   "" },
        FieldCase{ "PackPresetListingOmitsEmptyEmail", "", [] (API_Adaptor& a) { a.listPackPresets (11); }, "POST",
                   "presets/get_presets/", "pack_id=11|search=|page=1", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// Most rows leave the account's email absent to show that login and registration send only their
// arguments. Registration also reorders them: the call takes email, name, password, but the fields
// go out as email, password, user_name. The row for current versions expects "OS=Linux", so it
// holds on that platform only.
INSTANTIATE_TEST_SUITE_P (
    Account, StoreRequestFields,
    ::testing::Values (FieldCase{ "Register", nullptr,
                                  [] (API_Adaptor& a) { a.registerUser ("bo@example.test", "bo", "pw1"); }, "POST",
                                  "customer/register/", "email=bo@example.test|password=pw1|user_name=bo", "" },
                       FieldCase{ "Login", nullptr, [] (API_Adaptor& a) { a.login (adaEmail, "pw2"); }, "POST",
                                  "customer/login/", "email=ada@example.test|password=pw2", "" },
                       FieldCase{ "GoogleLogin", nullptr,
                                  [] (API_Adaptor& a) { a.googleLogin ("good-code", "http://127.0.0.1:8080"); }, "POST",
                                  "customer/google_login/", "code=good-code|redirect_uri=http://127.0.0.1:8080", "" },
                       FieldCase{ "UserInfoById", adaEmail, [] (API_Adaptor& a) { a.getUserInfoById (7, true); },
                                  "POST", "registration/get_user_info/", "user_id=7", "" },
                       FieldCase{ "UserInfoByEmailQueued", adaEmail,
                                  [] (API_Adaptor& a) { a.getUserInfoByEmail ("", false); }, "POST",
                                  "registration/get_user_info/", "user_email=", "" },
                       FieldCase{ "SetUserInfoSkipsEmptyValues", nullptr,
                                  [] (API_Adaptor& a)
                                  {
                                      // The empty headline is skipped, so this call cannot blank a
                                      // stored value. The address is handled apart from the
                                      // profile's properties and is sent even though it is empty.
                                      juce::ValueTree profile ("profile");
                                      profile.setProperty ("user_name", "ada", nullptr);
                                      profile.setProperty ("headline", "", nullptr);
                                      profile.setProperty ("url", "https://example.test/ada", nullptr);
                                      a.setUserInfo (profile);
                                  },
                                  "POST", "registration/set_user_info/",
                                  "user_email=|user_name=ada|url=https://example.test/ada", "" },
                       FieldCase{ "ProfileImageWithoutEmail", nullptr,
                                  [] (API_Adaptor& a) { a.uploadProfileImage (homeFile ("face.jpeg")); }, "POST",
                                  "registration/upload_profile_image/", "user_email=none", "profile_image image/jpeg" },
                       FieldCase{ "CurrentVersions", nullptr, [] (API_Adaptor& a) { a.getAllCurrentVersions(); },
                                  "POST", "updates/get_all_current_versions/", "OS=Linux", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// An id of 0 counts as a real id for downloading and buying clips, so those rows expect "id=0" and
// "clip_id=0". The upload row gets its title from the file name, "my_loop.aif" giving "My Loop",
// and labels the part audio/wav despite the extension.
INSTANTIATE_TEST_SUITE_P (
    Clips, StoreRequestFields,
    ::testing::Values (
        FieldCase{ "AudioInfoById", adaEmail, [] (API_Adaptor& a) { a.getAudioInfo (301, true, true); }, "POST",
                   "clip/get_audio_info/", "id=301|owned=1|email=ada@example.test", "" },
        FieldCase{ "AudioInfoByFilenameFiltersCharacters", "",
                   [] (API_Adaptor& a) {
                       // The brackets, the hash sign and the accented letter are dropped; the
                       // underscore, blank, colon, slash, equals, plus, minus and dot remain,
                       // giving "kick_1 a:/=+-.wav". The blank after \xa9 also ends that escape,
                       // which would otherwise take in a following "a" as another hex digit.
                       a.getAudioInfoByFilename (juce::String::fromUTF8 ("kick_(1)#\xc3\xa9 a:/=+-.wav"), true,
                                                 "Drums");
                   },
                   "POST", "clip/get_audio_info/", "pack=Drums|email=|filename=kick_1 a:/=+-.wav", "" },
        FieldCase{ "AudioInfoForFile", "", [] (API_Adaptor& a) { a.getAudioInfoForFile ("kick_loop.wav", ""); }, "POST",
                   "clip/get_audio_info/", "file=kick_loop.wav", "" },
        FieldCase{ "DownloadClipIdZero", adaEmail, [] (API_Adaptor& a) { a.downloadClip (0, "Street Drums", true); },
                   "POST", "clip/get_audio_info/", "id=0|email=ada@example.test|pack=Street Drums|owned=1", "" },
        FieldCase{ "PackInfo", adaEmail, [] (API_Adaptor& a) { a.getPackInfo (12); }, "POST", "clip/get_pack_info/",
                   "id=12", "" },
        FieldCase{ "PackInfoByName", adaEmail, [] (API_Adaptor& a) { a.getPackInfoByName ("Street Drums"); }, "POST",
                   "clip/get_pack_info/", "name=Street Drums", "" },
        FieldCase{ "PurchaseClipIdZero", adaEmail, [] (API_Adaptor& a) { a.purchaseClip (0); }, "POST",
                   "clip/purchase/", "user_id=7|clip_id=0", "" },
        FieldCase{ "UploadAudio", adaEmail,
                   [] (API_Adaptor& a) { a.uploadAudio (homeFile ("my_loop.aif"), "", true, a.accountId()); }, "POST",
                   "clip/upload_audio/", "user_id=7|title=My Loop", "audio_file audio/wav" },
        FieldCase{ "AudioThumbnail", adaEmail,
                   [] (API_Adaptor& a) { a.setAudioThumbnail (301, homeFile ("thumb.png"), false); }, "POST",
                   "clip/set_audio_thumbnail/", "id=301", "thumb_file image/png" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
// Requests that must not be sent.

struct SilentCase
{
    const char* name;
    // Stands for the account tree only. A case that is logged in here still holds no session
    // token.
    bool isLoggedIn;
    std::function<void (API_Adaptor&)> request;
    const char* toast; // expected notice, or ""
};

// Runs cases in which the client itself must stop a request, so an empty service log is the result
// being tested.
class StoreRequestsNotSent : public StoreRequests, public ::testing::WithParamInterface<SilentCase>
{
};

TEST_P (StoreRequestsNotSent, SendsNothing)
{
    const auto& c = GetParam();

    if (c.isLoggedIn)
        logIn();

    c.request (*client);
    // A request that was wrongly queued would not be in the log straight away. Waiting until the
    // client is idle gives it the chance to appear before the log is checked.
    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));

    EXPECT_TRUE (requestLog().isEmpty());
    // The comparison covers silent cases too: with no notice the joined text is empty, so an
    // unexpected message fails as well.
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), c.toast);
}

juce::File sparseFile (const juce::String& name, juce::int64 size)
{
    auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    // A FileOutputStream keeps what an existing file holds, so a longer leftover would make the
    // result larger than asked for.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // Seeking to the last byte and writing it gives the exact length without writing the rest: for
    // a size of 10, position 9 plus one byte makes 10. The size must therefore be at least 1.
    out.setPosition (size - 1);
    out.writeByte (0);
    // The stream is closed as the function returns, so the caller finds the file at its full size.
    return file;
}

// Purchases show a notice when logged out, while the other refusals stay silent. The clip ids mark
// a boundary that depends on the call: getAudioInfo refuses 0, whereas downloadClip and
// purchaseClip refuse -1 but accept 0. A pack name of "../.." has to fail before any request,
// since pack names become folders below the presets folder.
INSTANTIATE_TEST_SUITE_P (
    Cases, StoreRequestsNotSent,
    ::testing::Values (
        SilentCase{ "PresetPurchaseLoggedOut", false, [] (API_Adaptor& a) { EXPECT_FALSE (a.purchasePreset (0)); },
                    "Not Logged In!" },
        SilentCase{ "PackPurchaseLoggedOut", false, [] (API_Adaptor& a) { EXPECT_FALSE (a.purchasePack (11)); },
                    "Not Logged In!" },
        SilentCase{ "ClipPurchaseLoggedOut", false, [] (API_Adaptor& a) { a.purchaseClip (301); }, "Not Logged In!" },
        SilentCase{ "ClipPurchaseNoId", true, [] (API_Adaptor& a) { a.purchaseClip (-1); }, "" },
        SilentCase{ "AudioInfoIdZero", true, [] (API_Adaptor& a) { a.getAudioInfo (0, true, false); }, "" },
        SilentCase{ "DownloadClipNoId", true, [] (API_Adaptor& a) { a.downloadClip (-1, "", false); }, "" },
        SilentCase{ "AudioInfoByEmptyFilename", true,
                    [] (API_Adaptor& a) { EXPECT_FALSE (a.getAudioInfoByFilename ("", true, "").isValid()); }, "" },
        SilentCase{ "UserInfoIdZero", true,
                    [] (API_Adaptor& a) { EXPECT_FALSE (a.getUserInfoById (0, true).isValid()); }, "" },
        SilentCase{ "UploadAudioLoggedOut", false,
                    [] (API_Adaptor& a)
                    { EXPECT_FALSE (a.uploadAudio (homeFile ("a.wav"), "", true, a.accountId()).isValid()); },
                    "" },
        SilentCase{ "UploadAudioMissingFile", true,
                    [] (API_Adaptor& a) {
                        EXPECT_FALSE (
                            a.uploadAudio (juce::File ("/nonexistent/a.wav"), "", true, a.accountId()).isValid());
                    },
                    "" },
        SilentCase{ "UploadAudioOneByteTooLarge", true,
                    [] (API_Adaptor& a)
                    {
                        // One byte above the limit is the smallest size that has to be refused, so
                        // a check that is off by one fails here.
                        const auto file = sparseFile ("big.wav", API_Adaptor::maxAudioUploadBytes + 1);
                        EXPECT_FALSE (a.uploadAudio (file, "", false, a.accountId()).isValid());
                        file.deleteFile();
                    },
                    "" },
        SilentCase{ "ThumbnailOneByteTooLarge", true,
                    [] (API_Adaptor& a)
                    {
                        const auto file = sparseFile ("big.png", API_Adaptor::maxThumbnailUploadBytes + 1);
                        a.setAudioThumbnail (301, file, false);
                        // The size check has to happen during the call, because the file is gone
                        // once this line has run.
                        file.deleteFile();
                    },
                    "" },
        SilentCase{ "DownloadPresetEscapingPack", true,
                    [] (API_Adaptor& a) { EXPECT_TRUE (a.downloadPreset ("Dark Pad", "Parvane", "../..").failed()); },
                    "" },
        SilentCase{ "NextPageOnLastPage", true,
                    [] (API_Adaptor& a)
                    {
                        // With page equal to pages there is nothing left to fetch, so nextPage has
                        // to return without queueing either of the two searches this type stands
                        // for.
                        auto q = query (ApiSearchQuery::presetsAndPresetPacks);
                        q.page = 3;
                        q.pages = 3;
                        a.setSearchQuery (q);
                        a.nextPage();
                    },
                    "" },
        SilentCase{ "UnknownSearchType", true, [] (API_Adaptor& a) { a.runSearch (query (4), false); }, "" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace

namespace
{
//==================================================================================================
// Purchases

TEST_F (StoreRequests, PresetPurchaseWithCreditSetsTheBalanceAndRecordsTheReply)
{
    logInWithSession();

    EXPECT_TRUE (client->purchasePreset (102));
    // The test never sets a balance, so 23 can only have come from the service's reply. The client
    // stores the balance it is given there.
    EXPECT_FLOAT_EQ ((float) account["balance"], 23.0f);
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), "Purchase Complete!");
    // Replies are filed under their request URL, so the same makeRequestUrl call that addresses a
    // request also finds its answer.
    EXPECT_EQ ((int) client->findReply (client->makeRequestUrl ("presets/purchase/")).response["id"], 102);
    EXPECT_TRUE ((bool) lastRequestTo ("presets/purchase/")["authorised"]);
}

TEST_F (StoreRequests, PurchaseWithoutCreditShowsTheRefusalAndKeepsTheBalance)
{
    logInWithSession();
    // A known starting balance is needed to show that a refusal leaves it alone.
    account.setProperty ("balance", 25.0f, nullptr);

    EXPECT_FALSE (client->purchasePreset (103));
    EXPECT_FLOAT_EQ ((float) account["balance"], 25.0f);
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), "Not enough credit");
}

TEST_F (StoreRequests, AlreadyOwnedCountsAsBoughtForPresetsOnly)
{
    logInWithSession();

    // Preset 101 already belongs to this account. The purchase reports success without a notice,
    // so a caller can go on to use the preset.
    EXPECT_TRUE (client->purchasePreset (101));
    EXPECT_TRUE (ToastMessage::getRecentTexts().isEmpty());

    // The reply is scripted to give a pack the same kind of refusal. Here it stays a failure and
    // its text is shown to the user.
    scriptReply ("presets/purchase_pack/", R"({"error_message":"Already Owned"})");
    EXPECT_FALSE (client->purchasePack (11));
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), "Already Owned");
}

TEST_F (StoreRequests, TheServiceRefusesAPurchaseWithoutTheSessionToken)
{
    // The account tree alone (as loaded from the user file) does not authorise spending credit.
    logIn();
    // The local balance would cover the purchase, which shows that the decision lies with the
    // service and not with this tree.
    account.setProperty ("balance", 25.0f, nullptr);

    EXPECT_FALSE (client->purchasePreset (102));
    EXPECT_FALSE ((bool) lastRequestTo ("presets/purchase/")["authorised"]);
    EXPECT_FLOAT_EQ ((float) account["balance"], 25.0f);
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), "Please log in again");
}

class MalformedPurchaseReplies : public StoreRequests, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (MalformedPurchaseReplies, FailWithoutTouchingTheAccount)
{
    logIn();
    account.setProperty ("balance", 25.0f, nullptr);
    // The scripted reply takes the place of the service's own answer, so the missing session token
    // plays no part and logIn is enough.
    scriptReply ("presets/purchase/", GetParam());

    EXPECT_FALSE (client->purchasePreset (102));
    EXPECT_FLOAT_EQ ((float) account["balance"], 25.0f);
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), "Purchase Failed!");
}

// Each reply fails in its own way: nothing at all, broken JSON, a cut-off array, a bare string and
// an object without a balance. The string contains the word "balance", so searching the raw text
// for it would be fooled, and the last one parses well but gives no amount to store.
INSTANTIATE_TEST_SUITE_P (Replies, MalformedPurchaseReplies,
                          ::testing::Values ("", "{not json", "[1,2", "\"balance\"", "{\"id\": 102}"));

TEST_F (StoreRequests, AnUnansweredPurchaseAsksForTheAccountState)
{
    logIn();
    // An empty answer leaves it open whether the service took the credit, so the client has to ask
    // for the account again instead of assuming either outcome.
    scriptReply ("presets/purchase/", "");

    EXPECT_FALSE (client->purchasePreset (102));
    // The purchase returns before the follow-up request is finished. The log and the recorded
    // reply are complete only once the client is idle.
    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));

    const auto refresh = requestsTo ("registration/get_user_info/");
    ASSERT_EQ (refresh.size(), 1);
    EXPECT_EQ (fieldsOf (refresh[0]).joinIntoString ("|"), "user_id=7");
    EXPECT_EQ ((int) client->findReply (client->makeRequestUrl ("registration/get_user_info/")).response["balance"],
               25);
}

//==================================================================================================
// Account

TEST_F (StoreRequests, LoginKeepsTheTokenOutOfTheReplyTree)
{
    const auto reply = client->login (adaEmail, adaPassword);

    EXPECT_EQ ((int) reply["id"], 7);
    EXPECT_EQ (reply.getType().toString(), "response");
    // The token is taken out before the tree is handed over, so code that stores or prints the
    // reply cannot expose it. The client keeps it separately, as the last check shows.
    EXPECT_FALSE (reply.hasProperty ("token"));
    EXPECT_FALSE (reply.toXmlString().contains (adaPassword));
    EXPECT_TRUE (API_Adaptor::hasSessionToken());
}

TEST_F (StoreRequests, FailedOrMalformedLoginsGiveNoSession)
{
    const auto refused = client->login (adaEmail, "wrong");
    EXPECT_EQ (refused["error_message"].toString(), "Wrong e-mail or password");
    EXPECT_FALSE (API_Adaptor::hasSessionToken());

    scriptReply ("customer/google_login/", "{\"token\": ");
    const auto malformed = client->googleLogin ("good-code", "http://127.0.0.1:8080");
    // A reply that cannot be parsed still gives a valid tree, of type "tree" and with no content.
    // Callers must therefore look for the properties they need, as isValid does not tell them that
    // a login failed.
    EXPECT_TRUE (malformed.isValid());
    EXPECT_EQ (malformed.getType().toString(), "tree");
    EXPECT_EQ (malformed.getNumProperties() + malformed.getNumChildren(), 0);
    EXPECT_FALSE (API_Adaptor::hasSessionToken());

    // A token that could smuggle a header is not kept.
    scriptReply ("customer/login/", R"({"id": 7, "token": "abc\r\nX-Admin: 1"})");
    // In the raw string \r\n is still a JSON escape, and parsing turns it into real line breaks
    // inside the token. The token must be missing from the returned tree even though it was
    // rejected.
    EXPECT_FALSE (client->login (adaEmail, adaPassword).hasProperty ("token"));
    EXPECT_FALSE (API_Adaptor::hasSessionToken());
}

TEST_F (StoreRequests, UserInformationArrivesAsAUserDataTree)
{
    const auto info = client->getUserInfoById (7, true);
    // The type matches that of the account tree, unlike a login reply, whose type is "response".
    EXPECT_EQ (info.getType().toString(), "userData");
    EXPECT_EQ (info["email"].toString(), adaEmail);
    EXPECT_FALSE (info.hasProperty ("password"));
}

struct ProfileImageCase
{
    const char* name;
    const char* reply;
    const char* toast;
    // Holds only the part after "subject=ERROR|message=", which the test puts in front.
    const char* report; // the error report's message, or "" for none
};

class ProfileImageReplies : public StoreRequests, public ::testing::WithParamInterface<ProfileImageCase>
{
};

TEST_P (ProfileImageReplies, ShowTheOutcomeAndReportFailures)
{
    const auto& c = GetParam();
    logIn();
    scriptReply ("registration/upload_profile_image/", c.reply);

    client->uploadProfileImage (homeFile ("face.jpeg"));

    // The upload and any error report are finished when the call returns, so both are checked
    // without a wait.
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), c.toast);
    const auto reports = requestsTo ("send_error_email/");

    if (juce::String (c.report).isEmpty())
    {
        EXPECT_TRUE (reports.isEmpty());
    }
    else
    {
        ASSERT_EQ (reports.size(), 1);
        EXPECT_EQ (fieldsOf (reports[0]).joinIntoString ("|"), juce::String ("subject=ERROR|message=") + c.report);
    }
}

// This endpoint signals failure with "errorMessage". The key "error_message", which refuses
// purchases and logins, is ignored here and the upload counts as done. A stated error is shown as
// it is and reported with "connection error " in front; an empty or unreadable reply gives fixed
// texts for both.
INSTANTIATE_TEST_SUITE_P (Replies, ProfileImageReplies,
                          ::testing::Values (ProfileImageCase{ "ErrorMessage", R"({"errorMessage":"Too big"})",
                                                               "Too big", "connection error Too big" },
                                             ProfileImageCase{ "StoreErrorKeyCountsAsSuccess",
                                                               R"({"error_message":"x"})", "Profile Updated", "" },
                                             ProfileImageCase{ "Empty", "", "connection error",
                                                               "connection error trying to upload the profile image" },
                                             ProfileImageCase{ "Malformed", "<html>", "connection error",
                                                               "connection error trying to upload the profile image" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The picture is sent from the request thread, its error report too: a client that closes while the
// service holds the report back cuts it rather than wait for the answer.
TEST_F (StoreRequests, AClientClosingWhileAPicturesErrorReportWaitsCutsIt)
{
    logIn();
    scriptReply ("registration/upload_profile_image/", R"({"errorMessage":"Too big"})");
    // The delay of 4000 is twice the 2000 allowed for closing below, so a client that waited for
    // the answer would clearly exceed the limit.
    setHostileMode ("delay:send_error_email/", "4000");
    client->uploadProfileImageInBackground (homeFile ("face.jpeg"));
    // The report must already be with the service before the client closes. Otherwise the test
    // would measure closing with nothing in progress.
    ASSERT_TRUE (runUntil ([] { return requestsTo ("send_error_email/").size() == 1; }));

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 2000.0);
}

//==================================================================================================
// Clips

struct LinkCase
{
    const char* name;
    const char* reply;
    // Relative to the service's address, like the links in the reply, so the same text serves as
    // the path to look up in the log.
    const char* downloaded; // path of the GET that follows, or "" for none
};

class ClipLinkChoice : public StoreRequests, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P (ClipLinkChoice, DownloadsTheChosenLinkOnly)
{
    const auto& c = GetParam();
    logIn();
    scriptReply ("clip/get_audio_info/", c.reply);

    client->downloadClip (301, "", true);
    // The information request is a POST and a file download is a GET, so the method alone tells
    // whether a link was followed.
    const auto isGet = [] (const juce::var& r) { return r["method"].toString() == "GET"; };

    if (juce::String (c.downloaded).isEmpty())
    {
        // Proving that nothing was fetched requires the whole operation to be over first. Only
        // then is every logged request examined.
        ASSERT_TRUE (runUntil ([&] { return !client->isDownloading ({}); }));
        for (const auto& request : requestLog())
            EXPECT_FALSE (isGet (request)) << request["path"].toString();
    }
    else
    {
        ASSERT_TRUE (runUntil ([&] { return !requestsTo (c.downloaded).isEmpty(); }));
        EXPECT_TRUE (isGet (lastRequestTo (c.downloaded)));
    }
}

// The presence of download_link decides, not its content: an empty one blocks the preview and
// nothing is fetched. The preview is used only when that key is absent. Replies with an error,
// broken JSON or no text lead to no download.
INSTANTIATE_TEST_SUITE_P (
    Replies, ClipLinkChoice,
    ::testing::Values (LinkCase{ "EmptyDownloadLinkWins",
                                 R"({"clip":{"download_link":"","preview_link":"API/Media/5462/kick_loop_p.mp3"}})",
                                 "" },
                       LinkCase{ "PreviewWhenNoDownloadLink",
                                 R"({"clip":{"preview_link":"API/Media/5462/kick_loop_p.mp3"}})",
                                 "API/Media/5462/kick_loop_p.mp3" },
                       LinkCase{ "DownloadLink", R"({"clip":{"download_link":"API/Media/5462/kick_loop.wav"}})",
                                 "API/Media/5462/kick_loop.wav" },
                       LinkCase{ "ErrorReply", R"({"error_message":"Clip not found"})", "" },
                       LinkCase{ "Malformed", "{\"clip\": [", "" }, LinkCase{ "Empty", "", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (StoreRequests, DownloadedClipLandsInTheLocalMirror)
{
    logIn();
    client->downloadClip (301, "Street Drums", true);

    const auto expected = userDownloadsFolder().getChildFile ("API/Media/1/kick loop.wav");
    // The file may exist while its transfer is still being completed, so both conditions have to
    // hold together.
    EXPECT_TRUE (runUntil ([&] { return expected.existsAsFile() && !client->isDownloading ({}); }));
}

TEST_F (StoreRequests, DownloadedPresetLandsInProductAndPackFolderWithTheSession)
{
    logInWithSession();
    ASSERT_TRUE (client->downloadPreset ("dark_pad", "QM Parvane", "Dark Textures").wasOk());

    // The folders and file name use the cleaned names: "QM Parvane" becomes "Parvane" and
    // "dark_pad" becomes "Dark Pad.fx". A caller looking for the file under the names it passed in
    // would not find it.
    const auto expected = userPresetsFolder().getChildFile ("Parvane/Dark Textures/Dark Pad.fx");
    EXPECT_TRUE (runUntil ([&] { return expected.existsAsFile() && !client->isDownloading ({}); }));
    EXPECT_TRUE ((bool) lastRequestTo ("presets/download_preset/")["authorised"]);
}

//==================================================================================================
// Searches

juce::String StoreRequests::pathsOfLog()
{
    // Reopening the unnamed namespace continues the same one within this source file, which is why
    // the member declared earlier can be defined here.
    juce::StringArray paths;

    for (const auto& request : requestLog())
        paths.add (request["path"].toString());

    return paths.joinIntoString (" ");
}

TEST_F (StoreRequests, SearchTypesQueueTheirRequestsInOrder)
{
    // Identical requests are merged only while one still waits: the slow request keeps the sender
    // busy so that the searches below all wait together, however quickly the service answers.
    client->addRequest (client->makeRequestUrl ("test/slow/"), API_Adaptor::shortRequest);
    client->runSearch (query (ApiSearchQuery::clipsAndClipPacks), false);
    client->runSearch (query (ApiSearchQuery::presetsAndPresetPacks), false);
    client->runSearch (query (ApiSearchQuery::presetsAndPresetPacks), false); // identical: dropped
    client->runSearch (query (ApiSearchQuery::presetPacks), false);           // identical pack search: dropped
    client->runSearch (query (ApiSearchQuery::clipPacks), false);             // identical pack search: dropped

    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));
    // The five searches ask for eight requests in total: three calls with two each and two calls
    // with one. Four are distinct and go out in the order they were first queued, after the slow
    // one.
    EXPECT_EQ (pathsOfLog(),
               "test/slow/ audioclip/search_audio/ clip/search_packs/ presets/get_presets/ presets/search_packs/");
}

TEST_F (StoreRequests, ClearingASearchDropsWaitingRequestsAndReplies)
{
    // Plants a reply by hand, so there is something to clear without waiting for a real answer.
    client->recordReply (client->makeRequestUrl ("presets/get_presets/"), "{}");
    client->addRequest (client->makeRequestUrl ("test/slow/"), API_Adaptor::shortRequest);
    // This request waits behind the slow one and is the one the clearing search has to remove.
    client->getPack (11);
    client->runSearch (query (ApiSearchQuery::presetPacks), true);

    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));
    EXPECT_FALSE (pathsOfLog().contains ("presets/get_pack/"));
    // Only the end of the log is fixed, which leaves open whether the slow request had already
    // gone out when the queue was cleared.
    EXPECT_TRUE (pathsOfLog().endsWith ("presets/search_packs/"));
    // A lookup without a match gives an entry with empty text, so this shows that the planted "{}"
    // is gone.
    EXPECT_TRUE (client->findReply (client->makeRequestUrl ("presets/get_presets/")).text.isEmpty());
}

TEST_F (StoreRequests, PagesThroughTheReplyAndStopsAtTheLastPage)
{
    // The service pages two presets at a time; the pack holds three.
    auto q = query (ApiSearchQuery::presetsAndPresetPacks);
    q.packId = 11;
    client->getPresets (q);
    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));

    const auto first = client->findReply (client->makeRequestUrl ("presets/get_presets/")).response;
    const auto pagination = first.getChildWithName ("pagination");
    ASSERT_EQ ((int) pagination["pages"], 2);
    EXPECT_EQ (first.getChildWithName ("presets").getNumChildren(), 2);

    auto current = client->getSearchQuery();
    // nextPage stops according to the page count in the query, so the count from the reply is
    // copied there first. Three presets at two a page make 2 pages.
    current.pages = pagination["pages"];
    client->setSearchQuery (current);

    // The first call moves from page 1 to 2. The second finds page 2 of 2 and does nothing, which
    // keeps the number of list requests at two.
    client->nextPage();
    client->nextPage(); // already on the last page
    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));

    const auto lists = requestsTo ("presets/get_presets/");
    ASSERT_EQ (lists.size(), 2);
    EXPECT_TRUE (fieldsOf (lists[1]).contains ("page=2"));
    // getPresets asked for the list alone, while nextPage runs the whole search type and so adds
    // one pack search.
    EXPECT_EQ (requestsTo ("presets/search_packs/").size(), 1);
    // Both pages share one URL, so the lookup now gives the later reply, with the one preset left
    // over from three.
    EXPECT_EQ (client->findReply (client->makeRequestUrl ("presets/get_presets/"))
                   .response.getChildWithName ("presets")
                   .getNumChildren(),
               1);
}

TEST_F (StoreRequests, PackListingMovesTheQueryOntoThePackFromPageZero)
{
    client->listPackPresets (11);
    const auto moved = client->getSearchQuery();
    EXPECT_EQ (moved.packId, 11);
    // The listing itself asks for page 1, yet the stored query stands at 0, so the nextPage below
    // continues from there.
    EXPECT_EQ (moved.page, 0);
    EXPECT_EQ (moved.searchType, ApiSearchQuery::presetsAndPresetPacks);

    client->nextPage();
    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));
    // The first entry is the listing. The other two come from nextPage, which runs the preset and
    // the pack search of the new search type.
    EXPECT_EQ (pathsOfLog(), "presets/get_presets/ presets/get_presets/ presets/search_packs/");
}

//==================================================================================================
// Replies

TEST_F (StoreRequests, ABadReplyNeitherStopsNorHidesTheOthers)
{
    // The object breaks off before its second value. Its request is placed between two good ones
    // to show that the queue goes on after a reply it cannot parse.
    scriptReply ("clip/get_pack_info/", "{\"id\": 12, \"pack_name\": ");
    client->getPack (11);
    client->getPackInfo (12);
    client->getAudioInfo (301, false, false);

    ASSERT_TRUE (runUntil ([&] { return !client->isBusy(); }));
    const auto replies = client->getReplies();
    ASSERT_EQ (replies.size(), 3);

    // Oldest first, the malformed one kept with an empty tree between two good ones.
    EXPECT_EQ (replies[0].url.toString (false), client->makeRequestUrl ("presets/get_pack/").toString (false));
    // The id 12 could be read before the break, but nothing of a broken reply is kept, so no
    // caller sees half an answer.
    EXPECT_EQ (replies[1].response.getNumProperties() + replies[1].response.getNumChildren(), 0);
    EXPECT_EQ ((int) replies[2].response.getChildWithName ("clip")["id"], 301);
}
} // namespace
