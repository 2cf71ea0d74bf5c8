/*
 * Keeps the library's trees in memory, loads and saves them, and fills them from store replies,
 * folder scans and pack installs. libraryLock guards the shared trees: lookups search and mark
 * nodes under it, then release it before asking the store. Answers arrive later through
 * changeListenerCallback, which merges them into the nodes that lookups have already handed out or
 * replaces those nodes. Pack archives take a separate path from installPack through the client's
 * download reply to the installer and packInstalled. One manager at a time holds the writing role
 * and saves the category files when it is destroyed.
 */
#include "content/LibraryManager.h"

#include "content/ConfinedPath.h"
#include "content/ContentServiceAddress.h"
#include "content/DownloadLocations.h"
#include "content/LibraryFiles.h"
#include "content/LibraryReader.h"
#include "content/PackDownloader.h"
#include "content/PackInstaller.h"
#include "base/DisplayName.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace
{
// The manager that writes the library files; others are read-only views (see the class comment).
std::atomic<LibraryManager*> writingManager{ nullptr };

// These names are stored in the library files and matched against the store's records, so changing
// one breaks the link to both. checkedServer is the manager's own mark that the store has been
// asked about a pack.
const juce::Identifier pathId ("path");
const juce::Identifier nameId ("name");
const juce::Identifier idId ("id");
const juce::Identifier checkedServerId ("checkedServer");
const juce::Identifier presetsId ("presets");
const juce::Identifier ownedId ("owned");

// The store requests queued on the library's own client.
class ClientStoreRequests final : public LibraryManager::StoreRequests
{
public:
    // Only a reference is kept, so the client has to outlive this object.
    explicit ClientStoreRequests (API_Adaptor& c)
        : client (c)
    {
    }

    void getAudioInfo (int clipId) override { client.getAudioInfo (clipId, false, false); }
    void getPackInfo (int packId) override { client.getPackInfo (packId); }
    void getPackInfoByName (const juce::String& packName) override { client.getPackInfoByName (packName); }
    void getPack (int packId) override { client.getPack (packId); }
    void getPackByName (const juce::String& product, const juce::String& packName) override
    {
        client.getPackByName (product, packName);
    }

private:
    API_Adaptor& client;
};

// Looks at one folder level only. The caller passes the same list for several folders, so "Pad.fx"
// in both the factory and the user folder yields a single "Pad".
void addNamesFromFolder (const juce::File& folder, int whatToFind, const juce::String& wildcard,
                         juce::StringArray& names)
{
    if (!folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, wildcard, whatToFind))
    {
        const auto name = entry.getFile().getFileNameWithoutExtension();
        if (!names.contains (name))
            names.add (name);
    }
}
} // namespace

//==================================================================================================
LibraryManager::Locations LibraryManager::Locations::standard()
{
    return { userRootFolder(), commonRootFolder() };
}

const juce::StringArray& LibraryManager::categoryNames()
{
    // The order is a contract: finishLoad pairs index i here with index i of its five trees and
    // flags. The names also serve as child types under libraryRoot and as file names in the
    // library folder, so renaming one detaches its saved data.
    static const juce::StringArray names{ "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
    return names;
}

LibraryManager::LibraryManager (Locations where, std::unique_ptr<StoreRequests> store)
    : locations (std::move (where))
    , storeRequests (std::move (store))
{
    // The exchange succeeds only while the slot is null, so of several managers the first takes
    // the writing role and the others become views, even if they are constructed at the same
    // moment on different threads.
    LibraryManager* expected = nullptr;
    isWritingManager = writingManager.compare_exchange_strong (expected, this);

    // A caller may pass its own request sink; null selects the one that queues on this manager's
    // client.
    if (storeRequests == nullptr)
        storeRequests = std::make_unique<ClientStoreRequests> (apiAdaptor);

    // Nothing may be written until finishLoad says so. A manager destroyed before its load
    // completes therefore does not replace the saved categories with empty trees.
    for (auto& flag : categoryIsWritable)
        flag = false;

    packDownloader = std::make_unique<PackDownloader> (*this);
    packInstaller = std::make_unique<PackInstaller> (locations.userRoot,
                                                     [this] (const juce::File& zipFile, const juce::Result& result)
                                                     { packInstalled (zipFile, result); });

    locations.sampleDownloadsFolder().createDirectory();

    libraryRoot.addListener (this);

    reader = std::make_unique<LibraryReader> (*this);
    reader->start();

    readSettingsFile();
    apiAdaptor.addChangeListener (this);

    // Views do not start a scan of their own; they show what has been loaded and what replies add.
    if (isWritingManager)
        startDefaultScan (locations.sampleDownloadsFolder());
}

LibraryManager::~LibraryManager()
{
    // The order matters here: background work ends first, then reply callbacks are cut off, and
    // only then are the trees written, so the files hold a settled state.
    packDownloader->stop();
    // An install in progress ends without changing anything; its archive stays in the download folder,
    // and installPack fetches it afresh when asked again.
    packInstaller.reset();
    // The scan before the reader: it may be waiting for the reader, and ends at once when asked.
    scanning.stopScan();
    reader->stop();
    apiAdaptor.removeChangeListener (this);

    scanning.closeScanWindows();

    if (isWritingManager)
    {
        // The role is given up only after writing, so a manager created meanwhile cannot become a
        // second writer of the same files.
        writeLibraryFiles();
        writingManager.store (nullptr);
    }

    libraryRoot.removeListener (this);
    reader.reset();
    packDownloader.reset();
}

//==================================================================================================
juce::StringArray LibraryManager::getPackFolderNames (const juce::String& productName) const
{
    juce::StringArray names;
    for (const auto& root : { locations.factoryPresetsFolder(), locations.userPresetsFolder() })
    {
        // Product names come from the store too: never leave the presets folder.
        const auto folder = ConfinedPath::resolve (root, juce::StringArray{ productName });
        // A refused product name contributes no names, which to the caller looks the same as a
        // folder that does not exist.
        if (folder.isValid())
            addNamesFromFolder (folder.getFile(), juce::File::findDirectories, "*", names);
    }
    names.sortNatural();
    return names;
}

juce::StringArray LibraryManager::getPresetNames (const juce::String& productName, const juce::String& packName) const
{
    juce::StringArray names;
    for (const auto& root : { locations.factoryPresetsFolder(), locations.userPresetsFolder() })
    {
        // Both names are passed as separate path components, so each is confined on its own and a
        // separator inside one cannot form a deeper path.
        const auto folder = ConfinedPath::resolve (root, juce::StringArray{ productName, packName });
        if (folder.isValid())
            addNamesFromFolder (folder.getFile(), juce::File::findFiles, "*.fx", names);
    }
    names.sortNatural();
    return names;
}

//==================================================================================================
// Scanning

void LibraryManager::startDefaultScan (const juce::File& defaultFolder)
{
    scanning.startDefaultScan (defaultFolder, locations.userDownloadsFolder());
}

void LibraryManager::scanFolders (const juce::FileSearchPath& folders)
{
    JUCE_ASSERT_MESSAGE_THREAD
    searchPath = folders;
    // The folders were also kept in searchPath just above, because writeScanFolders saves that
    // list and not the scanner's.
    scanning.scanFolders (folders);
}

//==================================================================================================
// Library files

bool LibraryManager::waitUntilLoaded (int timeoutMs) const
{
    // False covers two cases: the time ran out, or the wait ended without loaded being set. Do not
    // call this while holding libraryLock, since finishLoad needs the lock before it can signal.
    return readerFinished.wait (timeoutMs) && loaded.load();
}

void LibraryManager::finishLoad (const std::array<juce::ValueTree, 5>& trees, const std::array<bool, 5>& writable)
{
    {
        const juce::ScopedLock lock (libraryLock);
        const auto& names = categoryNames();
        for (int i = 0; i < names.size(); ++i)
        {
            // An invalid tree leaves its category as it is. A valid one replaces the category's
            // properties and children, so nodes added before the load disappear; the lookups that
            // test loaded avoid adding such nodes.
            if (trees[(size_t) i].isValid())
                libraryRoot.getOrCreateChildWithName (names[i], nullptr)
                    .copyPropertiesAndChildrenFrom (trees[(size_t) i], nullptr);
            categoryIsWritable[(size_t) i] = writable[(size_t) i];
        }
        // The marks are saved along with the trees, so without this step a pack asked about in an
        // earlier run would not be asked about again.
        clearCheckedServer (packs);
        clearCheckedServer (audioPacks);
        // Set while the lock is held, so a lookup under the lock sees either the state before the
        // load or the finished one, never a half-copied library.
        loaded = true;
    }
    // Signalled after the lock is released, so a woken thread can enter the library at once.
    readerFinished.signal();
    sendChangeMessage();
}

void LibraryManager::readScanFolders (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;
    const auto pathList = settings.getOrCreateChildWithName ("PathList", nullptr);
    for (const auto& child : pathList)
    {
        const auto path = child[pathId].toString();
        // The test for an absolute path comes before the File is built, as juce::File expects a
        // full path. Folders that do not exist now are left out of searchPath and so also out of
        // the settings saved from it.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
            searchPath.addIfNotAlreadyThere (juce::File (path));
    }
}

void LibraryManager::writeScanFolders (juce::ValueTree settings) const
{
    // readScanFolders looks only for PathList, so this empty child has no effect on reading the
    // folders back.
    settings.appendChild (juce::ValueTree ("Library"), nullptr);
    juce::ValueTree pathList ("PathList");
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
        pathList.appendChild (juce::ValueTree ("pathType", { { pathId, searchPath[i].getFullPathName() } }), nullptr);
    settings.appendChild (pathList, nullptr);
}

void LibraryManager::readSettingsFile()
{
    const auto file = locations.libraryFolder().getChildFile (settingsFileName);
    if (!file.existsAsFile())
    {
        const auto parent = file.getParentDirectory();
        // A stray file named "Library" is dealt with at the first write; nothing is created in its place.
        if (!parent.existsAsFile() && parent.createDirectory().wasOk())
            file.create();
    }

    // The empty file created above reads as missing, so a first run simply starts without scan
    // folders. An unreadable file is moved away here, before the write at shutdown would replace
    // it.
    const auto result = LibraryFiles::read (file);
    if (result.status == LibraryFiles::ReadStatus::loaded)
        readScanFolders (result.tree);
    else if (result.status == LibraryFiles::ReadStatus::unreadable)
        LibraryFiles::keepAside (file);
}

void LibraryManager::writeLibraryFiles()
{
    auto folder = locations.libraryFolder();
    // A file in the folder's place is kept aside rather than deleted.
    if (folder.existsAsFile())
        LibraryFiles::keepAside (folder);
    folder.createDirectory();

    const auto& names = categoryNames();
    {
        // Held through the disk writes as well, so the trees cannot change halfway through a file;
        // other users of the lock wait that long.
        const juce::ScopedLock lock (libraryLock);
        for (int i = 0; i < names.size(); ++i)
            if (categoryIsWritable[(size_t) i])
                LibraryFiles::write (folder.getChildFile (names[i]), libraryRoot.getChildWithName (names[i]));
    }

    juce::ValueTree settings ("settings");
    writeScanFolders (settings);
    // The settings do not depend on the category flags, so the scan folders are saved even when no
    // category may be written.
    LibraryFiles::write (folder.getChildFile (settingsFileName), settings);
}

//==================================================================================================
// Store entries

juce::ValueTree LibraryManager::getSampleById (int clipId)
{
    // The result is a handle to the shared node, not a copy, so callers take libraryLock again
    // before they read or change its properties. An unknown clip gives an invalid tree now and may
    // be found on a later call, once its details have been added.
    juce::ValueTree node;
    {
        const juce::ScopedLock lock (libraryLock);
        node = findChildWithProperty (samples, idId, clipId);
    }
    // The request goes out after the lock is released, so the client is not entered with the
    // library locked. No placeholder is made for clips, so repeated calls for an unknown clip send
    // repeated requests; -1 stands for no clip.
    if (!node.isValid() && clipId != -1)
        storeRequests->getAudioInfo (clipId);
    return node;
}

bool LibraryManager::isSampleOwned (int clipId)
{
    // Looked up before the lock is taken, because an unknown clip makes getSampleById send a store
    // request. Such a clip counts as not owned.
    const auto node = getSampleById (clipId);
    const juce::ScopedLock lock (libraryLock);
    return node.isValid() && static_cast<bool> (node[ownedId]);
}

void LibraryManager::addOrUpdateSample (const juce::ValueTree& storeItem)
{
    // An item without an id reads as -1 and is ignored, so it cannot create a node that later
    // lookups would match by accident.
    const int clipId = storeItem.getProperty (idId, -1);
    if (clipId == -1)
        return;

    const juce::ScopedLock lock (libraryLock);
    auto node = findChildWithProperty (samples, idId, clipId);
    if (!node.isValid())
    {
        node = juce::ValueTree ("sample", { { idId, clipId } });
        samples.appendChild (node, nullptr);
    }
    // This replaces the whole content of the node: a property set locally, such as "owned",
    // survives only if the store item carries it too.
    node.copyPropertiesAndChildrenFrom (storeItem, nullptr);
}

juce::ValueTree LibraryManager::getAudioPackById (int packId)
{
    juce::ValueTree node;
    {
        const juce::ScopedLock lock (libraryLock);
        node = findChildWithProperty (audioPacks, idId, packId);
        if (node.isValid())
            return node;

        // The placeholder holds the id, so mergePackRecord later finds this same node and fills it
        // in place. Once it is in the list, a second call for the same id returns early above and
        // sends nothing.
        node = juce::ValueTree ("pack", { { idId, packId }, { checkedServerId, true } });
        // Before the load a new node would be wiped by it, so it is handed out detached.
        if (loaded)
            audioPacks.appendChild (node, nullptr);
    }
    storeRequests->getPackInfo (packId);
    return node;
}

// The caller must hold libraryLock. The request itself is left to the caller through shouldAsk, so
// that it can be sent after the lock is released.
juce::ValueTree LibraryManager::findOrCreateNamedPack (juce::ValueTree list, const juce::String& packName,
                                                       bool& shouldAsk)
{
    const auto displayName = makeDisplayName (packName);
    // The name is tried as given first, then in its display form, so an entry stored under either
    // spelling is found before a new one is made.
    auto node = findChildWithProperty (list, nameId, packName);
    if (!node.isValid())
        node = findChildWithProperty (list, nameId, displayName);
    if (!node.isValid())
    {
        node = juce::ValueTree ("pack", { { nameId, displayName } });
        if (loaded)
            list.appendChild (node, nullptr);
    }
    // Brings an entry found under the raw spelling over to the display form, so the list settles
    // on one spelling per pack.
    if (packName != displayName)
        node.setProperty (nameId, displayName, nullptr);

    // An id means the store has already described the pack, and the mark means it has been asked.
    // Setting the mark under the same lock lets only one of two simultaneous callers ask about a
    // listed pack.
    shouldAsk = !node.hasProperty (idId) && !node.hasProperty (checkedServerId);
    if (shouldAsk)
        node.setProperty (checkedServerId, true, nullptr);
    return node;
}

juce::ValueTree LibraryManager::getAudioPack (const juce::String& packName)
{
    bool shouldAsk = false;
    juce::ValueTree node;
    {
        const juce::ScopedLock lock (libraryLock);
        node = findOrCreateNamedPack (audioPacks, packName, shouldAsk);
    }
    // The store is asked with the name as the caller gave it, not with the display form kept in
    // the node.
    if (shouldAsk)
        storeRequests->getPackInfoByName (packName);
    return node;
}

// The caller must hold libraryLock, since a product seen for the first time gets a new child here.
// An empty name gives an invalid tree, which callers have to test for.
juce::ValueTree LibraryManager::packListFor (const juce::String& productName)
{
    if (productName == samplePlayerProduct)
        return audioPacks;
    if (productName.isEmpty())
        return {};
    return packs.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::getPack (const juce::String& productName, const juce::String& packName)
{
    // Checked before the lock because getAudioPack does its own locking and sends its own request.
    if (productName == samplePlayerProduct)
        return getAudioPack (packName);

    bool shouldAsk = false;
    juce::ValueTree node;
    {
        const juce::ScopedLock lock (libraryLock);
        const auto list = packListFor (productName);
        if (!list.isValid())
            return {};
        node = findOrCreateNamedPack (list, packName, shouldAsk);
    }
    if (shouldAsk)
        storeRequests->getPackByName (productName, packName);
    return node;
}

juce::ValueTree LibraryManager::getPackById (const juce::String& productName, int packId)
{
    if (productName == samplePlayerProduct)
        return getAudioPackById (packId);

    bool shouldAsk = false;
    juce::ValueTree node;
    {
        const juce::ScopedLock lock (libraryLock);
        auto list = packListFor (productName);
        if (!list.isValid())
            return {};
        node = findChildWithProperty (list, idId, packId);
        // An invalid node has no properties, so this covers both an unknown pack and a listed one
        // not yet asked about. For id 12, the first call marks or creates the node and asks; while
        // the mark stays, the next call only returns it. With -1 the search result is returned as
        // found, valid or not.
        if (packId != -1 && !node.hasProperty (checkedServerId))
        {
            if (node.isValid())
                node.setProperty (checkedServerId, true, nullptr);
            else
            {
                node = juce::ValueTree ("pack", { { idId, packId }, { checkedServerId, true } });
                list.appendChild (node, nullptr);
            }
            shouldAsk = true;
        }
    }
    if (shouldAsk)
        storeRequests->getPack (packId);
    return node;
}

// The caller must hold libraryLock. Replies can be seen again on later callbacks, so merging the
// same record twice has to give the same result: the id finds the existing node and known presets
// are skipped.
void LibraryManager::mergePackRecord (juce::ValueTree list, const juce::ValueTree& record)
{
    if (!list.isValid() || !record.hasProperty (idId) || !record.hasProperty (nameId))
        return;

    auto node = findChildWithProperty (list, idId, record[idId]);
    if (!node.isValid())
    {
        // An entry known by name only, such as a placeholder from getPack, is replaced and not
        // updated. Its own presets go with it, and a handle someone still holds then refers to a
        // detached node.
        const auto namedNode = findChildWithProperty (list, nameId, record[nameId]);
        if (namedNode.isValid())
            list.removeChild (namedNode, nullptr);
        node = juce::ValueTree ("pack");
        list.appendChild (node, nullptr);
    }
    // Replaces the node's properties, dropping those the record lacks, checkedServer included, but
    // leaves its children, so presets already listed stay.
    node.copyPropertiesFrom (record, nullptr);

    auto nodePresets = node.getOrCreateChildWithName (presetsId, nullptr);
    const auto recordPresets = record.getChildWithName (presetsId);
    // The record lists its presets as an array of names, which arrives as indexed properties:
    // ["Warm", "Bright"] is "0" = "Warm" and "1" = "Bright", and each becomes a "preset" child.
    // Presets are only added here, so one missing from the record is not removed.
    for (int i = 0; i < recordPresets.getNumProperties(); ++i)
    {
        const auto presetName = recordPresets[recordPresets.getPropertyName (i)].toString();
        if (!nodePresets.getChildWithProperty (nameId, presetName).isValid())
            nodePresets.appendChild (juce::ValueTree ("preset", { { nameId, presetName } }), nullptr);
    }
}

void LibraryManager::addClipPackInfo (const juce::ValueTree& record)
{
    const juce::ScopedLock lock (libraryLock);
    mergePackRecord (audioPacks, record);
}

void LibraryManager::addServerPack (const juce::String& productName, const juce::ValueTree& record)
{
    // Tested before packListFor is called, because that call would otherwise leave an empty
    // product list behind for a record that is then ignored.
    if (!record.hasProperty (idId) || !record.hasProperty (nameId))
        return;
    const juce::ScopedLock lock (libraryLock);
    mergePackRecord (packListFor (productName), record);
}

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &apiAdaptor)
    {
        const auto base = API_Adaptor::getBaseAddress();
        const auto replies = apiAdaptor.getReplies();

        // The loop runs over this method's own array, so the removals from the client made during
        // an install do not shift the indexes.
        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference (i);
            // The address is taken without its parameters, so it can be compared with a fixed
            // request path whatever was asked for.
            const auto address = reply.url.toString (false);
            const auto& response = reply.response;

            if (address == base + "clip/get_pack_info/")
            {
                // The clip pack reply names its pack "pack_name"; take it as the name it lacks.
                auto record = response.createCopy();
                if (!record.hasProperty (nameId) && record.hasProperty ("pack_name"))
                    record.setProperty (nameId, record["pack_name"], nullptr);
                addClipPackInfo (record);
            }
            else if (address == base + "presets/get_pack/")
            {
                if (response.hasProperty ("plugin"))
                    addServerPack (response["plugin"].toString(), response);
            }
            else if (address == base + "clip/purchase/")
            {
                if (reply.id <= lastPurchaseReplyId)
                    continue;
                lastPurchaseReplyId = reply.id;
                if (response.hasProperty ("clip_id"))
                {
                    auto node = getSampleById (static_cast<int> (response["clip_id"]));
                    // Taken after getSampleById, which may send a request for a clip not listed
                    // yet. In that case the node is invalid and no ownership is recorded here.
                    const juce::ScopedLock lock (libraryLock);
                    if (node.isValid())
                        node.setProperty (ownedId, 1, nullptr);
                }
            }
            else if (address.startsWith ("file"))
            {
                // A finished download is reported under a file address, with the local path in the
                // reply's text.
                installFinishedPack (reply);
                apiAdaptor.removeOldReplies();
            }
        }
    }
    sendChangeMessage();
}

//==================================================================================================
// Pack downloads and installs

void LibraryManager::downloadPack (const juce::String& productName, int packId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    packDownloader->stop();
    // The previous download has already been stopped at this point, so a call that returns early
    // here or below still cancels it.
    if (productName.isEmpty())
        return;

    const auto pack = getPackById (productName, packId);
    if (!pack.isValid())
        return;

    juce::String packName;
    {
        // The pack is a shared node that another thread may be changing, so its name is copied out
        // under the lock.
        const juce::ScopedLock lock (libraryLock);
        packName = pack["name"].toString();
    }
    // Refreshes the pack's preset list for later runs; this run works from the list known now.
    storeRequests->getPackByName (productName, packName);
    packDownloader->download (pack);
}

void LibraryManager::cancelPackDownload()
{
    packDownloader->stop();
}

bool LibraryManager::isDownloadingPack (int packId) const
{
    return packDownloader->isDownloading (packId);
}

float LibraryManager::getDownloadProgress() const
{
    return packDownloader->getProgress();
}

juce::Result LibraryManager::installPack (const juce::URL& address)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!juce::URL::isProbablyAWebsiteURL (address.toString (false)))
        return juce::Result::fail ("The pack's link is not a web address.");
    // Packs unpack into the user's content: one fetched over plain http could be swapped on its way.
    if (!ContentServiceAddress::isAcceptable (address))
        return juce::Result::fail ("The pack was not installed: its link is not a secure (https) address.");

    const auto local = localFileForLink (address);
    if (!local.isValid())
        return juce::Result::fail ("The pack was not installed: its link names no file of the download folder.");

    // A copy left behind by an earlier run would be kept as present, and then no download, and so no
    // install, would follow.
    const auto file = local.getFile();
    // Tested before the deletion below, which would otherwise take the archive away from the
    // installer while it is reading it.
    if (packInstaller->isHandling (file))
        return juce::Result::ok(); // the same archive is being installed right now
    // A file still being downloaded is left alone, so asking twice for the same pack does not
    // destroy the first request's partial file.
    if (file.existsAsFile() && !apiAdaptor.isDownloading (file.getFullPathName()))
        file.deleteFile();

    const auto started = apiAdaptor.downloadToCache (address);
    // The full path is the key installFinishedPack looks for. It is noted only when the download
    // was accepted, and once even if the pack is requested twice, so a single removal clears it.
    if (started.wasOk())
        pendingInstalls.addIfNotAlreadyThere (file.getFullPathName());
    return started;
}

void LibraryManager::installFinishedPack (const API_Adaptor::Response& reply)
{
    if (!juce::File::isAbsolutePath (reply.text))
        return;

    // Only archives that installPack asked for: a zip that arrives for another reason (a clip, a
    // download started elsewhere on this client) is a file like any other and is left alone.
    const juce::File file (reply.text);
    if (!pendingInstalls.contains (file.getFullPathName()))
        return;
    // Taken off the list before the file is examined, so the request is used up whatever the
    // outcome, and seeing the same reply again does not start a second install.
    pendingInstalls.removeString (file.getFullPathName());

    if (file.getFileExtension() != ".zip" || !file.existsAsFile())
        return;
    // The reply belongs to the callback's own array, so it remains valid after the client drops
    // its copy.
    apiAdaptor.removeReply (reply);
    packInstaller->install (file);
}

bool LibraryManager::isInstallingPack() const
{
    return packInstaller->isBusy();
}

void LibraryManager::packInstalled (const juce::File& zipFile, const juce::Result& result)
{
    if (result.failed())
        juce::Logger::writeToLog (result.getErrorMessage());
    showToastMessage (result.wasOk() ? "New Presets Installed" : "Install Failed");
    // The archive goes after a failure too, so a damaged one is not kept and the next installPack
    // downloads it again.
    zipFile.deleteFile();
    // The pack's presets are in its folder now; the views reread the folders.
    sendChangeMessage();
}
