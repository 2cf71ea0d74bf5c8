#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "parameters/SessionEdits.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class InternalPlugin;

// The session state of a processor and the pass that loads and saves it: the host state, the
// session tree built from the live objects, the "meta" tree's adoption of a preset's properties,
// and the "Plug Load-Save Thread" that applies sessions (while the frame keeps the processor on its
// dry signal) and writes preset files. The processor owns one and forwards its state functions here;
// the trees and their locks stay the processor's (metaTree, stateTree, savedState, treeLock,
// loadSaveLock), so subclasses, presets and store replies keep working on them there. Whether the
// session has changed since it was last loaded or saved is the unsaved mark's
// (UnsavedChangesMark), which the session tells of its steps.
//
// Threads: the host's thread, the message thread or a content thread, never the audio thread, except
// the two block notes (noteBlockStart, noteFadeDb), which are atomics written by the audio thread.
class ProcessorSession
{
public:
    // The worker that applies sessions and writes presets. Each pass is one run of the thread;
    // stop() asks a running pass to end and waits for it however long it takes (a forced kill could
    // leave loadSaveLock held or a preset half-written).
    class PlugLoadSave : public juce::Thread
    {
    public:
        enum Mode
        {
            noPass = -1,
            settingsPass = 0, // kept for the numbering; settings load on the message thread
            loadPass = 2,
            savePass = 3
        };

        explicit PlugLoadSave (ProcessorSession& ownerToUse);
        ~PlugLoadSave() override;

        void run() override;
        // Any thread but this one: signals, wakes and waits until the pass has ended. On the thread
        // itself it only signals.
        void stop();
        // Any thread: the mode of the pass that runs, or noPass.
        int getRunningMode() const noexcept { return runningMode.load (std::memory_order_acquire); }

        // Set by the session before the thread starts; read only by the pass.
        juce::ValueTree pendingTree;
        juce::int32 mode = noPass;
        juce::uint32 generation = 0;

    private:
        friend class ProcessorSession;
        ProcessorSession& owner;
        std::atomic<int> runningMode{ noPass };

        JUCE_DECLARE_NON_COPYABLE (PlugLoadSave)
    };

    explicit ProcessorSession (InternalPlugin& ownerToUse);
    ~ProcessorSession();

    // The base implementations of the processor's functions of the same names (see InternalPlugin.h).
    void getStateInformation (juce::MemoryBlock& destData);
    void setStateInformation (const void* data, int sizeInBytes);
    void fillStateTree (juce::ValueTree target);
    juce::ValueTree makeSessionTree();
    void adoptPresetMeta (juce::ValueTree tree);
    void applyStateTree (juce::ValueTree tree);
    void restoreFromTree (juce::ValueTree tree);
    void resetPresetTrees();
    void waitForLoadSaveThread();
    void stopLoadSaveThread();
    juce::Identifier getSessionType() const;
    juce::String getPresetName() const;
    juce::ValueTree getPresetMeta() const;
    juce::ValueTree getStateTreeCopy() const;
    juce::ValueTree getSavedStateCopy() const;
    void setStateValue (const juce::String& name, const juce::var& value);
    juce::var getStateValue (const juce::String& name, const juce::var& defaultValue) const;

    // Any thread: the mode of the pass that runs (PlugLoadSave::Mode).
    int getRunningMode() const noexcept { return loadSaveThread->getRunningMode(); }
    // Any thread: a session load was asked for and has not finished yet.
    bool isSessionLoadOutstanding() const noexcept
    {
        return requestedLoads.load (std::memory_order_acquire) != completedLoads.load (std::memory_order_acquire);
    }
    // Any thread: the message thread has followed what the last load pass set. The processor hears
    // of its parameters there, after the pass (their listeners are told, then the change messages
    // they post are delivered), and what it does then may change what a save writes: a range that
    // follows a filter type, a generator that follows its control. Until then the session has not
    // settled.
    bool hasFollowedLastLoad() const noexcept
    {
        return followedLoads.load (std::memory_order_acquire) == completedLoads.load (std::memory_order_acquire);
    }
    // Any non-audio thread: the processors inside this one that the last load pass restored (a
    // filter inside an effect, a deck) load on passes of their own, which may end after this one's;
    // what a save writes (a shared parameter's range among it) changes again then. True once each
    // has settled.
    bool haveNestedLoadsSettled();

    // Any non-audio thread: ends a running pass, then starts one of mode on a copy of the "state"
    // tree.
    void startPass (int mode);
    // Message thread (the poller): loads settings asked for from another thread, starts a pending
    // load that no audio block will fade for.
    void pollStateRequests();

    // Any thread: true while the calling thread applies a session or tells the listeners of what
    // one set.
    static bool isApplyingSession() noexcept;
    // Any thread: true while the calling thread tells the listeners of what plugin's load pass set,
    // plugin being nested: the pass has made the processor follow those values already, in order
    // with the rest of its session, and it must not follow them again.
    static bool hasFollowedItsLoadPass (const InternalPlugin& plugin) noexcept;

    // What makeSessionTree writes, in two parts: the value states of the Enabled switch and of the
    // parameters, and the rest (strips, modulators, the subclass's data, the effect chain), with or
    // without the processors the unsaved mark compares apart. Any non-audio thread.
    void writeParameterStates (juce::ValueTree session);
    void writeRest (juce::ValueTree session, bool withoutHeldParts);

    // Audio thread: a block starts (tells the loader whether audio runs at all), and the bypass fade
    // after the block.
    void noteBlockStart() noexcept { blocksProcessed.fetch_add (1, std::memory_order_relaxed); }
    void noteFadeDb (float db) noexcept { fadeDbNow.store (db, std::memory_order_release); }

private:
    // Starts the load pass of the session just applied: at once when no audio runs or when it
    // supersedes a load pass that ran, else once the frame has faded to the dry signal.
    void requestSessionLoad (bool supersedesLoad);
    // Top-level processor, any thread but the audio thread: the values its host parameters have now
    // are among those the host may hold (see hostReadings); with isBeforeHostState, among those it
    // may still echo once the state it is handing over has set them (see echoableReadings).
    void noteHostReading (bool isBeforeHostState);
    // Top-level processor, the host's thread, inside setStateInformation while no audio is heard:
    // the host parameters take the values of the state's session (values holds their value states)
    // before the host reads them back; the rest of the session waits for the load pass. Skipped
    // while a save holds loadSaveLock (the load's end then makes the session win).
    void setHostParameters (const juce::ValueTree& values);
    // Load/save thread: waits until the parameter changes a host had on their way to the processor
    // when the session was asked for have arrived (see runLoadPass).
    void waitForHostDeliveries (PlugLoadSave& thread);
    // Load/save thread, at the end of the load of session whose generation completedLoads now holds:
    // its parameters' listeners (the host's among them) hear of what it set, from the message
    // thread, unless a newer load has been asked for meanwhile; once the processor has followed
    // them, followedLoads holds the generation too.
    void tellListenersOfLoad (juce::ValueTree session, juce::uint32 generation);
    // Message thread: the processor has followed what the load of this generation set.
    void noteLoadFollowed (juce::uint32 generation) noexcept;
    // Message thread, at the end of a load of session: the host parameters whose values now differ
    // from any the host may hold, by index; the readings start afresh. First, a parameter that holds
    // a value the host may have echoed from before its state was handed over takes the session's
    // value again.
    std::vector<std::pair<int, float>> takeValuesToTellHost (const juce::ValueTree& session);
    // applyStateTree; a host's state (only the caller holds the tree) gives up its session instead of
    // having it copied, and sets the host parameters at once where nothing is heard (see
    // setHostParameters).
    void applySession (juce::ValueTree tree, bool isHostState);
    // Load/save thread, under loadSaveLock.
    void runLoadPass (PlugLoadSave& thread);
    // The load pass's part that sets the live objects from tree; false when it was asked to stop
    // before it had finished.
    bool applyPendingSession (PlugLoadSave& thread, juce::ValueTree tree);
    // Under loadSaveLock, or where a preset's own meta replaces it next: the "meta" tree adopts tree
    // (and a hand-over still waiting is dropped).
    void adoptMetaLocked (const juce::ValueTree& tree);
    // Under loadSaveLock: a hand-over still waiting is adopted. The pass does it as it ends, the
    // poller once the lock is free.
    void adoptHandedOverMeta();
    // Under treeLock: meta adopts tree (its properties, without "state" children, and its asset).
    void adoptInto (juce::ValueTree meta, const juce::ValueTree& tree) const;
    // Under treeLock: the "meta" tree as users see it, a hand-over waiting included (a copy then).
    juce::ValueTree visibleMeta() const;
    // Under treeLock: meta's properties become source's, the keys of isPresetMetaKey only.
    void takeOverMetaProperties (juce::ValueTree meta, const juce::ValueTree& source) const;
    void adoptLoadedPresetBaseline (const juce::ValueTree& session);
    bool isAudioRunning() const noexcept;
    // The preset file's tree for a name (invalid when there is none).
    juce::ValueTree readPresetTreeNamed (const juce::String& presetName);

    // The unsaved mark's part in the session's steps (see UnsavedChangesMark): a save only to
    // compare, a tree replaced (under treeLock), the moves noted so far taken into a save (under
    // treeLock), and a session loaded or saved.
    static bool isPreviewingSave() noexcept;
    void treesReplacedLocked() noexcept;
    bool followNotedParametersLocked();
    void takeNewBaseline (bool leavesChange = false) noexcept;

    InternalPlugin& owner;

    juce::CriticalSection passStartLock;
    // Set for good by stopLoadSaveThread, under passStartLock.
    bool loadSaveStopped = false;
    std::atomic<juce::uint32> requestedLoads{ 0 }, completedLoads{ 0 };
    // Written on the message thread, and by a pass that applied nothing (see hasFollowedLastLoad).
    std::atomic<juce::uint32> followedLoads{ 0 };
    // The processors whose sessions the last load pass restored, each loading on a pass of its own
    // (see haveNestedLoadsSettled). Written by the load pass, under the lock.
    juce::CriticalSection nestedLoadsLock;
    juce::Array<juce::WeakReference<InternalPlugin>> nestedLoads;
    // Written by the audio thread each block: the bypass fade after the block, and a block count
    // that tells the loader whether audio runs at all.
    std::atomic<float> fadeDbNow{ -100.0f };
    std::atomic<juce::uint32> blocksProcessed{ 0 };
    // Per host parameter, the lowest and highest of some values it had; empty while none were noted.
    struct ValueRanges
    {
        std::vector<float> lowest, highest;
        void include (const std::vector<float>& values);
        bool contains (size_t index, float value) const noexcept;
    };
    // What the host may hold of a top-level processor's parameters: the values each had wherever
    // the host could have read it since it was last told: when a load pass starts and ends (however
    // it ends), and when the host hands over a state. The load that ends last tells the host every
    // value that differs from either end of its range, and only those (a host records what it
    // hears).
    // Of those, the ones read before a host state set its values (echoableReadings): a host that
    // reads the values when it hands a state over (JUCE's VST3 wrapper has its controller do so) may
    // read them before the state sets them, and hand them back to the processor with any later
    // block as its own. The load that ends last takes the session's value again for a parameter
    // found holding one of them.
    // Guarded by hostReadingsLock; never touched by the audio thread.
    juce::CriticalSection hostReadingsLock;
    ValueRanges hostReadings, echoableReadings;
    // The audio thread's block count when a session load was last asked for.
    std::atomic<juce::uint32> blocksAtLastRequest{ 0 };
    // A "meta" update the message thread handed over because loadSaveLock was held (the newest
    // only; an invalid tree clears the properties, as adoptPresetMeta does). Guarded by treeLock; the
    // flag lets the poller look without it.
    juce::ValueTree handedOverMeta;
    bool isMetaHandedOver = false;
    std::atomic<bool> metaWaitsForLock{ false };
    juce::uint32 blocksAtLastPoll = 0;
    int pollsWithoutAudio = 0;
    int pollsWithStalledLoad = 0;

    // This processor's session among the edits' counts (the unsaved mark's).
    SessionEdits& edits;
    // Stopped by the processor's destructors, before any member goes.
    std::unique_ptr<PlugLoadSave> loadSaveThread{ std::make_unique<PlugLoadSave> (*this) };

    JUCE_DECLARE_NON_COPYABLE (ProcessorSession)
};
