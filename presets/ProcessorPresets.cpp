#include "presets/ProcessorPresets.h"

#include "frame/InternalPlugin.h"
#include "frame/UnsavedChangesMark.h"

#include "content/API_Adaptor.h"
#include "content/ConfinedPath.h"
#include "content/LibraryManager.h"
#include "base/DisplayName.h"
#include "presets/PresetFiles.h"
#include "presets/PresetSearcher.h"
#include "base/SafeFileStore.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

#include <optional>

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

ProcessorPresets::ProcessorPresets (InternalPlugin& ownerToUse)
    : owner (ownerToUse)
{
}

// ---- Name lists and the "presets" tree ---------------------------------------------------------

juce::StringArray ProcessorPresets::getPresetNames() const
{
    const juce::ScopedLock lock (owner.presetListLock);
    return owner.presetNames;
}

juce::StringArray ProcessorPresets::getLibraryPresetNames() const
{
    const juce::ScopedLock lock (owner.presetListLock);
    return owner.libraryPresetNames;
}

juce::ValueTree ProcessorPresets::getPresetsTree() const
{
    const juce::ScopedLock lock (owner.presetListLock);
    return owner.presetsTree;
}

void ProcessorPresets::startPresetSearch()
{
    if (owner.presetSearcher != nullptr)
        owner.presetSearcher->startIndexPass();
}

juce::StringArray ProcessorPresets::getPresetNameList()
{
    startPresetSearch();
    return getPresetNames();
}

void ProcessorPresets::stopPresetSearcher()
{
    if (owner.presetSearcher != nullptr)
        owner.presetSearcher->stop();
    owner.presetSearcher.reset();
}

juce::String ProcessorPresets::getLastRequestedPreset()
{
    const juce::ScopedLock lock (lastRequestedLock());
    return lastRequestedName();
}

void ProcessorPresets::clearLastRequestedPreset()
{
    const juce::ScopedLock lock (lastRequestedLock());
    lastRequestedName().clear();
}

// ---- Entries -----------------------------------------------------------------------------------

juce::ValueTree ProcessorPresets::getPresetEntry (const juce::String& name)
{
    auto wanted = makeDisplayName (name);
    const auto current = owner.getPresetName();
    if (current.equalsIgnoreCase (wanted) && current != wanted)
        wanted = makeDisplayName (current);

    auto presets = getPresetsTree();
    // After an index pass the "presets" tree is the library's, which the searcher edits.
    const juce::ScopedLock lock (owner.sharedData->getLibraryManager().getLibraryLock());
    if (auto entry = presets.getChildWithProperty ("name", wanted); entry.isValid())
        return entry;

    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", wanted, nullptr);
    presets.appendChild (entry, nullptr);
    return entry;
}

void ProcessorPresets::addPresetFromFile (const juce::File& file)
{
    juce::String error;
    const auto preset = parsePresetTree (file, error);

    if (!preset.isValid())
    {
        {
            auto presets = getPresetsTree();
            const juce::ScopedLock lock (owner.sharedData->getLibraryManager().getLibraryLock());
            const auto entry = presets.getChildWithProperty ("name", file.getFileNameWithoutExtension());
            if (entry.isValid())
                presets.removeChild (entry, nullptr);
        }
        if (file.existsAsFile())
            setPresetFileAside (file, "is unreadable (" + error + ")");
        return;
    }
    if (preset.getNumChildren() == 0)
        return;

    if (preset.getNumProperties() == 0)
    {
        setPresetFileAside (file, "holds no preset data");
        return;
    }

    const auto name = preset["name"].toString();
    {
        auto entry = getPresetEntry (name);
        const juce::ScopedLock lock (owner.sharedData->getLibraryManager().getLibraryLock());
        entry.copyPropertiesAndChildrenFrom (preset, nullptr);
    }

    // A preset lying directly in the product folder moves into its pack; never over another file.
    const auto productFolder = userPresetsFolder().getChildFile (owner.getName());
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
        const juce::ScopedLock lock (owner.presetListLock);
        owner.presetNames.addIfNotAlreadyThere (displayName, false);
        owner.presetNames.sortNatural();
    }
}

// ---- Saving ------------------------------------------------------------------------------------

bool ProcessorPresets::savePresetFile()
{
    if (owner.isLoading())
    {
        reportPresetProblem ("Preset not saved: a preset is still loading.");
        return false;
    }

    // The message thread (or a thread holding its lock) never waits for the load/save lock: a pass
    // holding it may be waiting for the message thread itself (a load reaching the effect chain
    // takes the message-manager lock), and the two would wait for each other for ever. Other
    // threads (the save pass, the content tool) wait.
    const juce::ScopedTryLock tried (owner.loadSaveLock);
    std::optional<juce::ScopedLock> waited;
    if (!tried.isLocked())
    {
        const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        if (messageManager != nullptr && messageManager->currentThreadHasLockedMessageManager())
        {
            reportPresetProblem ("Preset not saved: a preset is being loaded or saved. Try again in a moment.");
            return false;
        }
        waited.emplace (owner.loadSaveLock);
    }
    juce::ValueTree tree ("Preset");
    juce::String pack ("User");
    {
        // The host's thread reads "meta" under treeLock alone while this runs on the save pass.
        const juce::ScopedLock tl (owner.treeLock);
        owner.metaTree.setProperty ("product_name", owner.getName(), nullptr);
        owner.metaTree.setProperty ("product_version", juce::String (getVersion(), 2), nullptr);

        auto asset = owner.metaTree.getChildWithName ("asset");
        if (!asset.isValid())
        {
            asset = juce::ValueTree ("asset");
            owner.metaTree.appendChild (asset, nullptr);
        }
        tree.appendChild (asset.createCopy(), nullptr);

        for (int i = 0; i < owner.metaTree.getNumProperties(); ++i)
        {
            const auto key = owner.metaTree.getPropertyName (i);
            const auto& value = owner.metaTree[key];
            if (!isHiddenMetaKey (key) && !value.isObject())
                tree.setProperty (key, value, nullptr);
        }
        if (owner.sharedData->hasDeveloperRights())
            pack = owner.metaTree.getProperty ("pack", "Core").toString();
    }
    // The session counts as saved, and its mark clears, only once the file is written whole: a save
    // refused or failed below leaves both as they were.
    UnsavedChangesMark::DeferredSave deferredSave;
    owner.fillStateTree (tree);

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
        ConfinedPath::resolve (userPresetsFolder(), juce::StringArray{ owner.getName(), pack, fileName + ".fx" });
    const auto xml = tree.createXml();
    const auto text = xml != nullptr ? xml->toString() : juce::String();
    // Every preset is read with the cap that guards against files from packs and the store; a file
    // beyond it would be written and then never load (the hosted plug-ins in the effect chains
    // write their states into it, three characters a byte). The user keeps the file there was.
    if (const auto size = (juce::int64) text.getNumBytesAsUTF8(); size > maxPresetFileBytes)
    {
        const auto megabytes = [] (juce::int64 bytes) { return juce::String ((bytes + (1 << 20) - 1) >> 20); };
        reportPresetProblem ("Preset not saved: " + fileName + " would take " + megabytes (size) +
                             " MB, more than the " + megabytes (maxPresetFileBytes) +
                             " MB a preset may hold. The plug-ins in its effect chains keep large states.");
        return false;
    }
    if (!target.isValid() || xml == nullptr || !SafeFileStore::writeAtomically (target.getFile(), text))
    {
        reportPresetProblem ("Preset not saved: " + fileName + " could not be written.");
        return false;
    }
    target.getFile().setLastModificationTime (juce::Time::getCurrentTime());

    // The same preset lying outside any pack is replaced by the copy just written. Copies in other
    // packs stay: they may be the store's or the user's own; the one in the user's own folder, else
    // the newest, is what loads (findPresetFile).
    const auto stray = userPresetsFolder().getChildFile (owner.getName()).getChildFile (fileName + ".fx");
    if (stray.existsAsFile() && stray != target.getFile())
        stray.deleteFile();

    deferredSave.commit (owner);
    owner.sendChangeMessage();
    return true;
}

// ---- Loading -----------------------------------------------------------------------------------

void ProcessorPresets::loadPresetByName (const juce::String& requestedName, bool force)
{
    loadPreset (requestedName, force, false);
}

void ProcessorPresets::loadDownloadedPreset (const juce::String& name)
{
    loadPreset (name, true, true);
}

void ProcessorPresets::loadPreset (const juce::String& requestedName, bool force, bool isDownloaded)
{
    const CurrentParentScope parentScope (&owner);
    owner.presetRequested = true;

    const auto name = makeDisplayName (requestedName);
    if (const auto problem = checkPresetName (name); problem.isNotEmpty())
    {
        juce::Logger::writeToLog ("Preset load refused (" + problem + ")");
        return;
    }

    const auto file = findPresetFile (owner.getName(), name);
    // What a wait this load starts compares the processor with when its preset arrives.
    const auto heldNow = owner.getHeldForWait();

    // The preset held already, picked again (a quick-launch slot, the browser, the header's box):
    // a load that changes nothing ends no wait, this processor's nor its decks'.
    if (!force && heldNow.presetName.equalsIgnoreCase (name))
        return;

    if (owner.isLoading())
        owner.waitForLoadSaveThread();
    if (force)
        clearLastRequestedPreset();

    // A file still arriving is loaded by its finished download, never read half-written.
    if (file != juce::File() && owner.apiAdaptor->isDownloading (file.getFullPathName()))
    {
        juce::Logger::writeToLog ("Preset " + name + " loads when its download finishes");
        if (!isDownloaded)
            owner.pendingPresetName.set (name, heldNow);
        return;
    }

    if (!file.existsAsFile())
    {
        if (!isDownloaded)
        {
            owner.pendingPresetName.set (name, heldNow);
            requestPresetFromStore (name);
        }
        return;
    }

    const auto tree = readPresetFile (file);
    if (!tree.isValid())
    {
        reportPresetProblem ("Preset " + name + " could not be read; the file was kept aside.");
        return;
    }

    // A newer version known to the library is fetched; the local copy loads meanwhile, and the
    // newer one replaces it when it arrives.
    bool isNewerKnown = false;
    if (!isDownloaded && owner.sharedData->hasLibraryManager())
    {
        auto& library = owner.sharedData->getLibraryManager();
        const juce::ScopedLock lock (library.getLibraryLock());
        const auto entry = library.findPack (owner.getName(), name);
        isNewerKnown =
            entry.isValid() && (double) entry["product_version"] > (double) tree.getProperty ("product_version", -1);
    }
    // From here the load replaces what the processor holds: a preset it waited for before is waited
    // for no more (nor, for a processor whose session holds others', the ones they waited for). A
    // load that only asks the store (above) replaces its own wait and leaves the rest until its
    // preset arrives. A downloaded preset is what the store has: it is neither asked for nor
    // pending again, so its load never starts another download of itself.
    owner.forgetPendingPresets();
    if (isNewerKnown)
    {
        owner.pendingPresetName.set (name, heldNow);
        requestPresetFromStore (name);
    }

    owner.adoptPresetMeta (tree);
    owner.loadPresetFromReply (tree, false);
    owner.applyStateTree (tree);

    owner.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    owner.sendChangeMessage();
}

void ProcessorPresets::requestPresetFromStore (const juce::String& name)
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
        const juce::ScopedLock lock (owner.sharedData->getLibraryManager().getLibraryLock());
        pack = presets.getChildWithProperty ("name", makeDisplayName (name))["pack"].toString();
    }
    if (pack.isEmpty())
        pack = "Core";

    if (const auto result = owner.apiAdaptor->downloadPreset (name, owner.getName(), pack); result.failed())
        juce::Logger::writeToLog ("Preset " + name + " not requested: " + result.getErrorMessage());
}

void ProcessorPresets::reloadCurrentPreset()
{
    const auto name = owner.getPresetName();
    if (name.isEmpty())
        return;

    // Forget the local copy. The file is set aside, not deleted: the store may not have it.
    {
        auto presets = getPresetsTree();
        const juce::ScopedLock lock (owner.sharedData->getLibraryManager().getLibraryLock());
        const auto child = presets.getChildWithName (sessionTypeOf (name));
        if (child.isValid())
            presets.removeChild (child, nullptr);
    }
    const auto file = findPresetFile (owner.getName(), name);
    if (file.existsAsFile() && file.isAChildOf (userPresetsFolder()))
        setPresetFileAside (file, "is fetched again from the store", "replaced");
    {
        const juce::ScopedLock lock (owner.presetListLock);
        owner.libraryPresetNames.removeString (name);
    }
    startPresetSearch();

    owner.resetPresetTrees();
    loadPresetByName (name, true);
}

void ProcessorPresets::loadNextPreset()
{
    const auto names = getPresetNames();
    if (names.isEmpty())
        return;
    const int n = names.size();
    const int i = names.indexOf (owner.getPresetName(), true);
    loadPresetByName (names[(i + 1) % n], false);
}

void ProcessorPresets::loadPreviousPreset()
{
    const auto names = getPresetNames();
    if (names.isEmpty())
        return;
    const int n = names.size();
    const int i = names.indexOf (owner.getPresetName(), true);
    // Without a current preset in the list, stepping back starts at the last one.
    loadPresetByName (names[i < 0 ? n - 1 : (i - 1 + n) % n], false);
}

void ProcessorPresets::loadPresetAtIndex (int index)
{
    const auto names = getPresetNames();
    if (juce::isPositiveAndBelow (index, names.size()))
        loadPresetByName (names[index], false);
}

void ProcessorPresets::notifyPresetChanged()
{
    // What the user begins replaces a preset still on its way from the store.
    owner.forgetPendingPresets();
    owner.resetPresetTrees();
    owner.sendChangeMessage();
    owner.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

// ---- Store, packs and versions -----------------------------------------------------------------

void ProcessorPresets::requestPresetInfo (bool synchronous)
{
    if (!owner.isTopLevel())
        return;

    juce::var id;
    juce::String name;
    {
        const juce::ScopedTryLock lock (owner.loadSaveLock);
        if (!lock.isLocked())
            return;
        const juce::ScopedLock tl (owner.treeLock);
        if (!owner.metaTree.isValid())
            return;
        id = owner.metaTree["id"];
        name = owner.metaTree["name"].toString();
        if (name.isEmpty())
            name = owner.metaTree["preset_name"].toString();
    }

    // The request itself may wait for the service, so it is made without the lock.
    if (!id.isVoid())
        owner.apiAdaptor->getPresetById ((int) id, synchronous);
    else if (name.isNotEmpty())
        owner.apiAdaptor->getPreset (owner.getName(), name, synchronous);
}

juce::ValueTree ProcessorPresets::getPacksTree()
{
    auto& library = owner.sharedData->getLibraryManager();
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
        auto node = library.getPack (owner.getName(), pack);
        const juce::ScopedLock lock (library.getLibraryLock());
        if (node.isValid())
            node.getOrCreateChildWithName ("presets", nullptr);
    }
    return owner.packsTree;
}

juce::StringArray ProcessorPresets::getPackNames() const
{
    return owner.sharedData->getLibraryManager().getPackFolderNames (owner.getName());
}

juce::StringArray ProcessorPresets::getPackPresetNames (const juce::String& pack) const
{
    return owner.sharedData->getLibraryManager().getPresetNames (owner.getName(), pack);
}

float ProcessorPresets::getVersion() const
{
    juce::PluginDescription description;
    owner.fillInPluginDescription (description);
    return description.version.getFloatValue();
}

juce::String ProcessorPresets::getPresetPluginVersion()
{
    const juce::ScopedLock tl (owner.treeLock);
    auto asset = owner.metaTree.getOrCreateChildWithName ("asset", nullptr);
    return owner.metaTree.getProperty ("plugin_version", 0).toString() + " " +
           asset.getProperty ("plugin_version", 0).toString();
}
