#include "content/LibraryManager.h"

#include "content/AudioScanner.h"
#include "content/ConfinedPath.h"
#include "content/DownloadLocations.h"
#include "content/EndDetectingStream.h"
#include "content/LibraryFiles.h"
#include "content/LibraryReader.h"
#include "content/MpegFrameChecker.h"
#include "content/PackDownloader.h"
#include "content/ZipInstaller.h"
#include "base/DisplayName.h"
#include "base/RegularFile.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace
{
// The manager that writes the library files; others are read-only views (see the class comment).
std::atomic<LibraryManager*> writingManager{ nullptr };

const juce::Identifier pathId ("path");
const juce::Identifier audioFileId ("audioFile");
const juce::Identifier nameId ("name");
const juce::Identifier idId ("id");
const juce::Identifier checkedServerId ("checkedServer");
const juce::Identifier presetsId ("presets");
const juce::Identifier artistId ("artist");
const juce::Identifier titleId ("title");
const juce::Identifier ownedId ("owned");
const juce::Identifier directoriesId ("directories");

// Paths are stored with the platform's separators already; on POSIX systems there is nothing to do
// (putting a drive letter in front of "/home/..." would make every stored path unusable).
juce::String makeNativePath (const juce::String& path)
{
#if JUCE_WINDOWS
    auto native = path.replaceCharacter ('/', '\\');
    if (native.startsWithChar ('\\') && !native.startsWith ("\\\\"))
        native = "C:" + native;
    return native;
#else
    return path;
#endif
}

void setIfMissing (juce::ValueTree& node, const juce::Identifier& name, const juce::var& value)
{
    if (!node.hasProperty (name))
        node.setProperty (name, value, nullptr);
}

juce::ValueTree findPreOrder (const juce::ValueTree& node, const juce::Identifier& property, const juce::String& value)
{
    if (node.hasProperty (property) && node[property].toString() == value)
        return node;
    for (const auto& child : node)
        if (auto found = findPreOrder (child, property, value); found.isValid())
            return found;
    return {};
}

// The store requests queued on the library's own client.
class ClientStoreRequests final : public LibraryManager::StoreRequests
{
public:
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
    static const juce::StringArray names{ "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
    return names;
}

LibraryManager::LibraryManager (Locations where, std::unique_ptr<StoreRequests> store)
    : locations (std::move (where))
    , storeRequests (std::move (store))
{
    LibraryManager* expected = nullptr;
    isWritingManager = writingManager.compare_exchange_strong (expected, this);

    if (storeRequests == nullptr)
        storeRequests = std::make_unique<ClientStoreRequests> (apiAdaptor);

    for (auto& flag : categoryIsWritable)
        flag = false;

    packDownloader = std::make_unique<PackDownloader> (*this);

    locations.sampleDownloadsFolder().createDirectory();

    // Inserted at the front one by one: the root ends up "AudioPacks", "Packs", "Presets", "Samples", "Tracks".
    for (auto* category : { &tracks, &samples, &presets, &packs, &audioPacks })
        libraryRoot.addChild (*category, 0, nullptr);
    libraryRoot.addListener (this);

    audioFormats.registerBasicFormats();

    reader = std::make_unique<LibraryReader> (*this);
    reader->start();

    readSettingsFile();
    apiAdaptor.addChangeListener (this);

    if (isWritingManager)
        startDefaultScan (locations.sampleDownloadsFolder());
}

LibraryManager::~LibraryManager()
{
    packDownloader->stop();
    // The scan before the reader: it may be waiting for the reader, and ends at once when asked.
    stopScan();
    reader->stop();
    apiAdaptor.removeChangeListener (this);

    for (auto& window : scanWindows)
        delete window.getComponent();
    scanWindows.clear();

    if (isWritingManager)
    {
        writeLibraryFiles();
        writingManager.store (nullptr);
    }

    libraryRoot.removeListener (this);
    reader.reset();
    packDownloader.reset();
}

//==================================================================================================
juce::ValueTree LibraryManager::getSample (int index)
{
    const juce::ScopedLock lock (libraryLock);
    return samples.getChild (index);
}

juce::ValueTree LibraryManager::findItemForFile (const juce::String& path)
{
    const juce::ScopedLock lock (libraryLock);
    if (auto found = findPreOrder (libraryRoot, pathId, path); found.isValid())
        return found;
    return findPreOrder (libraryRoot, audioFileId, path);
}

juce::ValueTree LibraryManager::getProductTree (const juce::String& productName)
{
    const juce::ScopedLock lock (libraryLock);
    if (productName == samplePlayerProduct)
        return samples;
    if (productName.isEmpty())
        return {};
    return presets.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::findPack (const juce::String& productName, const juce::String& itemName)
{
    const juce::ScopedLock lock (libraryLock);
    const auto product = getProductTree (productName);
    return product.isValid() ? product.getChildWithProperty (nameId, itemName) : juce::ValueTree();
}

juce::StringArray LibraryManager::getPackFolderNames (const juce::String& productName) const
{
    juce::StringArray names;
    for (const auto& root : { locations.factoryPresetsFolder(), locations.userPresetsFolder() })
    {
        // Product names come from the store too: never leave the presets folder.
        const auto folder = ConfinedPath::resolve (root, juce::StringArray{ productName });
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
        const auto folder = ConfinedPath::resolve (root, juce::StringArray{ productName, packName });
        if (folder.isValid())
            addNamesFromFolder (folder.getFile(), juce::File::findFiles, "*.fx", names);
    }
    names.sortNatural();
    return names;
}

int LibraryManager::ItemSorter::compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const
{
    if (primary.isNull())
        return 0;
    const int order = first[primary].toString().compareNatural (second[primary].toString());
    if (order != 0 || secondary.isNull())
        return order;
    return first[secondary].toString().compareNatural (second[secondary].toString());
}

void LibraryManager::sortInPlace (juce::ValueTree& category, const ItemSorter& sorter)
{
    std::vector<juce::ValueTree> nodes;
    nodes.reserve ((size_t) category.getNumChildren());
    for (const auto& child : category)
        nodes.push_back (child);

    // Stable, so equal entries keep their places and the menu does not shuffle between builds.
    std::stable_sort (nodes.begin(), nodes.end(),
                      [&sorter] (const juce::ValueTree& a, const juce::ValueTree& b)
                      { return sorter.compareElements (a, b) < 0; });

    bool isSorted = true;
    for (size_t i = 0; i < nodes.size() && isSorted; ++i)
        isSorted = category.getChild ((int) i) == nodes[i];
    if (isSorted)
        return;

    // The same nodes again in the new order. juce::ValueTree::sort moves one child at a time with a
    // search for each (quadratic: seconds for a large library, on the message thread, under the lock).
    category.removeAllChildren (nullptr);
    for (const auto& node : nodes)
        category.appendChild (node, nullptr);
}

juce::PopupMenu LibraryManager::getSamplesMenu()
{
    return buildMenu (samples, samplesMenuCache, firstSampleMenuId, juce::Colours::lightblue, samplesIconNumber);
}

juce::PopupMenu LibraryManager::getTracksMenu()
{
    return buildMenu (tracks, tracksMenuCache, 1, juce::Colours::lightseagreen, tracksIconNumber);
}

juce::PopupMenu LibraryManager::buildMenu (juce::ValueTree& category, juce::ValueTree& cache, int firstId,
                                           juce::Colour colour, int iconNumber)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedTryLock lock (libraryLock);
        if (lock.isLocked())
        {
            sortInPlace (category, ItemSorter{ artistId, titleId });
            cache = category.createCopy();
        }
    }

    // From here on only the message thread's own copy is read.
    juce::PopupMenu menu, pending;
    juce::String currentArtist;

    const auto flush = [&]
    {
        if (pending.getNumItems() == 0)
            return;
        std::unique_ptr<juce::Drawable> image;
        if (menuIconSource != nullptr)
            image = menuIconSource (iconNumber);
        menu.addSubMenu (currentArtist, pending, true, std::move (image), false);
        pending = juce::PopupMenu();
    };

    for (int i = 0; i < cache.getNumChildren(); ++i)
    {
        const auto child = cache.getChild (i);
        const auto artist = child[artistId].toString();
        if (artist != currentArtist)
            flush();
        currentArtist = artist;
        pending.addColouredItem (firstId + i, child[titleId].toString(),
                                 colour.withRotatedHue (static_cast<float> (i) / 1000.0f), true, false);
    }
    flush();
    return menu;
}

//==================================================================================================
// Scanning

void LibraryManager::startDefaultScan (const juce::File& defaultFolder)
{
    juce::StringArray folders;
    {
        const juce::ScopedLock lock (libraryLock);
        auto directories = libraryRoot.getOrCreateChildWithName (directoriesId, nullptr);
        const auto path = defaultFolder.getFullPathName();
        if (!directories.getChildWithProperty (pathId, path).isValid())
            directories.appendChild (juce::ValueTree ("dir", { { pathId, path } }), nullptr);

        for (const auto& dir : directories)
        {
            const auto folder = dir[pathId].toString();
            if (juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
                folders.addIfNotAlreadyThere (folder);
        }
    }
    if (locations.userDownloadsFolder().isDirectory())
        folders.addIfNotAlreadyThere (locations.userDownloadsFolder().getFullPathName());

    startScan (folders);
}

void LibraryManager::scanFolders (const juce::FileSearchPath& folders)
{
    JUCE_ASSERT_MESSAGE_THREAD
    searchPath = folders;

    // The previous scan ends first, so it cannot add nodes to the trees being emptied.
    stopScan();

    juce::StringArray list;
    {
        const juce::ScopedLock lock (libraryLock);
        auto directories = libraryRoot.getOrCreateChildWithName (directoriesId, nullptr);
        for (int i = 0; i < folders.getNumPaths(); ++i)
        {
            const auto path = folders[i].getFullPathName();
            if (path.isEmpty())
                continue;
            list.addIfNotAlreadyThere (path);
            if (!directories.getChildWithProperty (pathId, path).isValid())
                directories.appendChild (juce::ValueTree ("dir", { { pathId, path } }), nullptr);
        }
    }
    // The new scan empties the trees once the library files are loaded: emptied before, they would
    // be filled again by the load.
    startScan (list, true);
}

void LibraryManager::removeScannedNodes()
{
    const juce::ScopedLock lock (libraryLock);
    // Only the scanner's own nodes go; store clips ("sample") keep their owned flags.
    for (auto* category : { &samples, &tracks })
        for (int i = category->getNumChildren(); --i >= 0;)
        {
            const auto type = category->getChild (i).getType().toString();
            if (type == "Sample" || type == "Track")
                category->removeChild (i, nullptr);
        }
}

void LibraryManager::startScan (const juce::StringArray& folders, bool shouldReplaceScannedNodes)
{
    stopScan();
    auto next = std::make_unique<AudioScanner> (*this, folders, shouldReplaceScannedNodes);
    next->start();

    std::unique_ptr<AudioScanner> previous;
    {
        const juce::ScopedLock lock (scannerLock);
        previous = std::exchange (scanner, std::move (next));
    }
}

void LibraryManager::stopScan()
{
    // The scanner is only replaced on the message thread, which is the caller, so it stays alive here.
    AudioScanner* current = nullptr;
    {
        const juce::ScopedLock lock (scannerLock);
        current = scanner.get();
    }
    if (current != nullptr)
        current->stop();
}

bool LibraryManager::isScanning() const
{
    const juce::ScopedLock lock (scannerLock);
    return scanner != nullptr && scanner->isRunning();
}

bool LibraryManager::waitForScanToFinish (int timeoutMs) const
{
    const juce::ScopedLock lock (scannerLock);
    return scanner == nullptr || scanner->waitUntilFinished (timeoutMs);
}

LibraryManager::AudioFileFacts LibraryManager::probeAudioFile (const juce::File& file) const
{
    AudioFileFacts facts;
    facts.file = file;

    // Listed only what the clip loader will load: a regular file (a FIFO would block the scan in
    // open()), read by the format its name gives, holding audio all the way to its announced end.
    juce::String whyNot;
    auto* format = audioFormats.findFormatForFileExtension (file.getFileExtension());
    auto stream = format != nullptr ? RegularFile::openForReading (file, whyNot) : nullptr;
    if (stream == nullptr)
        return facts;

    auto* checked = new EndDetectingStream (std::move (stream));
    std::unique_ptr<juce::AudioFormatReader> audio (format->createReaderFor (checked, true));
    if (audio == nullptr || !(audio->sampleRate > 0.0) || audio->lengthInSamples <= 0 || audio->numChannels == 0)
        return facts;

    auto lengthSamples = audio->lengthInSamples;
    if (dynamic_cast<juce::MP3AudioFormat*> (format) != nullptr)
    {
        const auto frames = MpegFrameChecker::check (file);
        if (frames.result != MpegFrameChecker::Result::complete)
            return facts;
        if (frames.lengthSamples > 0)
            lengthSamples = std::min (lengthSamples, frames.lengthSamples);
    }
    else if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr ||
             dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
    {
        // The last frame must be there: a cut file reads short.
        juce::AudioBuffer<float> lastFrame ((int) audio->numChannels, 1);
        checked->resetFlags();
        audio->read (&lastFrame, 0, 1, lengthSamples - 1, true, true);
        if (checked->hasMissingData (*format))
            return facts;
    }

    facts.isReadable = true;
    facts.lengthSeconds = static_cast<double> (static_cast<float> (lengthSamples) / audio->sampleRate);
    const auto wholeSeconds = static_cast<juce::int64> (static_cast<double> (lengthSamples) / audio->sampleRate);
    facts.isTrack = wholeSeconds >= 60;
    return facts;
}

void LibraryManager::fillMissingFromFacts (juce::ValueTree& node, const AudioFileFacts& facts)
{
    if (!facts.isReadable)
        return;
    const auto name = facts.file.getFileNameWithoutExtension();
    setIfMissing (node, "filename", name);
    setIfMissing (node, nameId, name);
    setIfMissing (node, titleId, name);
    setIfMissing (node, "source", facts.file.getFullPathName());
    setIfMissing (node, "length", facts.lengthSeconds);
    setIfMissing (node, "duration", facts.lengthSeconds);
    setIfMissing (node, artistId, facts.file.getParentDirectory().getFileName());
}

void LibraryManager::applySampleFacts (juce::ValueTree& node, const AudioFileFacts& facts)
{
    const auto legalName = juce::File::createLegalFileName (facts.file.getFileNameWithoutExtension());
    const auto path = facts.file.getFullPathName();
    node.setProperty (titleId, legalName, nullptr);
    node.setProperty ("filename", legalName, nullptr);
    node.setProperty (pathId, path, nullptr);
    node.setProperty ("source", path, nullptr);
    node.setProperty ("originalFile", path, nullptr);
    node.setProperty (artistId, facts.file.getParentDirectory().getFileName(), nullptr);
    fillMissingFromFacts (node, facts);
}

void LibraryManager::applyTrackFacts (juce::ValueTree& node, const AudioFileFacts& facts)
{
    const auto path = facts.file.getFullPathName();
    node.setProperty (pathId, path, nullptr);
    node.setProperty ("originalFile", path, nullptr);
    fillMissingFromFacts (node, facts);
    node.setProperty (artistId, facts.file.getParentDirectory().getFileName(), nullptr);
}

void LibraryManager::applyScannedFiles (const juce::Array<AudioFileFacts>& batch, ScanIndex& index)
{
    const juce::ScopedLock lock (libraryLock);

    // Kept across batches, so a large library's merge stays linear and each hold of the lock short.
    const auto refresh =
        [] (const juce::ValueTree& category, std::unordered_map<juce::String, juce::ValueTree>& map, int& count)
    {
        if (count == category.getNumChildren())
            return;
        map.clear();
        map.reserve ((size_t) category.getNumChildren());
        for (const auto& child : category)
            if (child.hasProperty (pathId))
                map.emplace (child[pathId].toString(), child);
        count = category.getNumChildren();
    };
    refresh (samples, index.samples, index.samplesCount);
    refresh (tracks, index.tracks, index.tracksCount);

    for (const auto& facts : batch)
    {
        auto& map = facts.isTrack ? index.tracks : index.samples;
        auto& category = facts.isTrack ? tracks : samples;
        const auto path = facts.file.getFullPathName();

        juce::ValueTree node;
        if (auto found = map.find (path);
            found != map.end() && found->second.getParent() == category && found->second[pathId].toString() == path)
            node = found->second;
        else
        {
            node = juce::ValueTree (facts.isTrack ? "Track" : "Sample");
            category.appendChild (node, nullptr);
            map[path] = node;
        }

        if (facts.isTrack)
            applyTrackFacts (node, facts);
        else
            applySampleFacts (node, facts);
    }
    index.samplesCount = samples.getNumChildren();
    index.tracksCount = tracks.getNumChildren();
}

juce::ValueTree LibraryManager::addSampleFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    const auto facts = probeAudioFile (file);

    const juce::ScopedLock lock (libraryLock);
    auto node = samples.getChildWithProperty (pathId, file.getFullPathName());
    if (!node.isValid())
    {
        node = juce::ValueTree ("Sample");
        samples.appendChild (node, nullptr);
    }
    applySampleFacts (node, facts);
    sendChangeMessage();
    return node;
}

juce::ValueTree LibraryManager::addTrackFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    const auto facts = probeAudioFile (file);
    if (!facts.isReadable)
        return {};

    const juce::ScopedLock lock (libraryLock);
    auto node = tracks.getChildWithProperty (pathId, file.getFullPathName());
    if (!node.isValid())
    {
        node = juce::ValueTree ("Track");
        tracks.appendChild (node, nullptr);
    }
    applyTrackFacts (node, facts);
    return node;
}

void LibraryManager::analyseAudioFile (juce::ValueTree node)
{
    juce::String path;
    {
        const juce::ScopedLock lock (libraryLock);
        path = makeNativePath (node[pathId].toString());
    }
    if (!juce::File::isAbsolutePath (path))
        return;

    const auto facts = probeAudioFile (juce::File (path));
    const juce::ScopedLock lock (libraryLock);
    fillMissingFromFacts (node, facts);
}

void LibraryManager::registerScanWindow (juce::Component* window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    scanWindows.removeAllInstancesOf (nullptr);
    scanWindows.add (window);
}

//==================================================================================================
// Library files

bool LibraryManager::waitUntilLoaded (int timeoutMs) const
{
    return readerFinished.wait (timeoutMs) && loaded.load();
}

void LibraryManager::finishLoad (const std::array<juce::ValueTree, 5>& trees, const std::array<bool, 5>& writable)
{
    {
        const juce::ScopedLock lock (libraryLock);
        const auto& names = categoryNames();
        for (int i = 0; i < names.size(); ++i)
        {
            if (trees[(size_t) i].isValid())
                libraryRoot.getOrCreateChildWithName (names[i], nullptr)
                    .copyPropertiesAndChildrenFrom (trees[(size_t) i], nullptr);
            categoryIsWritable[(size_t) i] = writable[(size_t) i];
        }
        clearCheckedServer (packs);
        clearCheckedServer (audioPacks);
        loaded = true;
    }
    readerFinished.signal();
    sendChangeMessage();
}

void LibraryManager::clearCheckedServer (juce::ValueTree tree)
{
    tree.removeProperty (checkedServerId, nullptr);
    for (auto child : tree)
        clearCheckedServer (child);
}

void LibraryManager::readScanFolders (juce::ValueTree settings)
{
    if (!settings.isValid())
        return;
    const auto pathList = settings.getOrCreateChildWithName ("PathList", nullptr);
    for (const auto& child : pathList)
    {
        const auto path = child[pathId].toString();
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
            searchPath.addIfNotAlreadyThere (juce::File (path));
    }
}

void LibraryManager::writeScanFolders (juce::ValueTree settings) const
{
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
        const juce::ScopedLock lock (libraryLock);
        for (int i = 0; i < names.size(); ++i)
            if (categoryIsWritable[(size_t) i])
                LibraryFiles::write (folder.getChildFile (names[i]), libraryRoot.getChildWithName (names[i]));
    }

    juce::ValueTree settings ("settings");
    writeScanFolders (settings);
    LibraryFiles::write (folder.getChildFile (settingsFileName), settings);
}

//==================================================================================================
// Store entries

juce::ValueTree LibraryManager::findChildWithProperty (const juce::ValueTree& parent, const juce::Identifier& name,
                                                       const juce::var& value) const
{
    // Only nodes that carry the key: a scanned sample has no "id", which must not read as id 0.
    for (const auto& child : parent)
        if (child.hasProperty (name) && child[name] == value)
            return child;
    return {};
}

juce::ValueTree LibraryManager::getSampleById (int clipId)
{
    juce::ValueTree node;
    {
        const juce::ScopedLock lock (libraryLock);
        node = findChildWithProperty (samples, idId, clipId);
    }
    if (!node.isValid() && clipId != -1)
        storeRequests->getAudioInfo (clipId);
    return node;
}

bool LibraryManager::isSampleOwned (int clipId)
{
    const auto node = getSampleById (clipId);
    const juce::ScopedLock lock (libraryLock);
    return node.isValid() && static_cast<bool> (node[ownedId]);
}

void LibraryManager::addOrUpdateSample (const juce::ValueTree& storeItem)
{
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

        node = juce::ValueTree ("pack", { { idId, packId }, { checkedServerId, true } });
        // Before the load a new node would be wiped by it, so it is handed out detached.
        if (loaded)
            audioPacks.appendChild (node, nullptr);
    }
    storeRequests->getPackInfo (packId);
    return node;
}

juce::ValueTree LibraryManager::findOrCreateNamedPack (juce::ValueTree list, const juce::String& packName,
                                                       bool& shouldAsk)
{
    const auto displayName = makeDisplayName (packName);
    auto node = findChildWithProperty (list, nameId, packName);
    if (!node.isValid())
        node = findChildWithProperty (list, nameId, displayName);
    if (!node.isValid())
    {
        node = juce::ValueTree ("pack", { { nameId, displayName } });
        if (loaded)
            list.appendChild (node, nullptr);
    }
    if (packName != displayName)
        node.setProperty (nameId, displayName, nullptr);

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
    if (shouldAsk)
        storeRequests->getPackInfoByName (packName);
    return node;
}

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

void LibraryManager::mergePackRecord (juce::ValueTree list, const juce::ValueTree& record)
{
    if (!list.isValid() || !record.hasProperty (idId) || !record.hasProperty (nameId))
        return;

    auto node = findChildWithProperty (list, idId, record[idId]);
    if (!node.isValid())
    {
        const auto namedNode = findChildWithProperty (list, nameId, record[nameId]);
        if (namedNode.isValid())
            list.removeChild (namedNode, nullptr);
        node = juce::ValueTree ("pack");
        list.appendChild (node, nullptr);
    }
    node.copyPropertiesFrom (record, nullptr);

    auto nodePresets = node.getOrCreateChildWithName (presetsId, nullptr);
    const auto recordPresets = record.getChildWithName (presetsId);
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

        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference (i);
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
                if (response.hasProperty ("clip_id"))
                {
                    auto node = getSampleById (static_cast<int> (response["clip_id"]));
                    const juce::ScopedLock lock (libraryLock);
                    if (node.isValid())
                        node.setProperty (ownedId, 1, nullptr);
                }
            }
            else if (address.startsWith ("file"))
            {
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
    if (productName.isEmpty())
        return;

    const auto pack = getPackById (productName, packId);
    if (!pack.isValid())
        return;

    juce::String packName;
    {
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

void LibraryManager::installPack (const juce::URL& address)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!juce::URL::isProbablyAWebsiteURL (address.toString (false)))
        return;

    const auto local = localFileForLink (address);
    if (!local.isValid())
        return;

    // A copy left behind by an earlier run would be kept as present, and then no download, and so no
    // install, would follow.
    const auto file = local.getFile();
    if (file.existsAsFile() && !apiAdaptor.isDownloading (file.getFullPathName()))
        file.deleteFile();

    if (apiAdaptor.downloadToCache (address).wasOk())
        pendingInstalls.addIfNotAlreadyThere (file.getFullPathName());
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
    pendingInstalls.removeString (file.getFullPathName());

    if (file.getFileExtension() != ".zip" || !file.existsAsFile())
        return;

    const auto result = ZipInstaller::installPack (file, locations.userRoot);
    if (result.failed())
        juce::Logger::writeToLog (result.getErrorMessage());
    showToastMessage (result.wasOk() ? "New Presets Installed" : "Install Failed");

    file.deleteFile();
    apiAdaptor.removeReply (reply);
}
