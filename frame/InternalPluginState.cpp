// InternalPlugin: the host state, sessions and the load/save thread.

#include "base/BoundedTreeReader.h"
#include "hosting/EffectsHost.h"
#include "frame/InternalPlugin.h"
#include "presets/PresetFiles.h"

#include <thread>

namespace
{
constexpr float silenceDb = -100.0f;
// An output at or below this level (linear, both channels averaged) is taken as silent: a session
// may then be applied at once without a fade.
constexpr float silentOutputLevel = 0.0001f;
constexpr int fadePollMs = 200;
constexpr int lockPollMs = 10;
constexpr int stopLogIntervalMs = 5000;

const juce::Identifier stateID ("state");
const juce::Identifier assetID ("asset");
const juce::Identifier nameID ("name");
const juce::Identifier loadedPresetID ("loaded_preset");
const juce::Identifier inNodeID ("inNode");
const juce::Identifier outNodeID ("outNode");

void logState (const juce::String& text)
{
    juce::Logger::writeToLog ("Processor state: " + text);
}

// Under treeLock. The "meta" tree keeps exactly one store asset: repeated loads would otherwise pile
// up the asset of every preset ever loaded.
void replaceAsset (juce::ValueTree meta, const juce::ValueTree& asset)
{
    for (int i = meta.getNumChildren(); --i >= 0;)
        if (meta.getChild (i).hasType (assetID))
            meta.removeChild (i, nullptr);
    if (asset.isValid())
        meta.addChild (asset.createCopy(), 0, nullptr);
}
} // namespace

// ---- The load/save thread ----------------------------------------------------------------------

InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin* ownerToUse)
    : juce::Thread ("Plug Load-Save Thread")
    , owner (ownerToUse)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    stop();
}

void InternalPlugin::PlugLoadSave::stop()
{
    if (!isThreadRunning())
        return;
    signalThreadShouldExit();
    notify();
    if (juce::Thread::getCurrentThread() == this)
        return;

    // Most passes end within microseconds of the signal; JUCE's wait sleeps in steps of 2 ms.
    for (int spins = 0; spins < 2000 && isThreadRunning(); ++spins)
        std::this_thread::yield();

    // However long it takes: a pass ends at its next check of the exit flag (at most one fade poll or
    // one modulator away), and a save pass finishes writing its file.
    for (int waitedMs = 0; !waitForThreadToExit (stopLogIntervalMs);)
    {
        waitedMs += stopLogIntervalMs;
        logState ("still waiting for the load/save pass of \"" + owner->getName() + "\" to end (" +
                  juce::String (waitedMs / 1000) + " s)");
    }
}

void InternalPlugin::PlugLoadSave::run()
{
    // The lock is taken cooperatively: a caller that holds it while it restarts the pass (a store
    // reply applying a preset) must not wait for a thread that waits for it.
    bool locked = false;
    while (!(locked = owner->loadSaveLock.tryEnter()) && !threadShouldExit())
        wait (lockPollMs);

    if (locked)
    {
        if (mode == loadPass)
            owner->runLoadPass (*this);
        else if (mode == savePass)
            owner->savePresetFile();
        owner->loadSaveLock.exit();
    }

    pendingTree = {};
    runningMode.store (noPass, std::memory_order_release);
}

bool InternalPlugin::isLoading()
{
    if (loadSaveThread->getRunningMode() == PlugLoadSave::loadPass)
        return true;

    // The audio thread asks this every block: it reads the chain it runs (published once prepared),
    // never the owning pointer that the message thread sets when it makes the chain. The chain's
    // walk takes no lock and allocates nothing.
    auto* chain = juce::MessageManager::existsAndIsCurrentThread() ? effectsHost.get()
                                                                   : audioEffectsHost.load (std::memory_order_acquire);
    return chain != nullptr && chain->isLoading();
}

bool InternalPlugin::isSaving()
{
    return loadSaveThread->getRunningMode() == PlugLoadSave::savePass;
}

void InternalPlugin::waitForLoadSaveThread()
{
    loadSaveThread->stop();
}

void InternalPlugin::stopLoadSaveThread()
{
    const juce::ScopedLock sl (passStartLock);
    loadSaveStopped = true;
    loadSaveThread->stop();
}

void InternalPlugin::startPass (int newMode)
{
    auto& thread = *loadSaveThread;
    if (juce::Thread::getCurrentThread() == &thread)
    {
        // A pass cannot restart its own thread; whatever asked for it is served by the pass itself.
        jassertfalse;
        return;
    }

    if (newMode == PlugLoadSave::savePass && isSessionLoadOutstanding())
    {
        // The live objects do not hold the session yet; a preset written now would hold the old one.
        logState ("\"" + getName() + "\": preset not saved while a session is still loading");
        return;
    }

    const juce::ScopedLock sl (passStartLock);
    if (loadSaveStopped)
    {
        logState ("\"" + getName() + "\": no pass started while the processor is being deleted");
        return;
    }
    thread.stop();

    if (newMode == PlugLoadSave::loadPass)
    {
        // The pass works on its own copy: it adds missing children while the "state" tree stays
        // readable (and writable) on other threads.
        const juce::ScopedLock tl (treeLock);
        thread.pendingTree = stateTree.createCopy();
        thread.generation = requestedLoads.load (std::memory_order_acquire);
    }
    else
    {
        thread.pendingTree = {};
    }

    thread.mode = newMode;
    thread.runningMode.store (newMode, std::memory_order_release);
    if (!thread.startThread())
    {
        thread.runningMode.store (PlugLoadSave::noPass, std::memory_order_release);
        logState ("\"" + getName() + "\": the load/save thread could not start");
    }
}

// ---- The load pass ------------------------------------------------------------------------------

void InternalPlugin::runLoadPass (PlugLoadSave& thread)
{
    auto tree = thread.pendingTree;
    const auto generation = thread.generation;

    // The audio thread keeps the processor on its dry signal while this pass runs; wait until that
    // fade has ended. When no audio runs at all, nothing can click and nothing would ever fade.
    if (isTopLevel())
    {
        while (fadeDbNow.load (std::memory_order_acquire) > silenceDb && !isSuspended())
        {
            const auto blocksBefore = blocksProcessed.load (std::memory_order_relaxed);
            thread.wait (fadePollMs);
            if (thread.threadShouldExit())
                return;
            if (blocksProcessed.load (std::memory_order_relaxed) == blocksBefore)
                break;
        }
    }
    if (thread.threadShouldExit())
        return;

    if (tree.getNumChildren() == 0)
    {
        completedLoads.store (generation, std::memory_order_release);
        return;
    }

    // The top-level processor's Enabled switch belongs to the user of the host, not to the session.
    if (!isTopLevel())
        enabledParam->loadValueState (tree);

    modulators.restoreState (tree, [&thread] { return thread.threadShouldExit(); });
    if (thread.threadShouldExit())
        return;

    for (auto* p : params)
        if (p != nullptr)
            p->loadValueState (tree);
    // A host (and its automation lanes) learns of values a session sets only through the
    // parameters' listeners; without this it keeps showing, and saving, the old ones.
    for (auto* p : params)
        if (p != nullptr)
            p->sendValueChangedMessageToListeners (p->getValue());
    if (thread.threadShouldExit())
        return;

    inNode.loadState (tree.getOrCreateChildWithName (inNodeID, nullptr));
    outNode.loadState (tree.getOrCreateChildWithName (outNodeID, nullptr));
    loadExtraState (tree);
    // The top-level processor's effect chain "FXHost" (the chain takes the message-manager lock and
    // gives up when this thread is asked to stop).
    if (getEffectsHost() != nullptr)
        loadEffectsHostState (tree);
    if (thread.threadShouldExit())
        return;

    if (getPresetName() == defaultPresetName)
        setOwned (true);
    if (isTopLevel())
        startSettingsPass();

    completedLoads.store (generation, std::memory_order_release);
    sendChangeMessage();
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true));
}

// ---- Host state ---------------------------------------------------------------------------------

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateID);
    {
        const juce::ScopedLock tl (treeLock);
        for (int i = 0; i < metaTree.getNumProperties(); ++i)
        {
            const auto key = metaTree.getPropertyName (i);
            const auto& value = metaTree.getProperty (key);
            // Objects (parsed store replies) have no binary form.
            if (!value.isObject() && key != stateID)
                state.setProperty (key, value, nullptr);
        }
    }
    fillStateTree (state);

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String problem;
    auto tree = sizeInBytes > 0 ? BoundedTreeReader::read (data, (size_t) sizeInBytes, &problem) : juce::ValueTree();
    if (!tree.isValid() || !tree.hasType (stateID))
    {
        logState ("\"" + getName() + "\" kept its state; the host's block was refused (" +
                  (problem.isNotEmpty() ? problem : juce::String ("not a processor state")) + ")");
        return;
    }

    adoptPresetMeta (tree);
    applyStateTree (tree);
}

// ---- Sessions -----------------------------------------------------------------------------------

juce::Identifier InternalPlugin::getSessionType() const
{
    auto type = getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return type.isNotEmpty() ? juce::Identifier (type) : juce::Identifier ("Session");
}

juce::ValueTree InternalPlugin::makeSessionTree()
{
    if (isSessionLoadOutstanding())
    {
        // The live objects still hold the previous session (or part of the new one); what the user
        // gave last is the session waiting to be applied.
        const juce::ScopedLock tl (treeLock);
        savedState = stateTree.createCopy();
        return stateTree.createCopy();
    }

    juce::ValueTree session (getSessionType());
    enabledParam->saveValueState (session);
    for (auto* p : params)
        if (p != nullptr && p->persistence == 0)
            p->saveValueState (session);

    inNode.saveState (session.getOrCreateChildWithName (inNodeID, nullptr));
    outNode.saveState (session.getOrCreateChildWithName (outNodeID, nullptr));
    modulators.saveState (session);
    saveExtraState (session);
    if (getEffectsHost() != nullptr)
        saveEffectsHostState (session);

    const juce::ScopedLock tl (treeLock);
    if (metaTree.hasProperty (nameID))
        session.setProperty (loadedPresetID, metaTree.getProperty (nameID), nullptr);
    savedState = stateTree.createCopy();
    return session;
}

void InternalPlugin::fillStateTree (juce::ValueTree target)
{
    if (!target.isValid())
        return;

    const auto session = makeSessionTree();
    auto child = target.getChildWithName (session.getType());
    if (!child.isValid())
    {
        child = juce::ValueTree (session.getType());
        target.appendChild (child, nullptr);
    }
    child.copyPropertiesAndChildrenFrom (session, nullptr);

    juce::ValueTree asset;
    {
        const juce::ScopedLock tl (treeLock);
        asset = metaTree.getChildWithName (assetID).createCopy();
    }
    if (asset.isValid())
        target.addChild (asset, 0, nullptr);
}

void InternalPlugin::adoptPresetMeta (juce::ValueTree tree)
{
    {
        const juce::ScopedTryLock tl (loadSaveLock);
        if (tl.isLocked())
        {
            adoptMetaLocked (tree);
            return;
        }
    }

    // A pass holds the lock. Skipping the update would leave "meta" naming the previous preset while
    // the new session is applied (and a later save would write one into the other's file): let the
    // pass end first. A save pass finishes its file; a load pass is superseded by what follows.
    loadSaveThread->stop();
    const juce::ScopedLock sl (loadSaveLock);
    adoptMetaLocked (tree);
}

void InternalPlugin::adoptMetaLocked (const juce::ValueTree& tree)
{
    const juce::ScopedLock tl (treeLock);
    if (!tree.isValid())
    {
        metaTree.removeAllProperties (nullptr);
        return;
    }

    takeOverMetaProperties (tree);
    for (int i = metaTree.getNumChildren(); --i >= 0;)
        if (metaTree.getChild (i).hasType (stateID))
            metaTree.removeChild (i, nullptr);
    replaceAsset (metaTree, tree.getChildWithName (assetID));
}

bool InternalPlugin::isPresetMetaKey (const juce::Identifier& key) const
{
    return presetEntryKeys().contains (key.toString());
}

void InternalPlugin::takeOverMetaProperties (const juce::ValueTree& source)
{
    metaTree.removeAllProperties (nullptr);
    int skipped = 0;
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto key = source.getPropertyName (i);
        if (key != stateID && isPresetMetaKey (key))
            metaTree.setProperty (key, source.getProperty (key), nullptr);
        else if (key != stateID)
            ++skipped;
    }
    if (skipped > 0)
        logState ("\"" + getName() + "\": " + juce::String (skipped) + " unknown preset properties left out");
}

void InternalPlugin::applyStateTree (juce::ValueTree tree)
{
    if (!tree.isValid())
        return;

    juce::ValueTree session;
    if (auto child = tree.getChildWithName (getSessionType()); child.isValid())
    {
        // A private copy: the caller's tree may be a slot's saved state that another thread writes.
        session = child.createCopy();
    }
    else if (tree.hasProperty (stateID))
    {
        juce::String problem;
        session = BoundedTreeReader::readHex (tree.getProperty (stateID).toString(), &problem);
        if (!session.isValid())
        {
            logState ("\"" + getName() + "\" kept its session; a damaged legacy session was refused (" + problem + ")");
            return;
        }
    }
    else
    {
        const juce::ScopedLock tl (treeLock);
        session = stateTree.createCopy();
    }

    {
        const juce::ScopedLock tl (treeLock);
        stateTree = session;
        savedState = session.createCopy();
    }
    adoptLoadedPresetBaseline (session);

    if (juce::Thread::getCurrentThread() == loadSaveThread.get())
        return;
    requestSessionLoad();
}

void InternalPlugin::adoptLoadedPresetBaseline (const juce::ValueTree& session)
{
    const auto presetName = session.getProperty (loadedPresetID).toString();
    if (presetName.isEmpty())
        return;

    // The preset the session started from: the preset selector marks unsaved changes against it.
    const auto preset = readPresetTreeNamed (presetName);
    if (!preset.isValid())
        return;

    juce::ValueTree baseline;
    if (preset.hasProperty (stateID))
        baseline = BoundedTreeReader::readHex (preset.getProperty (stateID).toString());
    else if (auto child = preset.getChildWithName (getSessionType()); child.isValid())
        baseline = child.createCopy();

    const juce::ScopedLock tl (treeLock);
    if (baseline.isValid())
        savedState = baseline;
    takeOverMetaProperties (preset);
    const auto asset = preset.getChildWithName (assetID);
    replaceAsset (metaTree, asset.isValid() ? asset : juce::ValueTree (assetID));
}

void InternalPlugin::requestSessionLoad()
{
    requestedLoads.fetch_add (1, std::memory_order_acq_rel);

    if (!isAudioRunning())
        startPass (PlugLoadSave::loadPass);
    else
        reloadPending.exchange (true, std::memory_order_acq_rel);
}

bool InternalPlugin::isAudioRunning() const noexcept
{
    return fadeDbNow.load (std::memory_order_acquire) > silenceDb && outNode.getLevel (-1) > silentOutputLevel;
}

void InternalPlugin::restoreFromTree (juce::ValueTree tree)
{
    loadSaveThread->stop();
    resetPresetTrees();
    adoptPresetMeta (tree);
    applyStateTree (tree);
}

void InternalPlugin::resetPresetTrees()
{
    const juce::ScopedLock tl (treeLock);
    metaTree = juce::ValueTree ("meta");
    stateTree = juce::ValueTree (stateID);
}

// ---- Polled on the message thread ---------------------------------------------------------------

void InternalPlugin::pollStateRequests()
{
    if (settingsHandler->isLoadWanted())
        startSettingsPass();

    // A load that was asked for but is neither running nor waiting for the fade (its pass was
    // stopped before it finished, and nothing took its place) starts again, so the processor is not
    // held on its dry signal, and its saves do not answer with the waiting session, for ever.
    // Three polls in a row, so that a load request still on its way through the message queue
    // arrives first.
    if (isSessionLoadOutstanding() && loadSaveThread->getRunningMode() == PlugLoadSave::noPass &&
        !reloadPending.load (std::memory_order_acquire) && !loadRequestPending.load (std::memory_order_acquire))
        ++pollsWithStalledLoad;
    else
        pollsWithStalledLoad = 0;

    if (pollsWithStalledLoad >= 3)
    {
        pollsWithStalledLoad = 0;
        if (isAudioRunning())
            reloadPending.exchange (true, std::memory_order_acq_rel);
        else
            startPass (PlugLoadSave::loadPass);
    }

    // A load waiting for the audio thread's fade, with no block run for five polls: no audio runs,
    // so nothing would ever fade and nothing is audible.
    const auto blocks = blocksProcessed.load (std::memory_order_relaxed);
    if (reloadPending.load (std::memory_order_acquire) && blocks == blocksAtLastPoll)
    {
        if (++pollsWithoutAudio >= 5 && reloadPending.exchange (false, std::memory_order_acq_rel))
        {
            pollsWithoutAudio = 0;
            startPass (PlugLoadSave::loadPass);
        }
    }
    else
    {
        pollsWithoutAudio = 0;
    }
    blocksAtLastPoll = blocks;
}

// ---- Small accessors ----------------------------------------------------------------------------

juce::String InternalPlugin::getPresetName() const
{
    const juce::ScopedLock tl (treeLock);
    const auto name = metaTree.getProperty (nameID).toString();
    return name.isNotEmpty() ? name : stateTree.getProperty (loadedPresetID).toString();
}

juce::ValueTree InternalPlugin::getPresetMeta() const
{
    const juce::ScopedLock tl (treeLock);
    return metaTree.createCopy();
}

juce::ValueTree InternalPlugin::getStateTreeCopy() const
{
    const juce::ScopedLock tl (treeLock);
    return stateTree.createCopy();
}

juce::ValueTree InternalPlugin::getSavedStateCopy() const
{
    const juce::ScopedLock tl (treeLock);
    return savedState.createCopy();
}

bool InternalPlugin::hasUnsavedChanges() const
{
    const juce::ScopedLock tl (treeLock);
    return !stateTree.isEquivalentTo (savedState);
}

void InternalPlugin::setStateValue (const juce::String& name, const juce::var& value)
{
    const juce::ScopedLock tl (treeLock);
    stateTree.setProperty (name, value, nullptr);
}

juce::var InternalPlugin::getStateValue (const juce::String& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock tl (treeLock);
    return stateTree.getProperty (name, defaultValue);
}

// ---- Preset files -------------------------------------------------------------------------------

juce::ValueTree InternalPlugin::readPresetTreeNamed (const juce::String& presetName)
{
    const auto file = findPresetFile (getName(), presetName);
    return file.existsAsFile() ? readPresetFile (file) : juce::ValueTree();
}
