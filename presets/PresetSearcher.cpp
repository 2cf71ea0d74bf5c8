#include "presets/PresetSearcher.h"

#include "content/ConfinedPath.h"
#include "content/LibraryManager.h"
#include "base/DisplayName.h"
#include "presets/PresetFiles.h"
#include "base/SharedFolders.h"
#include "base/ThreadChecks.h"

#include <set>

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& owner)
    : juce::Thread ("Preset Searching")
    , processor (&owner)
    , sharedData (owner.sharedData)
{
    // A host may build the processor on a thread of its own; JUCE's timers start from any thread.
    startTimer (timerIntervalMs);
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    stopTimer();
    stop();
}

void InternalPlugin::PresetSearcher::stop()
{
    signalThreadShouldExit();
    // Never JUCE's forced kill: a pass may hold the library lock. Every pass checks the stop flag
    // between files and entries, so this wait is short.
    while (!waitForThreadToExit (1000))
        juce::Logger::writeToLog ("Waiting for the preset search to stop");
}

bool InternalPlugin::PresetSearcher::preparePass()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    auto* owner = processor.get();
    if (owner == nullptr)
        return false;
    product = owner->getName();
    library = &sharedData->getLibraryManager();
    return true;
}

bool InternalPlugin::PresetSearcher::startIndexPass()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (isThreadRunning() || !preparePass())
        return false;
    mode = indexMode;
    return startThread (juce::Thread::Priority::normal);
}

void InternalPlugin::PresetSearcher::runIndexPassNow()
{
    if (!isThreadRunning() && preparePass())
    {
        mode = indexMode;
        indexPass();
    }
}

void InternalPlugin::PresetSearcher::runMergePassNow()
{
    if (!isThreadRunning() && !mergeDone && preparePass())
    {
        mode = mergeMode;
        mergePass();
        if (auto* owner = processor.get())
            handOverAssets (*owner);
    }
}

void InternalPlugin::PresetSearcher::timerCallback()
{
    auto* owner = processor.get();
    if (owner == nullptr)
        return;
    const bool isHandedOver = handOverAssets (*owner);
    if (mergeDone)
    {
        if (isHandedOver)
            stopTimer();
        return;
    }
    if (isThreadRunning() || !owner->isTopLevel())
        return;
    if (preparePass())
    {
        mode = mergeMode;
        startThread (juce::Thread::Priority::low);
    }
}

void InternalPlugin::PresetSearcher::run()
{
    if (mode == indexMode)
        indexPass();
    else if (mode == mergeMode && !mergeDone)
        mergePass();
}

// ---- Index pass --------------------------------------------------------------------------------

void InternalPlugin::PresetSearcher::indexPass()
{
    auto* owner = processor.get();
    if (owner == nullptr || library == nullptr)
        return;

    const auto libraryTree = library->getProductTree (product);
    if (threadShouldExit())
        return;

    const auto& root = userPresetsFolder();
    if (root.existsAsFile())
        setPresetFileAside (root, "stood where the presets folder belongs");
    root.createDirectory();

    juce::StringArray names;
    for (const auto& presetsRoot : { commonPresetsFolder(), userPresetsFolder() })
    {
        const auto folder = ConfinedPath::resolve (presetsRoot, juce::StringArray{ product });
        if (folder.isValid() && !folderStep (folder.getFile(), names))
            return;
    }

    if (owner->adoptLibraryPresets (libraryTree, names))
        mode = indexDoneMode;
}

bool InternalPlugin::PresetSearcher::folderStep (const juce::File& folder, juce::StringArray& names)
{
    if (!folder.isDirectory())
        return true;

    // Listed first, then renamed: renaming while the folder is being read could show a file twice.
    const auto files =
        folder.findChildFiles (juce::File::findFiles, true, "*.fx", juce::File::FollowSymlinks::noCycles);
    const bool mayRename = folder.hasWriteAccess();

    for (const auto& file : files)
    {
        if (threadShouldExit())
            return false;
        if (!file.existsAsFile())
            continue;

        const auto baseName = file.getFileNameWithoutExtension();
        const auto displayName = makeDisplayName (baseName);
        if (displayName != baseName && mayRename)
            renameToDisplayName (file, displayName);

        if (displayName.isNotEmpty())
            names.addIfNotAlreadyThere (displayName, false);
    }
    return true;
}

void InternalPlugin::PresetSearcher::renameToDisplayName (const juce::File& file, const juce::String& displayName)
{
    if (checkPresetName (displayName).isNotEmpty())
        return;

    // A file that already carries the display name is another preset (on a file system that tells
    // letter case apart, "my pad" and "My Pad" are two files): both stay, nothing is overwritten.
    const auto target = file.getSiblingFile (displayName + ".fx");
    if (!movePresetFileWithoutReplacing (file, target))
        juce::Logger::writeToLog ("Preset file " + file.getFileName() + " keeps its name: " + target.getFileName() +
                                  (target.exists() ? " exists already" : " could not be made"));
}

bool InternalPlugin::adoptLibraryPresets (juce::ValueTree libraryTree, juce::StringArray namesOnDisk)
{
    juce::StringArray fromLibrary;
    auto all = std::move (namesOnDisk);

    if (libraryTree.isValid())
    {
        const juce::ScopedLock lock (sharedData->getLibraryManager().getLibraryLock());
        for (const auto& child : libraryTree)
        {
            if (juce::Thread::currentThreadShouldExit())
                return false;
            const auto displayName = makeDisplayName (child["name"].toString());
            if (displayName.isEmpty())
                continue;
            fromLibrary.addIfNotAlreadyThere (displayName, true);
            all.addIfNotAlreadyThere (displayName, true);
        }
    }

    fromLibrary.sort (true);
    all.sort (true);
    {
        const juce::ScopedLock lock (presetListLock);
        if (libraryTree.isValid())
            presetsTree = libraryTree;
        presetNames.swapWith (all);
        libraryPresetNames.swapWith (fromLibrary);
    }
    sendChangeMessage();
    return true;
}

// ---- Merge pass --------------------------------------------------------------------------------

void InternalPlugin::PresetSearcher::mergePass()
{
    if (processor.get() == nullptr || library == nullptr)
        return;

    juce::Array<juce::ValueTree> localEntries;
    {
        const juce::ScopedLock lock (library->getLibraryLock());
        for (const auto& child : library->getProductTree (product))
            if (!child.hasProperty ("id"))
                localEntries.add (child);
    }

    // The files are listed once for all entries, not walked again for each.
    PresetFileIndex files;
    files.build (product, [this] { return threadShouldExit(); });

    for (const auto& entry : localEntries)
    {
        if (threadShouldExit())
            return;
        fillEntryFromFile (entry, files);
    }

    if (cleanLibraryPresets())
        mergeDone = true;
}

void InternalPlugin::PresetSearcher::fillEntryFromFile (juce::ValueTree entry, const PresetFileIndex& files)
{
    juce::String name;
    {
        const juce::ScopedLock lock (library->getLibraryLock());
        name = entry["name"].toString();
    }
    if (name.isEmpty())
        return;

    // Read without the lock; a file that does not parse is skipped and left where it is.
    const auto file = files.find (name);
    juce::String error;
    auto preset = parsePresetTree (file, error);
    if (!preset.isValid())
        return;
    preset.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);

    {
        const juce::ScopedLock lock (library->getLibraryLock());
        entry.removeProperty ("state", nullptr);
        for (int i = 0; i < preset.getNumProperties(); ++i)
        {
            if (threadShouldExit())
                return;
            const auto key = preset.getPropertyName (i);
            if (key.toString() != "state" && !entry.hasProperty (key))
                entry.setProperty (key, preset[key].toString(), nullptr);
        }
        if (!entry.getChildWithName ("asset").isValid())
            entry.appendChild (juce::ValueTree ("asset"), nullptr);
    }

    // The processor takes it on the message thread (handOverAssets): its "meta" tree is read there
    // and by the host under its own locks, none of which this thread holds.
    if (const auto asset = preset.getChildWithName ("asset"); asset.isValid())
    {
        const juce::ScopedLock lock (assetsLock);
        foundAssets.add (asset.createCopy());
    }
}

bool InternalPlugin::PresetSearcher::handOverAssets (InternalPlugin& owner)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    juce::Array<juce::ValueTree> assets;
    {
        const juce::ScopedLock lock (assetsLock);
        assets.swapWith (foundAssets);
    }
    for (int i = 0; i < assets.size(); ++i)
    {
        if (!owner.updateAssetFromReply (assets.getReference (i), false))
        {
            // A pass holds the processor's lock: the rest waits for the next tick, in its order.
            assets.removeRange (0, i);
            const juce::ScopedLock lock (assetsLock);
            assets.addArray (foundAssets);
            assets.swapWith (foundAssets);
            return false;
        }
    }
    return true;
}

bool InternalPlugin::PresetSearcher::cleanLibraryPresets()
{
    const juce::ScopedLock lock (library->getLibraryLock());
    auto libraryTree = library->getProductTree (product);
    std::set<juce::String> seen;

    // Backwards, so that of several entries with one name and pack the last one survives.
    for (int i = libraryTree.getNumChildren(); --i >= 0;)
    {
        if (threadShouldExit())
            return false;

        auto child = libraryTree.getChild (i);
        const auto displayName = makeDisplayName (child["name"].toString());
        if (displayName.isEmpty())
        {
            libraryTree.removeChild (i, nullptr);
            continue;
        }

        child.removeProperty ("state", nullptr);
        const auto pack = child["pack"].toString();

        if (pack.equalsIgnoreCase (product))
        {
            deleteStrayPresetFile (child["path"].toString());
            libraryTree.removeChild (i, nullptr);
            continue;
        }
        if (!child.hasProperty ("id") && !child.hasProperty ("path"))
        {
            libraryTree.removeChild (i, nullptr);
            continue;
        }
        if (!seen.insert (displayName + pack).second)
            libraryTree.removeChild (i, nullptr);
    }
    return true;
}

void InternalPlugin::PresetSearcher::deleteStrayPresetFile (const juce::String& path)
{
    // The path is library data, which store replies feed: only a ".fx" file inside this product's
    // user presets folder is ever deleted.
    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    const auto folder = ConfinedPath::resolve (userPresetsFolder(), juce::StringArray{ product });
    const bool isConfined =
        folder.isValid() && file.isAChildOf (folder.getFile()) &&
        ConfinedPath::resolve (folder.getFile(), file.getRelativePathFrom (folder.getFile())).isValid();

    if (!isConfined || file.getFileExtension() != ".fx" || file.isSymbolicLink())
    {
        juce::Logger::writeToLog ("Refused to delete a preset file outside the user presets folder");
        return;
    }
    if (file.existsAsFile())
        file.deleteFile();
}
