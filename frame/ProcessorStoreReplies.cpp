#include "frame/ProcessorStoreReplies.h"

#include "frame/InternalPlugin.h"

#include "content/ConfinedPath.h"
#include "content/DownloadLocations.h"
#include "content/LibraryManager.h"
#include "presets/PresetFiles.h"
#include "presets/ProcessorPresets.h"
#include "base/BoundedXmlReader.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

namespace
{
// Keys that the store may put into a preset record and that an entry never keeps.
const juce::StringArray& strippedEntryKeys()
{
    static const juce::StringArray keys{
        "presetGroup",        "preset_group",           "group", "userEmail", "pluginVersion",
        "tradewick_asset_id", "tradewick_producer_name"
    };
    return keys;
}

// The pack folder the user's own presets live in; a download never lands there.
constexpr const char* userPackName = "User";

// Clip replies carry the record at the top or inside one child object ("clip").
juce::ValueTree clipRecordOf (const juce::ValueTree& response)
{
    if (!response.hasProperty ("id") && response.getNumProperties() == 0 && response.getNumChildren() == 1)
        return response.getChild (0);
    return response;
}

bool isEmptyTree (const juce::ValueTree& tree)
{
    return !tree.isValid() || (tree.getNumProperties() == 0 && tree.getNumChildren() == 0);
}

bool isTrue (const juce::var& value)
{
    return !value.isVoid() && (bool) value;
}

// The integer a request carried in one of its form fields, -1 when it carried none.
int requestField (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index < 0 ? -1 : url.getParameterValues()[index].getIntValue();
}

// Copies the allowed properties (and the "asset" child) of a store record into a preset entry.
void copyAllowedRecord (const juce::ValueTree& record, juce::ValueTree target)
{
    for (int i = 0; i < record.getNumProperties(); ++i)
    {
        const auto key = record.getPropertyName (i);
        if (ProcessorStoreReplies::presetEntryKeys().contains (key.toString()))
            target.setProperty (key, record.getProperty (key), nullptr);
    }
    for (const auto& child : record)
        if (child.hasType ("asset"))
            target.appendChild (child.createCopy(), nullptr);
}
} // namespace

ProcessorStoreReplies::ProcessorStoreReplies (InternalPlugin& ownerToUse)
    : owner (ownerToUse)
{
}

const juce::StringArray& ProcessorStoreReplies::presetEntryKeys()
{
    static const juce::StringArray keys{ "id",
                                         "name",
                                         "preset_name",
                                         "product_name",
                                         "product_version",
                                         "plugin_version",
                                         "pack",
                                         "pack_id",
                                         "pack_name",
                                         "owned",
                                         "price",
                                         "dirty",
                                         "download_link",
                                         "preview_link",
                                         "audio_link",
                                         "image_link",
                                         "artwork_link",
                                         "producer",
                                         "producer_id",
                                         "producer_name",
                                         "asset_id",
                                         "asset_clip",
                                         "SampleBankName",
                                         "tags",
                                         "title",
                                         "comments",
                                         "description",
                                         "genre",
                                         "bpm",
                                         "artist",
                                         "label_name",
                                         "preset_count" };
    return keys;
}

// ---- The walk ----------------------------------------------------------------------------------

void ProcessorStoreReplies::handleServiceReplies()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Oldest first, so that newer data is applied last and wins.
    const auto replies = owner.apiAdaptor->getReplies();
    const auto base = API_Adaptor::getBaseAddress();
    bool isAnyWaiting = false;

    for (const auto& reply : replies)
    {
        bool isHandled = true;

        if (reply.isDownload && reply.url.getScheme() == "file")
        {
            handleFinishedDownload (reply);
            owner.handleDownloadReply (reply);
        }
        else if (!reply.response.hasProperty ("error_message"))
        {
            const auto address = reply.url.toString (false);
            const auto path = address.startsWith (base) ? address.substring (base.length()) : juce::String();
            const auto& response = reply.response;

            if (path == "registration/get_user_info/")
            {
                // Only the signed-in account's own record; a look-up of another user never becomes
                // the account, and no session secret is ever kept in the saved account tree.
                if (response.hasProperty ("email") &&
                    response["email"].toString().equalsIgnoreCase (owner.sharedData->getUserEmail()))
                {
                    auto record = response.createCopy();
                    record.removeProperty ("token", nullptr);
                    record.removeProperty ("password", nullptr);
                    owner.sharedData->mergeUserInfo (record);
                }
            }
            else if (path == "presets/get_pack/")
            {
                if (const auto name = response["name"].toString(); name.isNotEmpty())
                {
                    auto pack = owner.packsTree.getOrCreateChildWithName (name, nullptr);
                    if ((int) response.getProperty ("id", -1) == -1)
                        pack.setProperty ("id", -1, nullptr);
                    else
                        pack.copyPropertiesAndChildrenFrom (response, nullptr);
                }
                owner.handleStoreReply (reply);
            }
            else if (path == "presets/get_preset/")
            {
                if (response.getNumChildren() == 0)
                {
                    // The store has no record for the id: ask again by name. The reply is removed
                    // like any other, so it cannot hold up the replies after it.
                    bool hadId = false;
                    {
                        const juce::ScopedLock tl (owner.treeLock);
                        hadId = owner.metaTree.hasProperty ("id");
                        owner.metaTree.removeProperty ("id", nullptr);
                    }
                    if (hadId)
                        owner.requestPresetInfo (false);
                }
                else if (loadPresetFromReply (response.getChild (0), true))
                    owner.handleStoreReply (reply);
                else
                    isHandled = false;
            }
            else if (path == "clip/get_audio_info/")
            {
                if (!isEmptyTree (response))
                {
                    const auto record = clipRecordOf (response);
                    if (getAssetId() == (int) record.getProperty ("id", -1))
                        isHandled = updateAssetFromReply (record, false);
                    if (isHandled)
                        owner.handleStoreReply (reply);
                }
            }
            else if (path == "presets/purchase/" || path == "clip/purchase/")
            {
                if (response.hasProperty ("balance"))
                    owner.sharedData->setBalance ((double) response["balance"]);

                if (response.hasProperty ("clip_id") && (int) response["clip_id"] == getAssetId())
                    setAssetOwned (true);

                if (path == "presets/purchase/")
                {
                    // The preset bought is named by the request (or the reply); the current preset
                    // becomes owned only when it is that preset.
                    auto presetId = requestField (reply.url, "preset_id");
                    if (presetId == -1)
                        presetId = (int) response.getProperty ("id", -1);
                    int currentId = -1;
                    {
                        const juce::ScopedLock tl (owner.treeLock);
                        currentId = owner.metaTree.getProperty ("id", -1);
                    }
                    if (presetId == -1 || presetId == currentId)
                        owner.setOwned (true);
                    if (presetId != -1)
                    {
                        const juce::ScopedLock sl (owner.sharedData->getLibraryManager().getLibraryLock());
                        if (auto entry = owner.getPresetsTree().getChildWithProperty ("id", presetId); entry.isValid())
                            entry.setProperty ("owned", true, nullptr);
                    }
                }
                owner.handleStoreReply (reply);
            }
            else if (path == "presets/update/" || path == "presets/upload_preset/")
            {
                // Only a reply carrying the saved record confirms the save.
                if (response.getNumChildren() > 0)
                {
                    if (loadPresetFromReply (response.getChild (0), true))
                        showToastMessage ("Preset Saved");
                    else
                        isHandled = false;
                }
            }
        }

        if (isHandled)
            owner.apiAdaptor->removeReply (reply);
        else
            isAnyWaiting = true;
    }

    if (isAnyWaiting)
        repliesWaiting.store (true);
}

void ProcessorStoreReplies::handleFinishedDownload (const ApiReply& reply)
{
    auto file = juce::File (reply.text);
    const auto name = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();

    if (extension != ".fx" && extension != ".tmp")
        return;

    juce::String pack;
    if (const auto xml = BoundedXmlReader::readElement (file))
        pack = xml->getStringAttribute ("pack");

    if (pack.isNotEmpty())
    {
        // The pack and the name come from downloaded content: each must be a plain name, the file
        // stays inside the processor's presets folder, and the user's own pack is never written.
        const auto target =
            ConfinedPath::resolve (userPresetsFolder(), juce::StringArray{ owner.getName(), pack, name + ".fx" });

        if (!target.isValid())
            juce::Logger::writeToLog ("Downloaded preset not filed: " + target.getError());
        else if (pack.equalsIgnoreCase (userPackName))
            juce::Logger::writeToLog ("Downloaded preset not filed into the user's own pack");
        else if (file != target.getFile() && target.getFile().getParentDirectory().createDirectory())
        {
            // The download is complete here; a rename puts it in place in one step, so an older
            // copy is replaced only by a whole file.
            if (file.replaceFileIn (target.getFile()))
                file = target.getFile();
        }
    }

    if (name == owner.getPresetName())
    {
        if (const auto found = findPresetFileByName (&owner, name); found.existsAsFile())
        {
            owner.addPresetFromFile (found);
            owner.sendChangeMessage();
        }
    }

    // The pending preset loads only while nothing took its place since it was asked for: a state
    // the host handed over meanwhile, a preset the user picked or began, or audio the user put on
    // what it would replace, stays. Decided and loaded in one step (see PendingPresetName): a state
    // the host hands over from its own thread comes either before the decision or after the load.
    const auto arrival = owner.pendingPresetName.take (
        name, [this] { return owner.getHeldForWait(); },
        [this, &name, &file]
        {
            if (file.existsAsFile())
                owner.presetHandler->loadDownloadedPreset (name);
        });
    // A preset the user asked for is told of: it is on disk now, and a pick loads it at once. The
    // first run's default was asked for by nobody.
    if (arrival == PendingPresetName::Arrival::workedOn && name != owner.defaultPresetName)
        showToastMessage ("\"" + name +
                          "\" arrived from the store but was not loaded over what you did since you "
                          "asked for it. Pick it again to load it.");
}

// ---- Preset entries ----------------------------------------------------------------------------

bool ProcessorStoreReplies::loadPresetFromReply (juce::ValueTree entry, bool force)
{
    const juce::ScopedTryLock lock (owner.loadSaveLock);
    if (!lock.isLocked())
        return false;

    const auto name = entry["name"].toString();
    if (name.isEmpty() || entry["product_name"].toString() != owner.getName())
        return true;

    auto target = owner.getPresetEntry (name);
    if (target == entry)
        return true;

    // The entries may be the library's product tree, which the preset searcher edits too.
    const juce::ScopedLock libraryLock (owner.sharedData->getLibraryManager().getLibraryLock());

    const int targetId = target.getProperty ("id", -1);
    const int entryId = entry.getProperty ("id", -1);

    if (targetId != -1 && targetId != entryId)
    {
        if (target["name"].toString() != name)
            return true;
        if (force || entryId != -1)
        {
            target.removeAllProperties (nullptr);
            target.removeAllChildren (nullptr);
            copyAllowedRecord (entry, target);
        }
        return true;
    }

    if (entry.hasType ("asset"))
        return true;

    for (int i = 0; i < entry.getNumProperties(); ++i)
    {
        const auto key = entry.getPropertyName (i);
        const auto value = entry.getProperty (key);

        if (!presetEntryKeys().contains (key.toString()) || key == juce::Identifier ("dirty"))
            continue;
        if ((key == juce::Identifier ("name") || key == juce::Identifier ("preset_name")) && value.toString().isEmpty())
            continue;

        if (key == juce::Identifier ("id"))
        {
            if ((force || !target.hasProperty ("id") || (int) target["id"] == -1) && (int) value != -1)
                target.setProperty (key, value, nullptr);
        }
        else if (key == juce::Identifier ("owned"))
        {
            // Ownership only ever grows through store records.
            if (!isTrue (target["owned"]) && isTrue (value))
                target.setProperty (key, true, nullptr);
        }
        else if (key == juce::Identifier ("download_link") && value.toString().endsWith ("fx"))
        {
            continue;
        }
        else if (target[key].toString() != value.toString())
        {
            target.setProperty (key, value, nullptr);
        }
    }

    for (const auto& key : strippedEntryKeys())
        target.removeProperty (key, nullptr);

    owner.sendChangeMessage();
    return true;
}

// ---- The store asset ---------------------------------------------------------------------------

bool ProcessorStoreReplies::updateAssetFromReply (juce::ValueTree reply, bool force)
{
    const juce::ScopedTryLock lock (owner.loadSaveLock);
    if (!lock.isLocked())
        return false;

    if (owner.sharedData->hasLibraryManager())
        owner.sharedData->getLibraryManager().addOrUpdateSample (reply.createCopy());

    if (!reply.hasProperty ("id"))
        return true;

    const bool isOwnedNow = owner.isPresetOwned();
    {
        // The host's thread reads "meta" under treeLock alone.
        const juce::ScopedLock tl (owner.treeLock);
        auto asset = owner.metaTree.getOrCreateChildWithName ("asset", nullptr);
        const int replyId = reply.getProperty ("id", -1);
        const int assetId = asset.getProperty ("id", -1);

        if (replyId == -1 || !(force || assetId == -1 || replyId == assetId))
            return true;

        for (int i = 0; i < reply.getNumProperties(); ++i)
        {
            const auto key = reply.getPropertyName (i);
            if (key == juce::Identifier ("owned"))
            {
                if (isOwnedNow || isTrue (reply[key]))
                    asset.setProperty (key, true, nullptr);
            }
            else
            {
                asset.setProperty (key, reply[key], nullptr);
            }
        }
    }

    // Fetch the medium when it is not on disk yet; there is nothing to fetch without a link.
    if (const auto link = getAssetLink(); link.toString (false).isNotEmpty())
    {
        const auto local = urlToLocalFile (link);
        if (local.isNotEmpty() && !juce::File (local).existsAsFile())
            owner.apiAdaptor->downloadToCache (link);
    }

    owner.sendChangeMessage();
    return true;
}

bool ProcessorStoreReplies::takeUploadedClip (const juce::ValueTree& clip)
{
    if (!clip.isValid() || (int) clip.getProperty ("id", -1) <= 0)
        return false;
    const juce::ScopedTryLock lock (owner.loadSaveLock);
    if (!lock.isLocked())
        return false;

    if (owner.sharedData->hasLibraryManager())
        owner.sharedData->getLibraryManager().addOrUpdateSample (clip.createCopy());
    {
        // The new clip replaces the asset whole: nothing of the store item the preset was made from
        // (its links, its owner) stays behind. Its file is on disk already, so nothing is fetched.
        const juce::ScopedLock tl (owner.treeLock);
        auto asset = owner.metaTree.getOrCreateChildWithName ("asset", nullptr);
        asset.removeAllProperties (nullptr);
        for (int i = 0; i < clip.getNumProperties(); ++i)
            asset.setProperty (clip.getPropertyName (i), clip.getProperty (clip.getPropertyName (i)), nullptr);
    }
    owner.sendChangeMessage();
    return true;
}

int ProcessorStoreReplies::getAssetId()
{
    // The load/save thread and the content tools ask too: the "meta" tree is read and its "asset"
    // child made under the tree lock.
    const juce::ScopedLock tl (owner.treeLock);
    const auto asset = owner.metaTree.getOrCreateChildWithName ("asset", nullptr);

    if (const int id = asset.getProperty ("id", -1); id != -1)
        return id;
    if (const int id = owner.metaTree.getProperty ("asset_id", -1); id != -1)
        return id;
    return owner.metaTree.getProperty ("asset_clip", -1);
}

juce::URL ProcessorStoreReplies::getAssetLink()
{
    juce::String text;
    {
        const juce::ScopedLock tl (owner.treeLock);
        const auto asset = owner.metaTree.getOrCreateChildWithName ("asset", nullptr);
        for (const auto* key : { "download_link", "audio_link", "preview_link" })
            if (text = asset[key].toString(); text.isNotEmpty())
                break;
    }

    // Relative links are the service's own; the canonical folder is rewritten in the full address.
    if (text.isNotEmpty())
        text = API_Adaptor::linkFromReply (text).toString (true).replace ("/API/Media/5462/", "/API/Media/1/");

    if (text.contains (InternalPlugin::outsideMarketLinkMarker))
        refreshAssetInfo (false);

    return text.isEmpty() ? juce::URL() : juce::URL (text);
}

void ProcessorStoreReplies::refreshAssetInfo (bool synchronous)
{
    // What to ask is read under the tree lock; the requests (a synchronous one waits for the
    // service) are made without it.
    bool hasMeta = false, hasSampleBank = false;
    int assetIdKey = 0;
    juce::String sampleBankName;
    {
        const juce::ScopedLock tl (owner.treeLock);
        hasMeta = owner.metaTree.isValid();
        if (owner.metaTree.hasProperty ("asset_id"))
            assetIdKey = owner.metaTree.getProperty ("asset_id", 0);
        hasSampleBank = owner.metaTree.hasProperty ("SampleBankName");
        sampleBankName = owner.metaTree["SampleBankName"].toString();
    }
    if (!hasMeta)
        return;

    const auto id = getAssetId();

    // A synchronous look-up answers through the newest recorded reply; it counts only when it is
    // the record asked for.
    const auto takeLatestReplyFor = [this] (int clipId)
    {
        const auto record = clipRecordOf (owner.apiAdaptor->getLatestReply().response);
        if ((int) record.getProperty ("id", -1) == clipId)
            updateAssetFromReply (record, false);
    };

    if (id == -1)
    {
        if (assetIdKey != 0)
        {
            owner.apiAdaptor->getAudioInfo (assetIdKey, true, owner.isPresetOwned());
            takeLatestReplyFor (assetIdKey);
        }
        else if (hasSampleBank)
        {
            const auto tree = owner.apiAdaptor->getAudioInfoByFilename (sampleBankName + "_sample.flac", true, {});
            updateAssetFromReply (clipRecordOf (tree), false);
        }
        return;
    }

    // The record is asked anew; the id stays, so that a queued answer is still recognised as this
    // asset's when it arrives.
    {
        const juce::ScopedLock tl (owner.treeLock);
        auto asset = owner.metaTree.getOrCreateChildWithName ("asset", nullptr);
        const auto assetId = asset["id"];
        asset.removeAllProperties (nullptr);
        if (!assetId.isVoid())
            asset.setProperty ("id", assetId, nullptr);
    }
    owner.apiAdaptor->getAudioInfo (id, synchronous, owner.isPresetOwned());
    if (synchronous)
        takeLatestReplyFor (id);
}

// ---- Ownership ---------------------------------------------------------------------------------

bool ProcessorStoreReplies::checkPresetOwnership (juce::ValueTree meta, int userId)
{
    const bool isClean = !isTrue (meta.getProperty ("dirty", true));
    const auto asset = meta.getChildWithName ("asset");

    // A price is compared as the number it is: 0.5 is not free.
    if (isClean && (double) meta.getProperty ("price", 1) == 0.0)
        return true;
    if (isClean && meta.getProperty ("pack", juce::String()).toString() == "Core")
        return true;
    if (isTrue (meta.getProperty ("owned", false)))
        return true;
    if (isTrue (asset.getProperty ("owned", false)))
        return true;
    // Nobody logged in (-1) is nobody's producer.
    return userId != -1 && (int) asset.getProperty ("producer_id", -11) == userId;
}

bool ProcessorStoreReplies::isPresetOwned()
{
    juce::ValueTree meta;
    {
        const juce::ScopedLock tl (owner.treeLock);
        meta = owner.metaTree.createCopy();
    }
    return checkPresetOwnership (meta, owner.sharedData->getUserId());
}

void ProcessorStoreReplies::setOwned (bool shouldBeOwned)
{
    // Also the load/save thread's, when "Default" loads.
    const juce::ScopedLock tl (owner.treeLock);
    if (isTrue (owner.metaTree["owned"]) != shouldBeOwned)
        owner.metaTree.setProperty ("owned", shouldBeOwned, nullptr);
}

bool ProcessorStoreReplies::isAssetOwned()
{
    const auto id = getAssetId();
    if (id == -1)
        return true;

    bool isAssetMarked = false;
    {
        const juce::ScopedLock tl (owner.treeLock);
        isAssetMarked = isTrue (owner.metaTree.getChildWithName ("asset")["owned"]);
    }
    const bool isLibraryMarked =
        owner.sharedData->hasLibraryManager() && owner.sharedData->getLibraryManager().isSampleOwned (id);

    if (!isAssetMarked && !isLibraryMarked)
        return false;

    if (!isAssetMarked)
        setAssetOwned (true);

    if (!isLibraryMarked && owner.sharedData->hasLibraryManager())
    {
        auto& library = owner.sharedData->getLibraryManager();
        const juce::ScopedLock sl (library.getLibraryLock());
        if (auto sample = library.getSampleById (id); sample.isValid())
            sample.setProperty ("owned", true, nullptr);
    }
    return true;
}

void ProcessorStoreReplies::setAssetOwned (bool shouldBeOwned)
{
    const juce::ScopedLock tl (owner.treeLock);
    auto asset = owner.metaTree.getOrCreateChildWithName ("asset", nullptr);
    if (isTrue (asset["owned"]) != shouldBeOwned)
        asset.setProperty ("owned", shouldBeOwned, nullptr);
}

// ---- Account -----------------------------------------------------------------------------------

void ProcessorStoreReplies::requestUserInfo (bool synchronous)
{
    const auto email = owner.sharedData->getUserEmail();
    if (email.isEmpty() || email == MySharedData::notLoggedInEmail)
        return;

    // The account's id key is "id" (what getUserId reads).
    if (owner.sharedData->getUserData().hasProperty ("id"))
        return;

    const auto reply = owner.apiAdaptor->getUserInfoByEmail (email, synchronous);
    if (!synchronous || !reply["email"].toString().equalsIgnoreCase (email))
        return;

    // The account tree belongs to the message thread (its changes are saved at once).
    if (juce::MessageManager::existsAndIsCurrentThread())
        owner.sharedData->mergeUserInfo (reply);
    else
        juce::MessageManager::callAsync ([shared = owner.sharedData, reply] { shared->mergeUserInfo (reply); });
}
