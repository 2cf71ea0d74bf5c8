/*
 * Checks what a processor does with answers from the content store: preset, pack and account
 * records, purchases and finished downloads. The inject helpers record a reply in apiAdaptor;
 * handleServiceReplies then walks the recorded replies from the oldest on, updates the account and
 * the preset trees, files downloaded presets and calls the hooks that StoreProcessor counts.
 * Account data, toasts and folders are shared beyond one processor, so the fixtures reset them
 * around each test. A second fixture sends requests to a loopback service and pumps messages until
 * the effects show. The last test runs tree reads and writes on two threads.
 */
#include "content/API_Adaptor.h"
#include "content/LoopbackContentService.h"
#include "frame/InternalPlugin.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "widgets/ColorShiftingComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A processor named like the store's product, counting the store and download hooks.
class StoreProcessor : public InternalPlugin
{
public:
    StoreProcessor()
        : InternalPlugin (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    // The name decides which records apply: they carry it as "product_name", and a record of
    // another product is ignored. It is also the folder below userPresetsFolder() in which the
    // tests expect filed presets.
    const juce::String getName() const override { return "Parvane"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return new ColorShiftingComponent(); }
    void handleStoreReply (ApiReply) override { ++storeReplies; }
    // Keeps the reply's text, which for a download is the full path at which the file landed.
    void handleDownloadReply (ApiReply reply) override { downloads.add (reply.text); }

    int storeReplies = 0;
    juce::StringArray downloads;
};

// Records a service reply to the path, as the client's thread would.
void inject (InternalPlugin& p, const juce::String& path, const juce::String& json,
             const juce::StringPairArray& fields = {})
{
    // The address is built by makeRequestUrl, so the reply is recognised by its path like that of
    // a request. The fields become request parameters, because a purchase may name its preset
    // there and not in the answer.
    p.apiAdaptor->recordReply (API_Adaptor::makeRequestUrl (path).withParameters (fields), json);
}

// Records a finished download of the file.
void injectDownload (InternalPlugin& p, const juce::File& file)
{
    // Here the address is the file itself and the text its path; the last argument sets the record
    // apart from a service reply.
    p.apiAdaptor->recordReply (juce::URL (file), file.getFullPathName(), true);
}

// The preset's name is taken from the file name, while the pack is independent of the folder, so a
// test can put a file where it does not belong. The marker ends up in "tags" and tells two copies
// of one preset apart. The pack goes into the XML as it is, so it must not contain quotes or
// ampersands.
juce::File writePreset (const juce::File& file, const juce::String& pack, const juce::String& marker = "new")
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" +
                          file.getFileNameWithoutExtension() + "\" product_name=\"Parvane\" pack=\"" + pack +
                          "\" tags=\"" + marker + "\"><asset/><asset/><Parvane/></Preset>\n");
    return file;
}

// Sorted because the order in which a folder is listed is not fixed; two listings can then be
// compared directly.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        paths.add (f.getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}

class StoreReplies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests of other suites in the same run leave presets of their own there.
        userPresetsFolder().deleteRecursively();
        // The recent toasts are static, so those of earlier tests would show up in the comparisons
        // below.
        ToastMessage::clearRecentTexts();
        processor.sharedData->logout();
        // A ValueTree is a handle, so changes that a reply makes to the account later are visible
        // through this member.
        account = processor.sharedData->getUserData();
    }

    void TearDown() override
    {
        processor.sharedData->logout();
        userPresetsFolder().deleteRecursively();
    }

    int recordedReplies() { return processor.apiAdaptor->getReplies().size(); }

    StoreProcessor processor;
    juce::ValueTree account;
};

// Both replies describe preset 101. Applied in the order they were recorded, "old" is overwritten
// by "new"; the other way round the outdated tags would stay. The single toast belongs to the
// upload, as the look-up shows none.
TEST_F (StoreReplies, OlderRepliesAreAppliedFirstSoTheNewestRecordWins)
{
    // An upload confirmation, then a newer look-up of the same preset: the look-up's data stays.
    inject (processor, "presets/upload_preset/",
            R"({"preset":{"id":101,"name":"Dark Pad","product_name":"Parvane","tags":"old"}})");
    inject (processor, "presets/get_preset/",
            R"({"preset":{"id":101,"name":"Dark Pad","product_name":"Parvane","tags":"new"}})");

    processor.handleServiceReplies();

    EXPECT_EQ (processor.getPresetEntry ("Dark Pad")["tags"].toString(), "new");
    EXPECT_EQ (recordedReplies(), 0);
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), "Preset Saved");
}

// The one good reply is recorded last, behind four unusable ones. A balance of 120 therefore shows
// that the walk got past each of them.
TEST_F (StoreReplies, BadRepliesAreRemovedWithoutEffectAndTheWalkGoesOn)
{
    processor.metaTree.setProperty ("id", 55, nullptr);
    // Called before the snapshot, so that anything it does to the tree is not mistaken later for
    // an effect of the replies.
    processor.getAssetId();
    // A copy is needed because a second handle to the same tree would always compare equal to it.
    const auto assetBefore = processor.metaTree.getChildWithName ("asset").createCopy();

    inject (processor, "presets/get_preset/", R"({"error_message":"Preset not found"})");
    inject (processor, "clip/get_audio_info/", R"({"clip": [)"); // malformed
    inject (processor, "presets/get_pack/", "");                 // empty
    inject (processor, "presets/upload_preset/", R"({"preset": {)");
    // The id 55 matches the one set on metaTree above, so this purchase marks the current preset
    // as owned.
    inject (processor, "presets/purchase/", R"({"balance":120,"id":55})",
            []
            {
                juce::StringPairArray f;
                f.set ("preset_id", "55");
                return f;
            }());

    processor.handleServiceReplies();

    EXPECT_EQ (recordedReplies(), 0);
    EXPECT_EQ ((double) account["balance"], 120.0);
    EXPECT_TRUE ((bool) processor.metaTree["owned"]);
    EXPECT_TRUE (processor.metaTree.getChildWithName ("asset").isEquivalentTo (assetBefore));
    EXPECT_EQ (processor.packsTree.getNumChildren(), 0);
    EXPECT_EQ (processor.presetsTree.getNumChildren(), 0);
    EXPECT_TRUE (ToastMessage::getRecentTexts().isEmpty());
}

// The empty look-up is the newer reply. It takes the id off metaTree, and the purchase recorded
// before it still sets the balance. The purchase names id 9, not 55, so it does not concern the
// current preset.
TEST_F (StoreReplies, AnEmptyPresetLookUpNoLongerHoldsUpOlderReplies)
{
    processor.metaTree.setProperty ("id", 55, nullptr);
    inject (processor, "presets/purchase/", R"({"balance":12.5,"id":9})");
    inject (processor, "presets/get_preset/", "{}");

    processor.handleServiceReplies();

    EXPECT_EQ ((double) account["balance"], 12.5);
    EXPECT_FALSE (processor.metaTree.hasProperty ("id"));
    EXPECT_EQ (recordedReplies(), 0);
}

// The three flags are the expected "owned" marks on the current preset, on its asset and on the
// entry of another preset.
struct PurchaseCase
{
    const char* name;
    const char* path;
    const char* requestField; // "name=value" or ""
    const char* reply;
    bool presetOwned, assetOwned, entryOwned;
};

class Purchases : public StoreReplies, public ::testing::WithParamInterface<PurchaseCase>
{
};

// The current preset is 101, its asset 301 and the other entry 102, so an id in a reply points at
// one of the three. An absent "owned" reads as false, which lets the checks treat unmarked and not
// owned alike.
TEST_P (Purchases, SetTheBalanceAndMarkWhatWasBought)
{
    const auto& c = GetParam();
    processor.metaTree.setProperty ("id", 101, nullptr);
    processor.metaTree.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 301, nullptr);
    processor.getPresetEntry ("Other").setProperty ("id", 102, nullptr);

    juce::StringPairArray fields;
    // Splits at the first "=": "preset_id=101" gives the key "preset_id" and the value "101". An
    // empty field leaves the request without parameters.
    if (const auto field = juce::String (c.requestField); field.isNotEmpty())
        fields.set (field.upToFirstOccurrenceOf ("=", false, false), field.fromFirstOccurrenceOf ("=", false, false));
    inject (processor, c.path, c.reply, fields);

    processor.handleServiceReplies();

    EXPECT_EQ ((double) account["balance"], 120.0);
    EXPECT_EQ ((bool) processor.metaTree["owned"], c.presetOwned);
    EXPECT_EQ ((bool) processor.metaTree.getChildWithName ("asset")["owned"], c.assetOwned);
    EXPECT_EQ ((bool) processor.getPresetEntry ("Other")["owned"], c.entryOwned);
    EXPECT_EQ (processor.storeReplies, 1);
}

// In the second case the answer holds just a clip id, 999, that matches nothing here; the
// preset_id of the request decides. In the third, 102 marks the other entry and leaves the current
// preset alone.
INSTANTIATE_TEST_SUITE_P (
    Replies, Purchases,
    ::testing::Values (PurchaseCase{ "CurrentPreset", "presets/purchase/", "preset_id=101",
                                     R"({"balance":120,"id":101})", true, false, false },
                       PurchaseCase{ "CurrentPresetClipIdElsewhere", "presets/purchase/", "preset_id=101",
                                     R"({"balance":120,"clip_id":999})", true, false, false },
                       PurchaseCase{ "AnotherPresetStaysUnowned", "presets/purchase/", "preset_id=102",
                                     R"({"balance":120,"id":102})", false, false, true },
                       PurchaseCase{ "ClipOfTheAsset", "clip/purchase/", "clip_id=301",
                                     R"({"balance":120,"clip_id":301})", false, true, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (StoreReplies, ARecordWaitingForTheBusyLoadSaveLockIsHandledOnALaterPass)
{
    inject (processor, "presets/upload_preset/", R"({"preset":{"id":7,"name":"Saved","product_name":"Parvane"}})");

    std::atomic<bool> isHeld{ false }, shouldRelease{ false };
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (processor.loadSaveLock);
            isHeld = true;
            // The holder has no time limit, so a pass that waited for the lock instead of putting
            // the reply off would hang the test at the call below.
            while (!shouldRelease)
                std::this_thread::yield();
        });
    while (!isHeld)
        std::this_thread::yield();

    processor.handleServiceReplies();
    // The reply is still recorded and no toast has appeared, so the pass left the record whole
    // rather than half applied.
    EXPECT_EQ (recordedReplies(), 1);
    EXPECT_TRUE (ToastMessage::getRecentTexts().isEmpty());

    shouldRelease = true;
    // Joining makes sure that the lock is free before the second pass. That pass goes through
    // dispatchAudioRequests, which shows that replies are picked up from there as well.
    holder.join();
    processor.dispatchAudioRequests();

    EXPECT_EQ (recordedReplies(), 0);
    EXPECT_EQ ((int) processor.getPresetEntry ("Saved")["id"], 7);
    EXPECT_EQ (ToastMessage::getRecentTexts().joinIntoString ("|"), "Preset Saved");
}

// The record is matched to the signed-in user by e-mail address, ignoring case, so the first one
// sets the id although its spelling differs. The second belongs to someone else, and its id of 66
// is not taken.
TEST_F (StoreReplies, AccountRecordIsMergedOnlyForTheSignedInUserAndWithoutSecrets)
{
    account.setProperty ("email", "ada@example.test", nullptr);
    inject (processor, "registration/get_user_info/",
            R"({"email":"ADA@example.test","id":7,"balance":25,"token":"secret","password":"pw"})");
    processor.handleServiceReplies();
    EXPECT_EQ ((int) account["id"], 7);
    EXPECT_FALSE (account.hasProperty ("token"));
    EXPECT_FALSE (account.hasProperty ("password"));

    inject (processor, "registration/get_user_info/", R"({"email":"mallory@example.test","id":66})");
    processor.handleServiceReplies();
    EXPECT_EQ ((int) account["id"], 7);
}

// The pack's name becomes the type of its node, and the array "presets" becomes a child whose
// properties are the indices, so the first entry is read as "0".
TEST_F (StoreReplies, PackRecordsFillThePacksTree)
{
    inject (processor, "presets/get_pack/", R"({"id":11,"name":"Dark Textures","price":10,"presets":["Dark Pad"]})");
    processor.handleServiceReplies();
    const auto pack = processor.packsTree.getChildWithName ("Dark Textures");
    EXPECT_EQ ((int) pack["id"], 11);
    EXPECT_EQ (pack.getChildWithName ("presets")["0"].toString(), "Dark Pad");

    inject (processor, "presets/get_pack/", R"({"name":"Dark Textures"})");
    processor.handleServiceReplies();
    // The second record has no id, which is stored as -1. The handle from the first reply shows
    // it, so the existing node was updated instead of a second one being added.
    EXPECT_EQ ((int) pack["id"], -1);
    EXPECT_EQ (processor.storeReplies, 2);
}

// The record tries to overwrite each kind of key. Ownership, the download link and the local path
// keep their values, "state", "dirty" and "group" are not taken over at all, and "tags" is updated
// like ordinary data.
TEST_F (StoreReplies, PresetRecordMergeKeepsOwnershipLinksAndLocalKeys)
{
    auto target = processor.getPresetEntry ("Bass");
    target.setProperty ("id", 5, nullptr);
    target.setProperty ("owned", true, nullptr);
    target.setProperty ("download_link", "https://store.example/keep.fx", nullptr);
    target.setProperty ("path", "/home/user/Presets/Bass.fx", nullptr);

    juce::ValueTree record ("preset");
    record.setProperty ("id", 5, nullptr)
        .setProperty ("name", "Bass", nullptr)
        .setProperty ("product_name", "Parvane", nullptr)
        .setProperty ("owned", false, nullptr)
        .setProperty ("download_link", "https://store.example/other.fx", nullptr)
        .setProperty ("path", "/etc/passwd", nullptr)
        .setProperty ("state", "00ff", nullptr)
        .setProperty ("dirty", true, nullptr)
        .setProperty ("group", "g", nullptr)
        .setProperty ("tags", "deep", nullptr);

    EXPECT_TRUE (processor.loadPresetFromReply (record, false));

    EXPECT_TRUE ((bool) target["owned"]);
    EXPECT_EQ (target["download_link"].toString(), "https://store.example/keep.fx");
    EXPECT_EQ (target["path"].toString(), "/home/user/Presets/Bass.fx");
    EXPECT_EQ (target["tags"].toString(), "deep");
    for (const auto* key : { "state", "dirty", "group" })
        EXPECT_FALSE (target.hasProperty (key)) << key;

    // Another product's record is not this processor's preset.
    record.setProperty ("product_name", "Other", nullptr).setProperty ("tags", "x", nullptr);
    // The same record is used again, with another product and other tags. Unchanged tags show that
    // it was passed over.
    processor.loadPresetFromReply (record, true);
    EXPECT_EQ (target["tags"].toString(), "deep");
}

// An empty link means that the property is left off the asset, not stored as an empty text.
struct LinkCase
{
    const char* name;
    const char* downloadLink;
    const char* audioLink;
    const char* previewLink;
    const char* expected;
};

class AssetLinks : public StoreReplies, public ::testing::WithParamInterface<LinkCase>
{
};

// Looks for the download link first, then the audio link, then the preview link. A numbered media
// folder in the chosen address is replaced by folder 1.
TEST_P (AssetLinks, PickTheFirstLinkAndUseTheCanonicalMediaFolder)
{
    const auto& c = GetParam();
    auto asset = processor.metaTree.getOrCreateChildWithName ("asset", nullptr);
    for (const auto& [key, value] :
         { std::pair{ "download_link", c.downloadLink }, std::pair{ "audio_link", c.audioLink },
           std::pair{ "preview_link", c.previewLink } })
        if (juce::String (value).isNotEmpty())
            asset.setProperty (key, value, nullptr);

    EXPECT_EQ (processor.getAssetLink().toString (false), c.expected);
}

// In the first two cases the folder 5462 becomes 1 while the file name stays. The preview link has
// no media folder and comes back unchanged, and an asset without links gives an empty address.
INSTANTIATE_TEST_SUITE_P (
    Assets, AssetLinks,
    ::testing::Values (LinkCase{ "DownloadLink", "https://s.example/API/Media/5462/kick.wav", "https://s.example/a.wav",
                                 "", "https://s.example/API/Media/1/kick.wav" },
                       LinkCase{ "AudioLink", "", "https://s.example/API/Media/5462/a.wav", "https://s.example/p.mp3",
                                 "https://s.example/API/Media/1/a.wav" },
                       LinkCase{ "PreviewLink", "", "", "https://s.example/p.mp3", "https://s.example/p.mp3" },
                       LinkCase{ "None", "", "", "", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// The reply's id 301 matches the "asset_id" of metaTree, so its data goes into the asset. "owned"
// is left out although the record contains it, and without a link there is nothing to fetch.
TEST_F (StoreReplies, AssetRecordWithoutLinkIsTakenWithoutStartingADownload)
{
    processor.metaTree.setProperty ("asset_id", 301, nullptr);
    inject (processor, "clip/get_audio_info/", R"({"clip":{"id":301,"title":"Kick","owned":0}})");

    processor.handleServiceReplies();

    const auto asset = processor.metaTree.getChildWithName ("asset");
    EXPECT_EQ ((int) asset["id"], 301);
    EXPECT_EQ (asset["title"].toString(), "Kick");
    EXPECT_FALSE (asset.hasProperty ("owned"));
    EXPECT_FALSE (processor.apiAdaptor->isDownloading ({}));
    EXPECT_EQ (processor.storeReplies, 1);
}

// Both property texts are lists such as "dirty=false;price=0", split at the semicolons.
struct OwnershipCase
{
    const char* name;
    const char* metaProperties; // "key=value;..."
    const char* assetProperties;
    int userId;
    bool isOwned;
};

class PresetOwnership : public ::testing::TestWithParam<OwnershipCase>
{
};

TEST_P (PresetOwnership, FollowsTheRulesInOrder)
{
    const auto& c = GetParam();
    juce::ValueTree meta ("meta");
    juce::ValueTree asset ("asset");
    meta.appendChild (asset, nullptr);
    // The tree is passed by value, yet the properties land in the caller's tree because a
    // ValueTree shares its data. Values go through the JSON reader to get their types: "false"
    // becomes a bool and 0.5 a number, which is why a text such as "Core" needs its own quotes in
    // the table.
    const auto fill = [] (juce::ValueTree tree, const juce::String& text)
    {
        for (const auto& pair : juce::StringArray::fromTokens (text, ";", ""))
            if (pair.isNotEmpty())
                tree.setProperty (pair.upToFirstOccurrenceOf ("=", false, false),
                                  juce::JSON::fromString (pair.fromFirstOccurrenceOf ("=", false, false)), nullptr);
    };
    fill (meta, c.metaProperties);
    fill (asset, c.assetProperties);

    EXPECT_EQ (InternalPlugin::checkPresetOwnership (meta, c.userId), c.isOwned);
}

// The free price and the Core pack count only while "dirty" is present and false; a missing flag
// is treated like a dirty preset. A price of 0.5 must not be rounded down to free. The marks on
// the preset or its asset need no such flag, and a producer id of -1 does not match a user id of
// -1.
INSTANTIATE_TEST_SUITE_P (
    Table, PresetOwnership,
    ::testing::Values (OwnershipCase{ "NothingKnown", "", "", 7, false },
                       OwnershipCase{ "NoDirtyFlagFreeIsNotEnough", "price=0", "", 7, false },
                       OwnershipCase{ "CleanAndFree", "dirty=false;price=0", "", 7, true },
                       OwnershipCase{ "CleanButCostsHalf", "dirty=false;price=0.5", "", 7, false },
                       OwnershipCase{ "DirtyAndFree", "dirty=true;price=0", "", 7, false },
                       OwnershipCase{ "CleanCorePack", "dirty=false;pack=\"Core\"", "", 7, true },
                       OwnershipCase{ "DirtyCorePack", "pack=\"Core\"", "", 7, false },
                       OwnershipCase{ "MarkedOwned", "owned=true", "", 7, true },
                       OwnershipCase{ "AssetOwned", "", "owned=1", 7, true },
                       OwnershipCase{ "Producer", "", "producer_id=7", 7, true },
                       OwnershipCase{ "OtherProducer", "", "producer_id=8", 7, false },
                       OwnershipCase{ "NobodyLoggedInIsNoProducer", "", "producer_id=-1", -1, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// ---- Finished downloads ------------------------------------------------------------------------

TEST_F (StoreReplies, DownloadedPresetIsFiledIntoItsPackAndTheWaitedForPresetLoads)
{
    // The file lies in "Elsewhere" but names the pack "Deep", so staying in place and being filed
    // can be told apart.
    const auto downloaded = writePreset (userPresetsFolder().getChildFile ("Parvane/Elsewhere/Bass.fx"), "Deep");
    // The preset is loaded because its name is being waited for; the check of getPresetName below
    // depends on this line.
    processor.pendingPresetName.set ("Bass", {});
    injectDownload (processor, downloaded);

    processor.handleServiceReplies();

    const auto filed = userPresetsFolder().getChildFile ("Parvane/Deep/Bass.fx");
    EXPECT_TRUE (filed.existsAsFile());
    EXPECT_FALSE (downloaded.exists());
    EXPECT_EQ (processor.getPresetName(), "Bass");
    // The hook is given the path at which the download landed, although the file has been moved by
    // then.
    EXPECT_EQ (processor.downloads.joinIntoString ("|"), downloaded.getFullPathName());
    EXPECT_EQ (recordedReplies(), 0);
}

TEST_F (StoreReplies, DownloadedPresetReplacesAnOlderCopyOfItsPack)
{
    // A juce::File is a path, not an open file, so reading through "old" after the pass shows
    // whatever lies there by then.
    const auto old = writePreset (userPresetsFolder().getChildFile ("Parvane/Deep/Bass.fx"), "Deep", "old");
    // The download arrives as Bass.tmp and has to end up as Bass.fx. The listing below, with one
    // file in it, also shows that the temporary copy is gone.
    injectDownload (processor, writePreset (userPresetsFolder().getChildFile ("Parvane/Tmp/Bass.tmp"), "Deep"));

    processor.handleServiceReplies();

    EXPECT_TRUE (old.loadFileAsString().contains ("tags=\"new\""));
    // Only the processor's own folder: other products' presets left by earlier tests of the same
    // run are no concern of this one.
    EXPECT_EQ (filesBelow (userPresetsFolder().getChildFile ("Parvane")).joinIntoString ("|"), "Deep/Bass.fx");
}

class HostilePacks : public StoreReplies, public ::testing::WithParamInterface<const char*>
{
};

// Each pack name has to be refused, leaving the file in "Store". The preset in "User" has the same
// file name, so filing into that pack would replace it.
TEST_P (HostilePacks, AreRefusedAndTheDownloadStaysWhereItLanded)
{
    const auto own = writePreset (userPresetsFolder().getChildFile ("Parvane/User/Bass.fx"), "User", "mine");
    const auto downloaded = writePreset (userPresetsFolder().getChildFile ("Parvane/Store/Bass.fx"), GetParam());
    const auto before = filesBelow (userPresetsFolder());
    injectDownload (processor, downloaded);

    processor.handleServiceReplies();

    EXPECT_EQ (filesBelow (userPresetsFolder()), before);
    EXPECT_TRUE (downloaded.existsAsFile());
    // The listing compares paths alone; a file overwritten in place would go unnoticed without
    // this look at its content.
    EXPECT_TRUE (own.loadFileAsString().contains ("tags=\"mine\""));
    EXPECT_EQ (processor.downloads.size(), 1);
}

// The names include steps to a parent folder, an absolute path, percent-encoded dots, a backslash
// and the pack "User" in two spellings, as some file systems do not tell case apart.
INSTANTIATE_TEST_SUITE_P (Downloads, HostilePacks,
                          ::testing::Values ("..", "../../../Settings", "Deep/../../x", "/tmp/abs", "%2e%2e", "User",
                                             "user", "a\\b"));

// A downloaded preset was parsed by JUCE's recursive reader with no limit at all: one nested deep
// enough ended the program the moment it arrived.
TEST_F (StoreReplies, ADownloadedPresetNestedPastTheLimitStaysWhereItLanded)
{
    const auto downloaded = userPresetsFolder().getChildFile ("Parvane/Store/Deep.fx");
    // The setup is asserted because an unwritten file would also leave the listing unchanged.
    ASSERT_TRUE (downloaded.getParentDirectory().createDirectory());
    // Each of the 100000 opening tags has its closing one, so the text is well formed and depth is
    // the reason for the refusal.
    ASSERT_TRUE (downloaded.replaceWithText ("<Preset name=\"Deep\" pack=\"Deep\"><asset/>" +
                                             juce::String::repeatedString ("<n>", 100000) +
                                             juce::String::repeatedString ("</n>", 100000) + "</Preset>"));
    const auto before = filesBelow (userPresetsFolder());
    injectDownload (processor, downloaded);

    processor.handleServiceReplies();

    EXPECT_EQ (filesBelow (userPresetsFolder()), before);
    EXPECT_EQ (processor.downloads.size(), 1);
}

// The text is that of a preset in the pack "Deep", but the file is a .wav in the downloads folder.
// It stays there, and just the hook hears of it.
TEST_F (StoreReplies, OtherDownloadsOnlyReachTheHook)
{
    const auto clip = userDownloadsFolder().getChildFile ("API/Media/1/kick.wav");
    clip.getParentDirectory().createDirectory();
    clip.replaceWithText ("<Preset pack=\"Deep\"/>");
    injectDownload (processor, clip);

    processor.handleServiceReplies();

    EXPECT_TRUE (clip.existsAsFile());
    EXPECT_FALSE (userPresetsFolder().getChildFile ("Parvane/Deep").exists());
    EXPECT_EQ (processor.downloads.size(), 1);
    // The fixture clears the presets folder but not the downloads folder, so the test removes its
    // own file.
    clip.deleteFile();
}

// After the join the worker's call has returned, yet the list is still empty because the message
// loop has not run since. The toast appears once runUntil pumps messages.
TEST_F (StoreReplies, ToastsFromWorkerThreadsArePostedToTheMessageThread)
{
    std::thread worker ([] { showToastMessage ("From a worker"); });
    worker.join();
    EXPECT_TRUE (ToastMessage::getRecentTexts().isEmpty());
    EXPECT_TRUE (LoopbackContentService::runUntil ([] { return ToastMessage::getRecentTexts().size() == 1; }));
}

// ---- Against the loopback service --------------------------------------------------------------

class StoreRepliesService : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        // Earlier tests in this process may have fetched the same media; a file already on disk is
        // never fetched again.
        userDownloadsFolder().deleteRecursively();
        // The session token and the last requested preset are static and would carry over from an
        // earlier test, so they are cleared before the processor is created.
        API_Adaptor::clearSessionToken();
        InternalPlugin::clearLastRequestedPreset();
        processor = std::make_unique<StoreProcessor>();
        processor->sharedData->logout();
        account = processor->sharedData->getUserData();
    }

    void TearDown() override
    {
        processor->sharedData->logout();
        // The processor goes before the folders are deleted and the service is stopped, since it
        // may still use both.
        processor.reset();
        API_Adaptor::clearSessionToken();
        userPresetsFolder().deleteRecursively();
        userDownloadsFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }

    // An ASSERT in a helper leaves the helper alone, so a failed login is reported but the calling
    // test carries on with an account that has no id.
    void logIn()
    {
        ASSERT_EQ ((int) processor->apiAdaptor->login ("ada@example.test", "correct horse battery")["id"], 7);
        account.setProperty ("id", 7, nullptr).setProperty ("email", "ada@example.test", nullptr);
    }

    // Held by pointer so that SetUp and TearDown decide its lifetime in relation to the service.
    std::unique_ptr<StoreProcessor> processor;
    juce::ValueTree account;
};

TEST_F (StoreRepliesService, PresetMissingOnDiskIsDownloadedFiledAndLoaded)
{
    processor->apiAdaptor->getPreset ("Parvane", "Dark Pad", false);
    // The pack has to be known before the load is asked for, because it decides the folder in
    // which the file is expected below.
    ASSERT_TRUE (runUntil ([&] { return processor->getPresetEntry ("Dark Pad")["pack"] == "Dark Textures"; }));

    // The name is given in lower case with an underscore and still has to find the entry "Dark
    // Pad".
    processor->loadPresetByName ("dark_pad", false);

    const auto expected = userPresetsFolder().getChildFile ("Parvane/Dark Textures/Dark Pad.fx");
    ASSERT_TRUE (runUntil ([&] { return processor->getPresetName() == "Dark Pad"; }));
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ ((int) processor->getPresetEntry ("Dark Pad")["id"], 101);
    EXPECT_TRUE (processor->apiAdaptor->getReplies().isEmpty());
}

// The first purchase is accepted and leaves a balance of 23. The second is turned down, and both
// balance and ownership have to stay as they were.
TEST_F (StoreRepliesService, PurchaseWithCreditMarksThePresetOwnedAndWithoutItChangesNothing)
{
    logIn();
    processor->metaTree.setProperty ("id", 102, nullptr);

    EXPECT_TRUE (processor->apiAdaptor->purchasePreset (102));
    ASSERT_TRUE (runUntil ([&] { return processor->apiAdaptor->getReplies().isEmpty(); }));
    EXPECT_EQ ((double) account["balance"], 23.0);
    EXPECT_TRUE (processor->isPresetOwned());

    // The same metaTree stands for the second preset, so the mark from the first purchase is taken
    // off; otherwise the last check would read that old mark.
    processor->metaTree.setProperty ("id", 103, nullptr).removeProperty ("owned", nullptr);
    EXPECT_FALSE (processor->apiAdaptor->purchasePreset (103));
    // Gives a reply recorded by the failed purchase the chance to take effect before the checks.
    processor->handleServiceReplies();
    EXPECT_TRUE (processor->apiAdaptor->getReplies().isEmpty());
    EXPECT_EQ ((double) account["balance"], 23.0);
    EXPECT_FALSE (processor->isPresetOwned());
}

// One refresh sets off a chain: the record replaces the old title and supplies the link, and the
// link starts the download of the medium.
TEST_F (StoreRepliesService, QueuedAssetRefreshIsRecognisedMergedAndFetchesTheMedium)
{
    processor->metaTree.getOrCreateChildWithName ("asset", nullptr)
        .setProperty ("id", 301, nullptr)
        .setProperty ("title", "Old", nullptr);

    processor->refreshAssetInfo (false);

    const auto medium = userDownloadsFolder().getChildFile ("API/Media/1/kick loop.wav");
    ASSERT_TRUE (runUntil (
        [&]
        {
            // The file can exist before it is complete, so the wait also requires that no download
            // is running. The service's name has an underscore where the local file has a space.
            return !requestsTo ("API/Media/1/kick_loop.wav").isEmpty() && medium.existsAsFile() &&
                   !processor->apiAdaptor->isDownloading ({});
        }));
    EXPECT_EQ (processor->metaTree.getChildWithName ("asset")["title"].toString(), "Kick Loop");
    EXPECT_EQ (processor->getAssetLink().toString (false), baseAddress() + "API/Media/1/kick_loop.wav");
}

TEST_F (StoreRepliesService, UserInfoIsAskedOnlyWhileTheAccountHasNoId)
{
    account.setProperty ("email", "ada@example.test", nullptr);
    processor->requestUserInfo (false);
    ASSERT_TRUE (runUntil ([&] { return account.hasProperty ("id"); }));
    EXPECT_EQ (requestsTo ("registration/get_user_info/").size(), 1);

    processor->requestUserInfo (false);
    // Waits until the client is idle, so a second request that was sent after all would be in the
    // count below.
    ASSERT_TRUE (runUntil ([&] { return !processor->apiAdaptor->isBusy(); }));
    EXPECT_EQ (requestsTo ("registration/get_user_info/").size(), 1);
}
} // namespace

namespace
{
// The "meta" tree as the load/save thread and a content thread use it (ownership of a loaded
// "Default", the asset's id, link and ownership, an asset refresh), while the message thread copies
// it for the deck pads' timers and paint and begins new presets. ThreadSanitizer watches.
TEST (MetaTreeRaces, OwnershipAndAssetReadsAndWritesOnAnotherThreadTakeTheTreeLock)
{
    // There is no expectation here: the test passes if both threads get through without a crash or
    // a reported race.
    StoreProcessor processor;
    std::atomic<bool> isDone{ false };
    std::atomic<int> workerRounds{ 0 };

    std::thread worker (
        [&]
        {
            // Runs at least 100 rounds even if the message thread finishes sooner. The two low
            // bits of i step through the four combinations of preset and asset ownership.
            for (int i = 0; !isDone.load() || i < 100; ++i)
            {
                processor.setOwned ((i & 1) == 0);
                processor.setAssetOwned ((i & 2) == 0);
                juce::ignoreUnused (processor.getAssetId(), processor.getAssetLink(), processor.isAssetOwned());
                processor.refreshAssetInfo (false);
                workerRounds.fetch_add (1);
            }
        });

    // Waits until the worker is well under way, so that the loops overlap.
    while (workerRounds.load() < 10)
        std::this_thread::yield();
    for (int i = 0; i < 500; ++i)
    {
        juce::ignoreUnused (processor.isPresetOwned(), processor.getPresetMeta());
        // Every 25th round replaces the trees, 20 times in all, while the worker may be writing to
        // them.
        if (i % 25 == 0)
            processor.resetPresetTrees();
    }
    isDone = true;
    worker.join();
}
} // namespace
