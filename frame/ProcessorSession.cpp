#include "frame/ProcessorSession.h"

#include "base/BoundedTreeReader.h"
#include "base/MessageThreadHandOff.h"
#include "frame/InternalPlugin.h"
#include "frame/UnsavedChangesMark.h"
#include "presets/PresetFiles.h"

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr float silenceDb = -100.0f;
// An output at or below this level (linear, both channels averaged) is taken as silent: a session
// may then be applied at once without a fade.
constexpr float silentOutputLevel = 0.0001f;
constexpr int fadePollMs = 200;
constexpr int lockPollMs = 10;
constexpr int deliveryPollMs = 2;
constexpr int stopLogIntervalMs = 5000;

const juce::Identifier stateID ("state");
const juce::Identifier assetID ("asset");
const juce::Identifier nameID ("name");
const juce::Identifier loadedPresetID ("loaded_preset");
const juce::Identifier inNodeID ("inNode");
const juce::Identifier outNodeID ("outNode");

// Plain thread_local int: constant-initialised, so reading it never allocates or locks.
thread_local int applyingDepth = 0;

// The calling thread applies a session, or tells the listeners of what one set (see
// isApplyingSession).
struct ApplyingScope
{
    ApplyingScope() noexcept { ++applyingDepth; }
    ~ApplyingScope() { --applyingDepth; }
    ApplyingScope (const ApplyingScope&) = delete;
    ApplyingScope& operator= (const ApplyingScope&) = delete;
};

// The nested processor whose listeners the calling thread tells of what its load pass set, after
// the pass itself has made the processor follow them (see hasFollowedItsLoadPass).
thread_local const InternalPlugin* followedInItsPass = nullptr;

// The session whose load pass runs on the calling thread, or null: a processor it restores that
// loads on a pass of its own is counted as part of that load (see haveNestedLoadsSettled).
thread_local ProcessorSession* passOnThisThread = nullptr;

struct FollowedInItsPassScope
{
    explicit FollowedInItsPassScope (const InternalPlugin& plugin) noexcept
        : previous (std::exchange (followedInItsPass, &plugin))
    {
    }
    ~FollowedInItsPassScope() { followedInItsPass = previous; }
    FollowedInItsPassScope (const FollowedInItsPassScope&) = delete;
    FollowedInItsPassScope& operator= (const FollowedInItsPassScope&) = delete;

    const InternalPlugin* const previous;
};

void logState (const juce::String& text)
{
    juce::Logger::writeToLog ("Processor state: " + text);
}

// A host (and its automation lanes) learns of values a session sets only through the parameters'
// listeners; without this it keeps showing, and saving, the old ones.
void tellParameterListeners (InternalPlugin& plugin)
{
    for (int i = 0; i < plugin.getNumParams(); ++i)
        if (auto* p = plugin.getParam (i))
            p->sendValueChangedMessageToListeners (p->getValue());
}

// Every parameter's value as a host sees it (the normalised value), by index.
std::vector<float> hostValuesOf (InternalPlugin& plugin)
{
    std::vector<float> values ((size_t) plugin.getNumParams(), 0.0f);
    for (size_t i = 0; i < values.size(); ++i)
        if (auto* p = plugin.getParam ((int) i))
            values[i] = p->getValue();
    return values;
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

ProcessorSession::ProcessorSession (InternalPlugin& ownerToUse)
    : owner (ownerToUse)
    , edits (ownerToUse.unsavedMark->getSessionEdits())
{
}

// The processor's destructors have ended the pass already; the thread's own destructor makes sure.
ProcessorSession::~ProcessorSession() = default;

// ---- The load/save thread ----------------------------------------------------------------------

ProcessorSession::PlugLoadSave::PlugLoadSave (ProcessorSession& ownerToUse)
    : juce::Thread ("Plug Load-Save Thread")
    , owner (ownerToUse)
{
}

ProcessorSession::PlugLoadSave::~PlugLoadSave()
{
    stop();
}

void ProcessorSession::PlugLoadSave::stop()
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
        logState ("still waiting for the load/save pass of \"" + owner.owner.getName() + "\" to end (" +
                  juce::String (waitedMs / 1000) + " s)");
    }
}

void ProcessorSession::PlugLoadSave::run()
{
    // The lock is taken cooperatively: a caller that holds it while it restarts the pass (a store
    // reply applying a preset) must not wait for a thread that waits for it.
    bool locked = false;
    while (!(locked = owner.owner.loadSaveLock.tryEnter()) && !threadShouldExit())
        wait (lockPollMs);

    if (locked)
    {
        if (mode == loadPass)
            owner.runLoadPass (*this);
        else if (mode == savePass)
            owner.owner.savePresetFile();
        // Before the lock goes: the next pass starts with the preset the message thread chose.
        owner.adoptHandedOverMeta();
        owner.owner.loadSaveLock.exit();
    }

    pendingTree = {};
    runningMode.store (noPass, std::memory_order_release);
}

void ProcessorSession::waitForLoadSaveThread()
{
    loadSaveThread->stop();
}

void ProcessorSession::stopLoadSaveThread()
{
    const juce::ScopedLock sl (passStartLock);
    loadSaveStopped = true;
    loadSaveThread->stop();
}

void ProcessorSession::startPass (int newMode)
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
        logState ("\"" + owner.getName() + "\": preset not saved while a session is still loading");
        return;
    }

    const juce::ScopedLock sl (passStartLock);
    if (loadSaveStopped)
    {
        logState ("\"" + owner.getName() + "\": no pass started while the processor is being deleted");
        return;
    }
    thread.stop();

    if (newMode == PlugLoadSave::loadPass)
    {
        // This pass applies the newest session: a fade still asked for by an earlier request would
        // only stop it half-way and start it again. A request counted after the copy below asks
        // anew.
        owner.reloadPending.store (false, std::memory_order_release);
        owner.loadRequestPending.store (false, std::memory_order_release);

        // The pass works on its own copy: it adds missing children while the "state" tree stays
        // readable (and writable) on other threads.
        const juce::ScopedLock tl (owner.treeLock);
        thread.pendingTree = owner.stateTree.createCopy();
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
        logState ("\"" + owner.getName() + "\": the load/save thread could not start");
    }
}

// ---- The load pass ------------------------------------------------------------------------------

void ProcessorSession::runLoadPass (PlugLoadSave& thread)
{
    auto tree = thread.pendingTree;
    const auto generation = thread.generation;
    const juce::ScopedValueSetter<ProcessorSession*> passHere (passOnThisThread, this);
    {
        const juce::ScopedLock sl (nestedLoadsLock);
        nestedLoads.clearQuick();
    }
    // The pass tells its parameters' listeners of what it set, from the message thread, at its end.
    const MidiParam::ScopedListenersToldLater listenersToldAtTheEnd;
    const ApplyingScope applying;

    // The audio thread keeps the processor on its dry signal while this pass runs; wait until that
    // fade has ended. When no audio runs at all, nothing can click and nothing would ever fade.
    if (owner.isTopLevel())
    {
        while (fadeDbNow.load (std::memory_order_acquire) > silenceDb && !owner.isSuspended())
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
        // Nothing set, nothing to follow; first, so that the load never counts as settled before
        // it has completed.
        followedLoads.store (generation, std::memory_order_release);
        completedLoads.store (generation, std::memory_order_release);
        // A load that this one superseded left its values untold to the host.
        if (owner.isTopLevel())
            tellListenersOfLoad ({}, generation);
        return;
    }

    waitForHostDeliveries (thread);
    if (thread.threadShouldExit())
        return;

    // The host may hold the values as they are now, and, until it is told, any this pass sets,
    // however the pass ends.
    noteHostReading (false);
    const bool applied = applyPendingSession (thread, tree);
    noteHostReading (false);
    if (!applied)
        return;

    if (getPresetName() == owner.defaultPresetName)
        owner.setOwned (true);
    if (owner.isTopLevel())
        owner.startSettingsPass();

    completedLoads.store (generation, std::memory_order_release);
    takeNewBaseline();
    owner.sendChangeMessage();
    tellListenersOfLoad (tree, generation);
}

bool ProcessorSession::applyPendingSession (PlugLoadSave& thread, juce::ValueTree tree)
{
    // The top-level processor's Enabled switch belongs to the user of the host, not to the session.
    if (!owner.isTopLevel())
        owner.enabledParam->loadValueState (tree);

    owner.modulators.restoreState (tree, [&thread] { return thread.threadShouldExit(); });
    if (thread.threadShouldExit())
        return false;

    // Only what the session saves: a parameter it leaves out (a handle on a modulator's control,
    // which the modulator's own state carries) would otherwise find no value and fall back to its
    // default after the modulator had restored it.
    for (auto* p : owner.params)
        if (p != nullptr && p->persistence == 0)
            p->loadValueState (tree);
    // A nested processor follows its parameters here, before its own data is restored: what that
    // data saved (the chorus's stereo flag, which follows "Stereo" only when it moves) is what the
    // session holds, and a reaction told at the end of the pass would overwrite it.
    if (!owner.isTopLevel())
        for (int i = 0; i < owner.getNumParams(); ++i)
            if (auto* p = owner.getParam (i))
                owner.parameterMoved (p->getParameterIndex(), p->getValue());
    if (thread.threadShouldExit())
        return false;

    owner.inNode.loadState (tree.getOrCreateChildWithName (inNodeID, nullptr));
    owner.outNode.loadState (tree.getOrCreateChildWithName (outNodeID, nullptr));
    owner.loadExtraState (tree);
    // The top-level processor's effect chain "FXHost" (the chain takes the message-manager lock and
    // gives up when this thread is asked to stop).
    if (owner.getEffectsHost() != nullptr)
        owner.loadEffectsHostState (tree);
    return !thread.threadShouldExit();
}

void ProcessorSession::tellListenersOfLoad (juce::ValueTree session, juce::uint32 generation)
{
    // From the message thread, for nested processors as for the top-level one. A VST3 host reads
    // the parameters' values when it hands the state over, long before the pass has set them, and
    // takes later values only from the message thread: JUCE's wrapper drops changes made while the
    // host sets the state and passes those from other threads only to the plug-in's own controller.
    // And JUCE calls a processor's listeners outside its listener lock, so a listener removed on the
    // message thread (a closing panel's preset box, a slot's window) could be called from the
    // load/save thread after it was gone.
    // The pass is over: nothing writes the session's tree any more, so the message thread may read it.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<InternalPlugin> (&owner), loaded = std::move (session), generation]
        {
            auto* plugin = weak.get();
            if (plugin == nullptr)
                return;
            auto& session = *plugin->sessionHandler;
            // A newer load tells them once it has ended. A host hands what it hears back to the
            // processor with a later block (JUCE's hosting also through the plug-in's controller),
            // where it would take back the newer load's values.
            if (session.isSessionLoadOutstanding())
                return;
            const ApplyingScope applying;
            if (plugin->isTopLevel())
            {
                for (const auto& [index, value] : session.takeValuesToTellHost (loaded))
                    if (auto* p = plugin->getParam (index))
                        p->sendValueChangedMessageToListeners (value);
            }
            else
            {
                const FollowedInItsPassScope followed (*plugin);
                tellParameterListeners (*plugin);
            }
            plugin->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                                           .withLatencyChanged (true)
                                           .withParameterInfoChanged (true)
                                           .withProgramChanged (true));

            // The processor hears of the values the pass set through the change messages the
            // parameters post once the message thread has their moves: the moves go out now, and
            // their messages, posted before the next one, are delivered before it.
            MessageThreadHandOff::runPending();
            juce::MessageManager::callAsync (
                [weak, generation]
                {
                    if (auto* followed = weak.get())
                        followed->sessionHandler->noteLoadFollowed (generation);
                });
        });
}

bool ProcessorSession::haveNestedLoadsSettled()
{
    // Copied out: a nested processor's own check takes its own lock.
    juce::Array<juce::WeakReference<InternalPlugin>> nested;
    {
        const juce::ScopedLock sl (nestedLoadsLock);
        nested = nestedLoads;
    }
    for (auto& n : nested)
        if (auto* plugin = n.get(); plugin != nullptr && !plugin->isSessionSettled())
            return false;
    return true;
}

void ProcessorSession::noteLoadFollowed (juce::uint32 generation) noexcept
{
    // A newer load has completed since: its own message follows it. Only the message thread writes
    // here after a pass that applied something, so no newer generation is overwritten.
    if (completedLoads.load (std::memory_order_acquire) == generation)
        followedLoads.store (generation, std::memory_order_release);
}

void ProcessorSession::waitForHostDeliveries (PlugLoadSave& thread)
{
    // A host hands the processor the parameter changes it holds with its next block: its own
    // automation, and what it heard of the plug-in's (a VST3 host sends an edit it hears back to the
    // processor). A value this pass set before that block would be taken back by it. So the pass
    // writes once two blocks have begun since the session was asked for (the first may have been
    // under way already), or once no block has come for three blocks' time: no audio runs then, and
    // the host's next block brings what this pass tells it last.
    const double rate = owner.getSampleRate();
    const int blockSize = owner.getBlockSize();
    if (!owner.isTopLevel() || rate <= 0.0 || blockSize <= 0 || owner.isSuspended())
        return;

    const auto requestedAt = blocksAtLastRequest.load (std::memory_order_acquire);
    const auto quietLimitMs = (juce::uint32) juce::jmax (20.0, std::ceil (3000.0 * blockSize / rate));
    auto seen = blocksProcessed.load (std::memory_order_relaxed);
    auto lastBlockAt = juce::Time::getMillisecondCounter();
    while (seen - requestedAt < 2 && juce::Time::getMillisecondCounter() - lastBlockAt < quietLimitMs)
    {
        thread.wait (deliveryPollMs);
        if (thread.threadShouldExit())
            return;
        if (const auto now = blocksProcessed.load (std::memory_order_relaxed); now != seen)
        {
            seen = now;
            lastBlockAt = juce::Time::getMillisecondCounter();
        }
    }
}

void ProcessorSession::ValueRanges::include (const std::vector<float>& values)
{
    if (lowest.empty())
    {
        lowest = values;
        highest = values;
        return;
    }
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i >= lowest.size())
        {
            lowest.push_back (values[i]);
            highest.push_back (values[i]);
        }
        lowest[i] = juce::jmin (lowest[i], values[i]);
        highest[i] = juce::jmax (highest[i], values[i]);
    }
}

bool ProcessorSession::ValueRanges::contains (size_t index, float value) const noexcept
{
    return index < lowest.size() && lowest[index] <= value && value <= highest[index];
}

void ProcessorSession::noteHostReading (bool isBeforeHostState)
{
    if (!owner.isTopLevel())
        return;
    const auto values = hostValuesOf (owner);
    const juce::ScopedLock sl (hostReadingsLock);
    hostReadings.include (values);
    if (isBeforeHostState)
        echoableReadings.include (values);
}

void ProcessorSession::setHostParameters (const juce::ValueTree& values)
{
    // Not while a pass runs: a load pass sets them itself (and this session supersedes it), a save
    // pass writes them.
    juce::ScopedTryLock sl (owner.loadSaveLock);
    if (!sl.isLocked() && loadSaveThread->getRunningMode() == PlugLoadSave::loadPass)
    {
        loadSaveThread->stop();
        sl.retryLock();
    }
    if (!sl.isLocked())
        return;

    // As the load pass sets them: the values' listeners, the host's among them, hear of them from
    // the message thread once the session's load has ended. A host reads them back itself.
    const MidiParam::ScopedListenersToldLater listenersToldAtTheEnd;
    const ApplyingScope applying;
    auto states = values;
    for (auto* p : owner.params)
        if (p != nullptr && p->persistence == 0)
            p->loadValueState (states);
}

std::vector<std::pair<int, float>> ProcessorSession::takeValuesToTellHost (const juce::ValueTree& session)
{
    ValueRanges readings, echoable;
    {
        const juce::ScopedLock sl (hostReadingsLock);
        readings = std::exchange (hostReadings, {});
        echoable = std::exchange (echoableReadings, {});
    }

    // A value the host may have read before it handed its state over, and handed back with a block
    // that came after the session had set the parameter: the session's value wins. Once the host is
    // told it below, a block brings it back to the processor too (it has been set here already, for
    // a host that plays no more blocks). A move of the user's to one of those values within the load
    // is taken for an echo as well. Noted as a move, so that the "state" tree follows it again had
    // it followed the echo, and the unsaved mark compares with the session as it now stands.
    bool tookSessionBack = false;
    for (int i = 0; i < owner.getNumParams() && session.isValid(); ++i)
        if (auto* p = owner.getParam (i);
            p != nullptr && echoable.contains ((size_t) i, p->getValue()) && p->returnToValueIn (session))
        {
            owner.unsavedMark->noteParameterMoved (i);
            tookSessionBack = true;
        }
    if (tookSessionBack)
        takeNewBaseline();

    // Only the values that may differ from what the host holds: a host records what it hears (a
    // lane being written takes a point for each), and a host that applies what it hears later could
    // take an unmoved value heard after the user had moved that parameter for a move back. Nothing
    // read since the host was last told: it holds what it heard.
    std::vector<std::pair<int, float>> values;
    if (readings.lowest.empty())
        return values;
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getParam (i))
        {
            const auto value = p->getValue();
            const auto k = (size_t) i;
            if (k >= readings.lowest.size() || value != readings.lowest[k] || value != readings.highest[k])
                values.emplace_back (i, value);
        }
    return values;
}

// ---- Host state ---------------------------------------------------------------------------------

void ProcessorSession::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateID);
    {
        const juce::ScopedLock tl (owner.treeLock);
        const auto meta = visibleMeta();
        for (int i = 0; i < meta.getNumProperties(); ++i)
        {
            const auto key = meta.getPropertyName (i);
            const auto& value = meta.getProperty (key);
            // Objects (parsed store replies) have no binary form.
            if (!value.isObject() && key != stateID)
                state.setProperty (key, value, nullptr);
        }
    }
    fillStateTree (state);
    {
        // The host is given the preset the user chose last, asset included, even while a pass
        // still holds the meta it had before.
        const juce::ScopedLock tl (owner.treeLock);
        if (isMetaHandedOver)
            replaceAsset (state, visibleMeta().getChildWithName (assetID));
    }

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void ProcessorSession::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String problem;
    auto tree = sizeInBytes > 0
                    ? BoundedTreeReader::read (data, (size_t) sizeInBytes, &problem, BoundedTreeReader::hostStateLimits)
                    : juce::ValueTree();
    if (!tree.isValid() || !tree.hasType (stateID))
    {
        logState ("\"" + owner.getName() + "\" kept its state; the host's block was refused (" +
                  (problem.isNotEmpty() ? problem : juce::String ("not a processor state")) + ")");
        return;
    }

    // A host reads the values back when it hands a state over: JUCE's VST3 wrapper has its
    // controller read them from the processor when the host hands it the state, which a host does
    // right after the component's, or right before it. It takes those that differ from its own and
    // hands them to the processor with a later block, as its own (Ardour does), however late that
    // block comes. So the host parameters take the session's values before this returns (see
    // applySession), and values read before that, which a host that handed the controller its state
    // first can echo, are taken back when the load has ended (see takeValuesToTellHost).
    noteHostReading (true);
    adoptPresetMeta (tree);
    applySession (tree, true);
}

// ---- Sessions -----------------------------------------------------------------------------------

juce::Identifier ProcessorSession::getSessionType() const
{
    auto type = owner.getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return type.isNotEmpty() ? juce::Identifier (type) : juce::Identifier ("Session");
}

juce::ValueTree ProcessorSession::makeSessionTree()
{
    // A save only to compare (see isPreviewingSave) leaves this processor's own mark alone.
    const bool isSave = !isPreviewingSave();
    // Written by another processor's comparison: that processor's session holds this one's.
    if (!isSave)
        edits.attachToWriter();
    // A preset file being written on this thread takes the session as saved only once it is whole.
    auto* deferred = isSave ? UnsavedChangesMark::DeferredSave::current() : nullptr;
    if (isSessionLoadOutstanding())
    {
        // The live objects still hold the previous session (or part of the new one); what the user
        // gave last is the session waiting to be applied.
        const juce::ScopedLock tl (owner.treeLock);
        if (deferred != nullptr)
        {
            deferred->add (owner, owner.stateTree.createCopy(), false, false);
        }
        else if (isSave)
        {
            owner.savedState = owner.stateTree.createCopy();
            treesReplacedLocked();
        }
        return owner.stateTree.createCopy();
    }

    juce::ValueTree session (getSessionType());
    bool leavesChange = false;
    {
        // What this processor's session holds belongs to it, inside whatever compares it.
        const SessionEdits::ScopedWriter writer (isSave ? SessionEdits::unknownPart : edits.getPart());
        const UnsavedChangesMark::SaveNotes notes;
        writeParameterStates (session);
        writeRest (session, false);
        leavesChange = notes.leavesChange();
    }

    const juce::ScopedLock tl (owner.treeLock);
    if (owner.metaTree.hasProperty (nameID))
        session.setProperty (loadedPresetID, owner.metaTree.getProperty (nameID), nullptr);
    if (isSave)
    {
        // The moves noted so far are part of what was saved.
        followNotedParametersLocked();
        if (deferred != nullptr)
        {
            deferred->add (owner, owner.stateTree.createCopy(), true, leavesChange);
        }
        else
        {
            owner.savedState = owner.stateTree.createCopy();
            treesReplacedLocked();
            takeNewBaseline (leavesChange);
        }
    }
    return session;
}

void ProcessorSession::writeParameterStates (juce::ValueTree session)
{
    owner.enabledParam->saveValueState (session);
    for (auto* p : owner.params)
        if (p != nullptr && p->persistence == 0)
            p->saveValueState (session);
}

void ProcessorSession::writeRest (juce::ValueTree session, bool withoutHeldParts)
{
    owner.inNode.saveState (session.getOrCreateChildWithName (inNodeID, nullptr));
    owner.outNode.saveState (session.getOrCreateChildWithName (outNodeID, nullptr));
    owner.modulators.saveState (session);
    if (withoutHeldParts)
        owner.saveOwnExtraState (session);
    else
        owner.saveExtraState (session);
    if (owner.getEffectsHost() != nullptr)
        owner.saveEffectsHostState (session);
}

void ProcessorSession::fillStateTree (juce::ValueTree target)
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

    // The asset of the meta the live session belongs to: a save pass writes the preset it was
    // asked to save, whatever the message thread handed over meanwhile.
    juce::ValueTree asset;
    {
        const juce::ScopedLock tl (owner.treeLock);
        asset = owner.metaTree.getChildWithName (assetID).createCopy();
    }
    if (asset.isValid())
        target.addChild (asset, 0, nullptr);
}

void ProcessorSession::adoptPresetMeta (juce::ValueTree tree)
{
    {
        const juce::ScopedTryLock tl (owner.loadSaveLock);
        if (tl.isLocked())
        {
            adoptMetaLocked (tree);
            return;
        }
    }

    // A pass (or a content tool writing a preset) holds the lock, and may hold it for long: a save
    // waiting for the service, a load reaching the effect chain through the message thread itself.
    // The message thread never waits for it: it hands the update over, and whoever holds the lock
    // adopts it before the lock goes (the load/save pass), or the poller once it is free. Readers see
    // it at once, and the pass that applies the new session starts only after the old pass adopted it,
    // so the "meta" tree never names a preset other than the session that follows it.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->currentThreadHasLockedMessageManager())
    {
        const juce::ScopedLock tl (owner.treeLock);
        handedOverMeta = tree.isValid() ? tree.createCopy() : juce::ValueTree();
        isMetaHandedOver = true;
        metaWaitsForLock.store (true, std::memory_order_release);
        return;
    }

    // Another thread may wait: a save finishes its file, a load is superseded by what follows.
    loadSaveThread->stop();
    const juce::ScopedLock sl (owner.loadSaveLock);
    adoptMetaLocked (tree);
}

void ProcessorSession::adoptMetaLocked (const juce::ValueTree& tree)
{
    const juce::ScopedLock tl (owner.treeLock);
    // This update is newer than one handed over before.
    handedOverMeta = {};
    isMetaHandedOver = false;
    metaWaitsForLock.store (false, std::memory_order_release);
    adoptInto (owner.metaTree, tree);
}

void ProcessorSession::adoptHandedOverMeta()
{
    if (!metaWaitsForLock.load (std::memory_order_acquire))
        return;
    // Taken and adopted under one hold of the tree lock, so that a newer hand-over never lands in
    // between and is lost.
    const juce::ScopedLock tl (owner.treeLock);
    if (!isMetaHandedOver)
        return;
    const auto tree = std::exchange (handedOverMeta, juce::ValueTree());
    adoptMetaLocked (tree);
}

void ProcessorSession::adoptInto (juce::ValueTree meta, const juce::ValueTree& tree) const
{
    if (!tree.isValid())
    {
        meta.removeAllProperties (nullptr);
        return;
    }

    takeOverMetaProperties (meta, tree);
    for (int i = meta.getNumChildren(); --i >= 0;)
        if (meta.getChild (i).hasType (stateID))
            meta.removeChild (i, nullptr);
    replaceAsset (meta, tree.getChildWithName (assetID));
}

juce::ValueTree ProcessorSession::visibleMeta() const
{
    if (!isMetaHandedOver)
        return owner.metaTree;
    auto meta = owner.metaTree.createCopy();
    adoptInto (meta, handedOverMeta);
    return meta;
}

void ProcessorSession::takeOverMetaProperties (juce::ValueTree meta, const juce::ValueTree& source) const
{
    meta.removeAllProperties (nullptr);
    int skipped = 0;
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto key = source.getPropertyName (i);
        if (key != stateID && owner.isPresetMetaKey (key))
            meta.setProperty (key, source.getProperty (key), nullptr);
        else if (key != stateID)
            ++skipped;
    }
    if (skipped > 0 && meta == owner.metaTree)
        logState ("\"" + owner.getName() + "\": " + juce::String (skipped) + " unknown preset properties left out");
}

void ProcessorSession::applyStateTree (juce::ValueTree tree)
{
    applySession (tree, false);
}

void ProcessorSession::applySession (juce::ValueTree tree, bool isHostState)
{
    if (!tree.isValid())
        return;

    juce::ValueTree session;
    if (auto child = tree.getChildWithName (getSessionType()); child.isValid())
    {
        if (isHostState)
        {
            // Nobody else holds it, so the session is taken out instead of copied (a host hands a
            // state over often, and a whole session is large); detached here, so that dropping the
            // rest of the tree later touches nothing that other threads read.
            tree.removeChild (child, nullptr);
            session = child;
        }
        else
        {
            // A private copy: the caller's tree may be a slot's saved state that another thread writes.
            session = child.createCopy();
        }
    }
    else if (tree.hasProperty (stateID))
    {
        juce::String problem;
        session = BoundedTreeReader::readHex (tree.getProperty (stateID).toString(), &problem,
                                              BoundedTreeReader::hostStateLimits);
        if (!session.isValid())
        {
            logState ("\"" + owner.getName() + "\" kept its session; a damaged legacy session was refused (" + problem +
                      ")");
            return;
        }
    }
    else
    {
        const juce::ScopedLock tl (owner.treeLock);
        session = owner.stateTree.createCopy();
    }

    // The host parameters' value states, copied while nobody else holds the session: they are set
    // on this thread while others may read the "state" tree.
    const bool isOwnPass = juce::Thread::getCurrentThread() == loadSaveThread.get();
    juce::ValueTree hostValues;
    if (isHostState && owner.isTopLevel() && !isOwnPass)
    {
        hostValues = juce::ValueTree (session.getType());
        for (auto* p : owner.params)
            if (p != nullptr && p->persistence == 0)
                if (const auto child = session.getChildWithName (p->getStateChildName()); child.isValid())
                    hostValues.appendChild (child.createCopy(), nullptr);
    }
    {
        const juce::ScopedLock tl (owner.treeLock);
        owner.stateTree = session;
        owner.savedState = session.createCopy();
        treesReplacedLocked();
        // Counted under the lock that replaced the tree: a parameter move folded in after this
        // would carry a value of the old session into the new one.
        if (!isOwnPass)
        {
            blocksAtLastRequest.store (blocksProcessed.load (std::memory_order_relaxed), std::memory_order_release);
            requestedLoads.fetch_add (1, std::memory_order_acq_rel);
        }
    }
    adoptLoadedPresetBaseline (session);

    if (isOwnPass)
        return;
    if (auto* outer = passOnThisThread; outer != nullptr && outer != this)
    {
        const juce::ScopedLock sl (outer->nestedLoadsLock);
        outer->nestedLoads.addIfNotAlreadyThere (&owner);
    }
    const bool supersedesLoad = loadSaveThread->getRunningMode() == PlugLoadSave::loadPass;
    // Only where nothing is heard: a playing processor moves to the new values on its dry signal,
    // and its blocks bring what the host echoes before the load pass sets them.
    if (hostValues.isValid() && !isAudioRunning())
        setHostParameters (hostValues);
    requestSessionLoad (supersedesLoad);
}

void ProcessorSession::adoptLoadedPresetBaseline (const juce::ValueTree& session)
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
        baseline = BoundedTreeReader::readHex (preset.getProperty (stateID).toString(), nullptr,
                                               BoundedTreeReader::hostStateLimits);
    else if (auto child = preset.getChildWithName (getSessionType()); child.isValid())
        baseline = child.createCopy();

    const juce::ScopedLock tl (owner.treeLock);
    if (baseline.isValid())
    {
        owner.savedState = baseline;
        treesReplacedLocked();
    }
    // A hand-over still waiting came before this preset's own meta, which replaces it.
    if (isMetaHandedOver)
        adoptMetaLocked (std::exchange (handedOverMeta, juce::ValueTree()));
    takeOverMetaProperties (owner.metaTree, preset);
    const auto asset = preset.getChildWithName (assetID);
    replaceAsset (owner.metaTree, asset.isValid() ? asset : juce::ValueTree (assetID));
}

void ProcessorSession::requestSessionLoad (bool supersedesLoad)
{
    // A load pass that runs holds the processor on its dry signal (or fades it there first): it
    // makes way for the newer session at once rather than apply the older one to the end.
    if (!isAudioRunning() || supersedesLoad || loadSaveThread->getRunningMode() == PlugLoadSave::loadPass)
        startPass (PlugLoadSave::loadPass);
    else
        owner.reloadPending.exchange (true, std::memory_order_acq_rel);
}

bool ProcessorSession::isAudioRunning() const noexcept
{
    // The output strip's last block, known without metering it: only displays meter it.
    return fadeDbNow.load (std::memory_order_acquire) > silenceDb &&
           owner.outNode.getLastBlockPeak() > silentOutputLevel;
}

void ProcessorSession::restoreFromTree (juce::ValueTree tree)
{
    loadSaveThread->stop();
    resetPresetTrees();
    adoptPresetMeta (tree);
    applyStateTree (tree);
}

void ProcessorSession::resetPresetTrees()
{
    const juce::ScopedLock tl (owner.treeLock);
    // A preset begun from scratch supersedes one handed over before.
    handedOverMeta = {};
    isMetaHandedOver = false;
    metaWaitsForLock.store (false, std::memory_order_release);
    owner.metaTree = juce::ValueTree ("meta");
    owner.stateTree = juce::ValueTree (stateID);
    treesReplacedLocked();
}

// ---- Polled on the message thread ---------------------------------------------------------------

void ProcessorSession::pollStateRequests()
{
    if (owner.settingsHandler->isLoadWanted())
        owner.startSettingsPass();

    // A "meta" update handed over while another thread held the load/save lock, once it is free.
    if (metaWaitsForLock.load (std::memory_order_acquire))
    {
        const juce::ScopedTryLock sl (owner.loadSaveLock);
        if (sl.isLocked())
            adoptHandedOverMeta();
    }

    // A load that was asked for but is neither running nor waiting for the fade (its pass was
    // stopped before it finished, and nothing took its place) starts again, so the processor is not
    // held on its dry signal, and its saves do not answer with the waiting session, for ever.
    // Three polls in a row, so that a load request still on its way through the message queue
    // arrives first.
    if (isSessionLoadOutstanding() && loadSaveThread->getRunningMode() == PlugLoadSave::noPass &&
        !owner.reloadPending.load (std::memory_order_acquire) &&
        !owner.loadRequestPending.load (std::memory_order_acquire))
        ++pollsWithStalledLoad;
    else
        pollsWithStalledLoad = 0;

    if (pollsWithStalledLoad >= 3)
    {
        pollsWithStalledLoad = 0;
        if (isAudioRunning())
            owner.reloadPending.exchange (true, std::memory_order_acq_rel);
        else
            startPass (PlugLoadSave::loadPass);
    }

    // A load waiting for the audio thread's fade, with no block run for five polls: no audio runs,
    // so nothing would ever fade and nothing is audible.
    const auto blocks = blocksProcessed.load (std::memory_order_relaxed);
    if (owner.reloadPending.load (std::memory_order_acquire) && blocks == blocksAtLastPoll)
    {
        if (++pollsWithoutAudio >= 5 && owner.reloadPending.exchange (false, std::memory_order_acq_rel))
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

juce::String ProcessorSession::getPresetName() const
{
    const juce::ScopedLock tl (owner.treeLock);
    const auto name = visibleMeta().getProperty (nameID).toString();
    return name.isNotEmpty() ? name : owner.stateTree.getProperty (loadedPresetID).toString();
}

juce::ValueTree ProcessorSession::getPresetMeta() const
{
    const juce::ScopedLock tl (owner.treeLock);
    return visibleMeta().createCopy();
}

juce::ValueTree ProcessorSession::getStateTreeCopy() const
{
    const juce::ScopedLock tl (owner.treeLock);
    return owner.stateTree.createCopy();
}

juce::ValueTree ProcessorSession::getSavedStateCopy() const
{
    const juce::ScopedLock tl (owner.treeLock);
    return owner.savedState.createCopy();
}

void ProcessorSession::setStateValue (const juce::String& name, const juce::var& value)
{
    {
        const juce::ScopedLock tl (owner.treeLock);
        owner.stateTree.setProperty (name, value, nullptr);
        owner.unsavedMark->statePropertySetLocked (name);
    }
    SessionEdits::note (edits.getPart());
}

// ---- What the calling thread is doing -----------------------------------------------------------

bool ProcessorSession::isApplyingSession() noexcept
{
    return applyingDepth > 0;
}

bool ProcessorSession::hasFollowedItsLoadPass (const InternalPlugin& plugin) noexcept
{
    return followedInItsPass == &plugin;
}

// ---- The unsaved mark's part in the session's steps ---------------------------------------------

bool ProcessorSession::isPreviewingSave() noexcept
{
    return UnsavedChangesMark::isPreviewingSave();
}

void ProcessorSession::treesReplacedLocked() noexcept
{
    owner.unsavedMark->treesReplacedLocked();
}

bool ProcessorSession::followNotedParametersLocked()
{
    return owner.unsavedMark->followNotedParametersLocked();
}

void ProcessorSession::takeNewBaseline (bool leavesChange) noexcept
{
    owner.unsavedMark->takeNewBaseline (leavesChange);
}

juce::var ProcessorSession::getStateValue (const juce::String& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock tl (owner.treeLock);
    return owner.stateTree.getProperty (name, defaultValue);
}

// ---- Preset files -------------------------------------------------------------------------------

juce::ValueTree ProcessorSession::readPresetTreeNamed (const juce::String& presetName)
{
    const auto file = findPresetFile (owner.getName(), presetName);
    return file.existsAsFile() ? readPresetFile (file) : juce::ValueTree();
}
