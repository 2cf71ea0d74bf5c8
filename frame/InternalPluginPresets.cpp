// The preset members of InternalPlugin: ".fx" files, preset entries, loading by name, stepping,
// store requests and the name lists shared with the preset searcher.

#include "frame/InternalPlugin.h"

#include "content/API_Adaptor.h"
#include "content/ConfinedPath.h"
#include "content/LibraryManager.h"
#include "base/DisplayName.h"
#include "presets/PresetFiles.h"
#include "presets/PresetSearcher.h"
#include "base/SafeFileStore.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

namespace
{
// The name last asked from the store, shared by every processor of the process and used from the
// message thread and content-tool threads.
juce::CriticalSection& lastRequestedLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String& lastRequestedName()
{
    static juce::String name;
    return name;
}

// A user action that did nothing is logged and shown, never dropped silently.
void reportPresetProblem (const juce::String& text)
{
    juce::Logger::writeToLog (text);
    showToastMessage (text);
}

bool isHiddenMetaKey (const juce::Identifier& key)
{
    return key.toString().equalsIgnoreCase ("owned") || key.toString().equalsIgnoreCase ("state");
}

juce::String sessionTypeOf (const juce::String& name)
{
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

// Restores the thread's current parent when a load ends, on every return path.
struct CurrentParentScope
{
    explicit CurrentParentScope (InternalPlugin* plugin)
        : previous (InternalPlugin::setCurrentParent (plugin))
    {
    }
    ~CurrentParentScope() { InternalPlugin::restoreCurrentParent (previous); }
    InternalPlugin* previous;
};
} // namespace

// ---- Name lists and the "presets" tree ---------------------------------------------------------

juce::StringArray InternalPlugin::getPresetNames() const
{
    const juce::ScopedLock lock (presetListLock);
    return presetNames;
}

juce::StringArray InternalPlugin::getLibraryPresetNames() const
{
    const juce::ScopedLock lock (presetListLock);
    return libraryPresetNames;
}

juce::ValueTree InternalPlugin::getPresetsTree() const
{
    const juce::ScopedLock lock (presetListLock);
    return presetsTree;
}

void InternalPlugin::startPresetSearch()
{
    if (presetSearcher != nullptr)
        presetSearcher->startIndexPass();
}

juce::StringArray InternalPlugin::getPresetNameList()
{
    startPresetSearch();
    return getPresetNames();
}

void InternalPlugin::stopPresetSearcher()
{
    if (presetSearcher != nullptr)
        presetSearcher->stop();
    presetSearcher.reset();
}

juce::String InternalPlugin::getLastRequestedPreset()
{
    const juce::ScopedLock lock (lastRequestedLock());
    return lastRequestedName();
}

void InternalPlugin::clearLastRequestedPreset()
{
    const juce::ScopedLock lock (lastRequestedLock());
    lastRequestedName().clear();
}

// ---- Entries -----------------------------------------------------------------------------------

juce::ValueTree InternalPlugin::getPresetEntry (const juce::String& name)
{
    auto wanted = makeDisplayName (name);
    const auto current = getPresetName();
    if (current.equalsIgnoreCase (wanted) && current != wanted)
        wanted = makeDisplayName (current);

    auto presets = getPresetsTree();
    // After an index pass the "presets" tree is the library's, which the searcher edits.
    const juce::ScopedLock lock (sharedData->getLibraryManager().getLibraryLock());
    if (auto entry = presets.getChildWithProperty ("name", wanted); entry.isValid())
        return entry;

    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", wanted, nullptr);
    presets.appendChild (entry, nullptr);
    return entry;
}

void InternalPlugin::addPresetFromFile (const juce::File& file)
{
    juce::String error;
    const auto xml = parsePresetXml (file, error);

    if (xml == nullptr)
    {
        {
            auto presets = getPresetsTree();
            const juce::ScopedLock lock (sharedData->getLibraryManager().getLibraryLock());
            const auto entry = presets.getChildWithProperty ("name", file.getFileNameWithoutExtension());
            if (entry.isValid())
                presets.removeChild (entry, nullptr);
        }
        if (file.existsAsFile())
            setPresetFileAside (file, "is unreadable (" + error + ")");
        return;
    }
    if (xml->getNumChildElements() == 0)
        return;

    const auto preset = juce::ValueTree::fromXml (*xml);
    if (preset.getNumProperties() == 0)
    {
        setPresetFileAside (file, "holds no preset data");
        return;
    }

    const auto name = preset["name"].toString();
    {
        auto entry = getPresetEntry (name);
        const juce::ScopedLock lock (sharedData->getLibraryManager().getLibraryLock());
        entry.copyPropertiesAndChildrenFrom (preset, nullptr);
    }

    // A preset lying directly in the product folder moves into its pack; never over another file.
    const auto productFolder = userPresetsFolder().getChildFile (getName());
    if (file.getParentDirectory() == productFolder)
    {
        auto pack = preset.getProperty ("pack", "User").toString();
        if (pack.isEmpty() || checkPresetName (pack).isNotEmpty())
            pack = "User";
        const auto folder = productFolder.getChildFile (pack);
        const auto target = folder.getChildFile (file.getFileName());
        if (!folder.createDirectory() || !movePresetFileWithoutReplacing (file, target))
            juce::Logger::writeToLog ("Preset file " + file.getFileName() + " stays outside its pack " + pack);
    }

    if (const auto displayName = makeDisplayName (name); displayName.isNotEmpty())
    {
        const juce::ScopedLock lock (presetListLock);
        presetNames.addIfNotAlreadyThere (displayName, false);
        presetNames.sortNatural();
    }
}

// ---- Saving ------------------------------------------------------------------------------------

bool InternalPlugin::savePresetFile()
{
    if (isLoading())
    {
        reportPresetProblem ("Preset not saved: a preset is still loading.");
        return false;
    }

    const juce::ScopedLock lock (loadSaveLock);
    juce::ValueTree tree ("Preset");
    juce::String pack ("User");
    {
        // The host's thread reads "meta" under treeLock alone while this runs on the save pass.
        const juce::ScopedLock tl (treeLock);
        metaTree.setProperty ("product_name", getName(), nullptr);
        metaTree.setProperty ("product_version", juce::String (getVersion(), 2), nullptr);

        auto asset = metaTree.getChildWithName ("asset");
        if (!asset.isValid())
        {
            asset = juce::ValueTree ("asset");
            metaTree.appendChild (asset, nullptr);
        }
        tree.appendChild (asset.createCopy(), nullptr);

        for (int i = 0; i < metaTree.getNumProperties(); ++i)
        {
            const auto key = metaTree.getPropertyName (i);
            const auto& value = metaTree[key];
            if (!isHiddenMetaKey (key) && !value.isObject())
                tree.setProperty (key, value, nullptr);
        }
        if (sharedData->hasDeveloperRights())
            pack = metaTree.getProperty ("pack", "Core").toString();
    }
    fillStateTree (tree);

    auto name = tree["name"].toString();
    if (name.isEmpty())
        name = tree["preset_name"].toString();
    if (name.isEmpty())
    {
        reportPresetProblem ("Preset not saved: it has no name.");
        return false;
    }
    tree.setProperty ("preset_name", name, nullptr);

    // Stored under the display form of its name, which is what every lookup searches for.
    const auto fileName = makeDisplayName (name);
    for (const auto& part : { fileName, pack })
        if (const auto problem = checkPresetName (part); problem.isNotEmpty())
        {
            reportPresetProblem ("Preset not saved: \"" + part + "\" cannot name a file (" + problem + ").");
            return false;
        }

    const auto target =
        ConfinedPath::resolve (userPresetsFolder(), juce::StringArray{ getName(), pack, fileName + ".fx" });
    const auto xml = tree.createXml();
    if (!target.isValid() || xml == nullptr || !SafeFileStore::writeAtomically (target.getFile(), xml->toString()))
    {
        reportPresetProblem ("Preset not saved: " + fileName + " could not be written.");
        return false;
    }
    target.getFile().setLastModificationTime (juce::Time::getCurrentTime());

    // The same preset lying outside any pack is replaced by the copy just written. Copies in other
    // packs stay: they may be the store's or the user's own, and the newest copy is what loads.
    const auto stray = userPresetsFolder().getChildFile (getName()).getChildFile (fileName + ".fx");
    if (stray.existsAsFile() && stray != target.getFile())
        stray.deleteFile();

    {
        const juce::ScopedLock tl (treeLock);
        savedState = stateTree.createCopy();
    }
    sendChangeMessage();
    return true;
}

// ---- Loading -----------------------------------------------------------------------------------

void InternalPlugin::loadPresetByName (const juce::String& requestedName, bool force)
{
    const CurrentParentScope parentScope (this);
    presetRequested = true;

    const auto name = makeDisplayName (requestedName);
    if (const auto problem = checkPresetName (name); problem.isNotEmpty())
    {
        juce::Logger::writeToLog ("Preset load refused (" + problem + ")");
        return;
    }

    const auto file = findPresetFile (getName(), name);

    if (!force && getPresetName().equalsIgnoreCase (name))
        return;

    if (isLoading())
        waitForLoadSaveThread();
    if (force)
        clearLastRequestedPreset();
    pendingPresetName = name;

    // A file still arriving is loaded by its finished download, never read half-written.
    if (file != juce::File() && apiAdaptor->isDownloading (file.getFullPathName()))
    {
        juce::Logger::writeToLog ("Preset " + name + " loads when its download finishes");
        return;
    }

    if (!file.existsAsFile())
    {
        requestPresetFromStore (name);
        return;
    }

    const auto tree = readPresetFile (file);
    if (!tree.isValid())
    {
        reportPresetProblem ("Preset " + name + " could not be read; the file was kept aside.");
        return;
    }

    // A newer version known to the library is fetched; the local copy loads meanwhile.
    if (sharedData->hasLibraryManager())
    {
        auto& library = sharedData->getLibraryManager();
        const juce::ScopedLock lock (library.getLibraryLock());
        const auto entry = library.findPack (getName(), name);
        if (entry.isValid() && (double) entry["product_version"] > (double) tree.getProperty ("product_version", -1))
            requestPresetFromStore (name);
    }

    adoptPresetMeta (tree);
    loadPresetFromReply (tree, false);
    applyStateTree (tree);

    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

void InternalPlugin::requestPresetFromStore (const juce::String& name)
{
    {
        const juce::ScopedLock lock (lastRequestedLock());
        auto& last = lastRequestedName();
        // The same name twice in a row goes out once; a third time asks again.
        if (last == name)
        {
            last.clear();
            return;
        }
        last = name;
    }

    // Only looked up: an entry made here for a name the store may not know would end up in the
    // library's files. A preset in no known pack lands in the maker's default pack.
    juce::String pack;
    {
        const auto presets = getPresetsTree();
        const juce::ScopedLock lock (sharedData->getLibraryManager().getLibraryLock());
        pack = presets.getChildWithProperty ("name", makeDisplayName (name))["pack"].toString();
    }
    if (pack.isEmpty())
        pack = "Core";

    if (const auto result = apiAdaptor->downloadPreset (name, getName(), pack); result.failed())
        juce::Logger::writeToLog ("Preset " + name + " not requested: " + result.getErrorMessage());
}

void InternalPlugin::reloadCurrentPreset()
{
    const auto name = getPresetName();
    if (name.isEmpty())
        return;

    // Forget the local copy. The file is set aside, not deleted: the store may not have it.
    {
        auto presets = getPresetsTree();
        const juce::ScopedLock lock (sharedData->getLibraryManager().getLibraryLock());
        const auto child = presets.getChildWithName (sessionTypeOf (name));
        if (child.isValid())
            presets.removeChild (child, nullptr);
    }
    const auto file = findPresetFile (getName(), name);
    if (file.existsAsFile() && file.isAChildOf (userPresetsFolder()))
        setPresetFileAside (file, "is fetched again from the store", "replaced");
    {
        const juce::ScopedLock lock (presetListLock);
        libraryPresetNames.removeString (name);
    }
    startPresetSearch();

    resetPresetTrees();
    loadPresetByName (name, true);
}

void InternalPlugin::loadNextPreset()
{
    const auto names = getPresetNames();
    if (names.isEmpty())
        return;
    const int n = names.size();
    const int i = names.indexOf (getPresetName(), true);
    loadPresetByName (names[(i + 1) % n], false);
}

void InternalPlugin::loadPreviousPreset()
{
    const auto names = getPresetNames();
    if (names.isEmpty())
        return;
    const int n = names.size();
    const int i = names.indexOf (getPresetName(), true);
    // Without a current preset in the list, stepping back starts at the last one.
    loadPresetByName (names[i < 0 ? n - 1 : (i - 1 + n) % n], false);
}

void InternalPlugin::loadPresetAtIndex (int index)
{
    const auto names = getPresetNames();
    if (juce::isPositiveAndBelow (index, names.size()))
        loadPresetByName (names[index], false);
}

void InternalPlugin::notifyPresetChanged()
{
    resetPresetTrees();
    sendChangeMessage();
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

// ---- Store, packs and versions -----------------------------------------------------------------

void InternalPlugin::requestPresetInfo (bool synchronous)
{
    if (!isTopLevel() || !metaTree.isValid())
        return;

    juce::var id;
    juce::String name;
    {
        const juce::ScopedTryLock lock (loadSaveLock);
        if (!lock.isLocked())
            return;
        id = metaTree["id"];
        name = metaTree["name"].toString();
        if (name.isEmpty())
            name = metaTree["preset_name"].toString();
    }

    // The request itself may wait for the service, so it is made without the lock.
    if (!id.isVoid())
        apiAdaptor->getPresetById ((int) id, synchronous);
    else if (name.isNotEmpty())
        apiAdaptor->getPreset (getName(), name, synchronous);
}

juce::ValueTree InternalPlugin::getPacksTree()
{
    auto& library = sharedData->getLibraryManager();
    const auto presets = getPresetsTree();

    juce::StringArray packs;
    {
        const juce::ScopedLock lock (library.getLibraryLock());
        for (const auto& child : presets)
            if (const auto pack = child["pack"].toString(); pack.isNotEmpty())
                packs.addIfNotAlreadyThere (pack);
    }

    for (const auto& pack : packs)
    {
        auto node = library.getPack (getName(), pack);
        const juce::ScopedLock lock (library.getLibraryLock());
        if (node.isValid())
            node.getOrCreateChildWithName ("presets", nullptr);
    }
    return packsTree;
}

juce::StringArray InternalPlugin::getPackNames() const
{
    return sharedData->getLibraryManager().getPackFolderNames (getName());
}

juce::StringArray InternalPlugin::getPackPresetNames (const juce::String& pack) const
{
    return sharedData->getLibraryManager().getPresetNames (getName(), pack);
}

float InternalPlugin::getVersion() const
{
    juce::PluginDescription description;
    fillInPluginDescription (description);
    return description.version.getFloatValue();
}

juce::String InternalPlugin::getPresetPluginVersion()
{
    auto asset = metaTree.getOrCreateChildWithName ("asset", nullptr);
    return metaTree.getProperty ("plugin_version", 0).toString() + " " +
           asset.getProperty ("plugin_version", 0).toString();
}
