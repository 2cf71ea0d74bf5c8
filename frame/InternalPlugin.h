#pragma once

#include "content/API_Adaptor.h"
#include "frame/AudioNode.h"
#include "frame/PendingPresetName.h"
#include "frame/ProcessorSession.h"
#include "frame/UnsavedChangesMark.h"
#include "frame/ProcessorSettings.h"
#include "frame/ProcessorStoreReplies.h"
#include "dsp/LinearRamp.h"
#include "parameters/MidiParam.h"
#include "modulation/ModulatorList.h"
#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"
#include "parameters/SessionEdits.h"
#include "dsp/SimpleLimiter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class ColorShiftingComponent;
class EffectsHost;
class ProcessorPresets;

// The base of every processor: the top processor, the sample players and the internal effects.
// It does, once for all of them, what every processor needs around its own signal processing:
// input and output strips with meters, MIDI learn and the per-block modulation pass, the bypass
// crossfade while a session loads, the dry/wet mix, the output limiter and the transport update of
// the top-level processor, the processing-load measure, host parameter registration, the plug-in
// description and the editor frame around the subclass's panel. Subclasses write prepareInternal
// and processInternal; the views register their panels (ViewRegistry).
//
// Exactly one processor per plug-in instance is top level (setTopLevel): the one the host drives.
// All others are nested (members of another processor, players, effects in a slot).
//
// Threads: processBlock and everything it reaches run on the audio thread and neither allocate
// (after prepareToPlay), lock, post messages nor write value trees. What the audio thread decides
// and the message thread must act on (program-change preset steps, a session load that waited for
// the bypass fade, Live-mode state) is left in atomics that a message-thread poller picks up.
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener,
                       private juce::Timer
{
public:
    // Message thread (or the slot loader holding the message lock).
    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);
    ~InternalPlugin() override;

    // ---- juce::AudioProcessor ------------------------------------------------------------------
    const juce::String getName() const override { return "Plugin"; }
    // Under the JUCE callback lock: sizes every buffer for blocks of up to blockSize samples and
    // up to four channels; keeps the host's real rate.
    void prepareToPlay (double hostRate, int blockSize) override;
    void releaseResources() override {}
    // Audio thread.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioPluginInstance::processBlock;
    using juce::AudioPluginInstance::processBlockBypassed;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    // Message thread: the frame and panel the views registered for this processor's class (see
    // ViewRegistry); without views, none.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Any thread but the audio thread: the one program a host lists carries the loaded preset's name
    // (the default preset's before any), since hosts and validators take a nameless program for a
    // fault.
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    // Host's thread or message thread (see the state block below).
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Any thread. A null play head is accepted (JUCE's processor player installs a play head of its
    // own for every callback and nulls it afterwards; keeping the old pointer would leave it
    // dangling). Without a play head the top-level processor runs the shared transport itself.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    void fillInPluginDescription (juce::PluginDescription&) const override;
    // Message thread: the full name of parameter index of the list. A parameter of one of the
    // chain's first four slots gets the hosted processor's name in front, "(<name>) ", so that a
    // host's list tells apart the same control of two effects.
    juce::String getFullParameterName (int index) const;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getParameterName (int index) override { return getFullParameterName (index); }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // ---- Own slots -----------------------------------------------------------------------------
    // Any thread, the audio thread included (atomics and try-locks only). Whether the load/save
    // thread runs a load pass, or an internal effect in the processor's chain loads its session
    // (isLoading); whether it runs a save pass (isSaving).
    virtual bool isLoading();
    virtual bool isSaving();
    bool isBusy() { return isLoading() || isSaving(); }

    // Message thread, under the callback lock (from prepareToPlay).
    virtual void prepareInternal (double sampleRate, int blockSize) = 0;
    // Audio thread: the processor's own signal processing on the working buffer.
    virtual void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) = 0;
    // Message thread: the processor's panel, as the views registered it for its class; the editor
    // frame takes ownership. Null without one.
    virtual ColorShiftingComponent* createInternalUI();
    virtual juce::Component* createExtraPanel() { return nullptr; }
    virtual void loadMediaFile (juce::File) {}
    virtual void onSettingsLoaded (juce::ValueTree) {}
    virtual void loadExtraState (juce::ValueTree) {}
    virtual void saveExtraState (juce::ValueTree) {}
    // The processors this one holds whose state its session carries and whose edits the unsaved
    // mark follows apart (the top processor's decks): each is written again only when an edit of
    // its own touched it. saveHeldSessionPart writes held part i as saveExtraState does, and
    // saveOwnExtraState what saveExtraState writes besides the held parts. Any non-audio thread.
    virtual int getNumHeldSessionParts() const { return 0; }
    virtual SessionEdits::Part getHeldSessionPart (int) const { return SessionEdits::unknownPart; }
    virtual void saveHeldSessionPart (int, juce::ValueTree) {}
    virtual void saveOwnExtraState (juce::ValueTree tree) { saveExtraState (tree); }
    virtual void loadSession (juce::ValueTree) {}
    virtual void saveSession (juce::ValueTree) {}
    // Message thread: the shared data's selected processor changed (empty in every processor).
    virtual void selectionChanged() {}
    // Message thread: preset steps (program changes, header buttons); see the presets block below.
    virtual void loadNextPreset();
    virtual void loadPreviousPreset();

    // ---- Frame operations ----------------------------------------------------------------------
    // Message thread. With true: registers the processor with the shared data, turns on per-sample
    // modulation of every parameter in its list.
    void setTopLevel (bool shouldBeTopLevel);
    bool isTopLevel() const noexcept { return topLevel.load (std::memory_order_relaxed); }

    // Message thread. Publishes the parameters of the list that the JUCE processor does not hold
    // yet (from its count to the end), listens to them, and registers the processor in the shared
    // data's live list once it is fully built. A subclass that adds parameters later calls it again.
    void registerParametersAndUser();

    // Audio thread (the frame calls it; a sample player also calls it itself): MIDI learn, MIDI
    // input activity, program changes, recent MIDI and the modulation pass. Neither argument is
    // changed. A second call within the same block (sample players) passes an empty MIDI buffer.
    void processMods (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Audio thread, for the owner of a nested processor that has proved its block silent and idle
    // (see SamplePlayer::processRestingBlock) and runs the strips itself: true when the frame has
    // nothing of its own to do either (no fade, load, mix, chain or modulation pass, no MIDI
    // activity still decaying); the block then counts as processed. False changes nothing.
    bool takeRestingBlock() noexcept;

    // Message thread: acts on what the audio thread left for it (preset steps, a waiting session
    // load, Live-mode changes). Runs every 40 ms on its own; tests call it directly.
    void dispatchAudioRequests();

    // Message thread: once per top-level processor, reports a usage session to the content service
    // (the editor frame calls it).
    void reportSessionStart();

    // Message thread.
    void makeSelected();
    bool isSelected() const;

    // Any thread: the processor current on this thread while processors are being built (preset
    // loading, slot loading, embedding). setCurrentParent returns the previous one for
    // restoreCurrentParent.
    static InternalPlugin* setCurrentParent (InternalPlugin* plugin);
    static void restoreCurrentParent (InternalPlugin* previous);
    InternalPlugin* getParentPlugin() const { return parentPlugin.get(); }

    // ---- Modulators (message or loader thread; see ModulatorList) -------------------------------
    AutoMod::Ptr createModulator (int type) { return modulators.createModulator (type); }
    void setModulatorType (int index, int type) { modulators.setModulatorType (index, type); }
    AutoMod::Ptr getOrCreateModulator (int type, MidiParam* parameter)
    {
        return modulators.getOrCreateModulator (type, parameter);
    }
    void removeModulatorFromParams (int index) { modulators.removeModulatorFromParams (index); }
    int indexOfModulator (const AutoMod* modulator) const { return modulators.indexOfModulator (modulator); }
    int getNumModulators() const { return modulators.size(); }
    AutoMod::Ptr getModulator (int index) const { return modulators.getModulator (index); }
    // Message thread: opens the modulation rack ("Mods") in an overlay window, on parameter (the
    // first parameter when null or not this processor's) and, unless modulatorIndex is -1, on that
    // modulator. The window is owned by the overlay; it closes when the processor goes.
    void showModulationWindow (MidiParam* parameter, int modulatorIndex);

    // Message thread. Record mode: while on, a gesture started on one of the processor's
    // parameters records the parameter's moves into its step sequencer (made when missing) with
    // the length (measures) and sync below; off disarms every sequencer it armed.
    void setSequencerRecording (bool on);
    bool isSequencerRecording() const noexcept { return sequencerRecording.load(); }
    std::atomic<float> sequencerRecordLength{ 1.0f };
    std::atomic<bool> sequencerRecordSync{ true };

    // Any thread: whether any note is held according to the incoming MIDI (all channels).
    bool isAnyNoteHeld() const noexcept;

    // Whether the description calls this processor an instrument: no input channel, or the
    // standalone program.
    bool isInstrument() const;

    // ---- Presets -------------------------------------------------------------------------------
    // ".fx" preset files (see PresetFiles.h), the preset entries of the "presets" tree and the name
    // lists of the preset selector. The name lists and the handle of the "presets" tree are shared
    // with the preset searcher's thread: they are only read and replaced under presetListLock, and
    // the searcher builds new lists apart and swaps them in whole. The entries themselves (children
    // of the "presets" tree, which after an index pass is the library's product tree) are edited
    // under the library lock.
    class PresetSearcher;

    // Message thread (or a content-tool thread). The entry of a preset name (display form): the
    // child of the "presets" tree with that "name", appended when there is none.
    juce::ValueTree getPresetEntry (const juce::String& name);
    // Message thread. Registers a new or downloaded preset file. A file that does not parse, or
    // holds no properties, is set aside (never deleted) and its entry removed.
    void addPresetFromFile (const juce::File& file);
    // Any thread but the audio thread (the save pass, the save panel). Writes the current preset to
    // user presets / product / pack / display name ".fx" through a temporary file. False, with a
    // logged reason and a notice to the user, when nothing was written.
    bool savePresetFile();
    // Message thread (or a content-tool thread). Loads a preset by name: from its file when there
    // is one (the session is applied by the load pass), else asks the store for it.
    void loadPresetByName (const juce::String& name, bool force);
    // Message thread (or a content-tool thread). Asks the store for a preset; the same name asked
    // twice in a row is sent once, a third time again.
    void requestPresetFromStore (const juce::String& name);
    // Message thread: discards the local copy of the current preset (set aside, not deleted) and
    // fetches it again from the store.
    virtual void reloadCurrentPreset();
    // Message thread: loads presetNames[index], not forced; nothing for an index outside the list.
    void loadPresetAtIndex (int index);
    // Message thread: a new preset begun from scratch.
    void notifyPresetChanged();
    // Message thread: asks the store for the current preset's record (top level only; skipped
    // while a load or save pass holds the lock).
    void requestPresetInfo (bool synchronous);
    // Message thread. The "packs" tree, with a pack of the library for every pack of the presets.
    juce::ValueTree getPacksTree();
    // Any thread: the pack folders of the product, and the presets of one pack, on disk.
    juce::StringArray getPackNames() const;
    juce::StringArray getPackPresetNames (const juce::String& pack) const;
    // Any thread: the version of the plug-in description as a number.
    float getVersion() const;
    // Message thread: meta "plugin_version" (default 0), a blank, and its asset's (default 0).
    virtual juce::String getPresetPluginVersion();

    // Message thread: starts an index pass of the preset searcher unless one runs.
    void startPresetSearch();
    // Message thread: startPresetSearch, then a copy of the preset names as they are now.
    juce::StringArray getPresetNameList();
    // Any thread: copies of the name lists and the handle of the "presets" tree, without a search.
    juce::StringArray getPresetNames() const;
    juce::StringArray getLibraryPresetNames() const;
    juce::ValueTree getPresetsTree() const;
    // The searcher's thread: the last step of an index pass. The "presets" tree becomes the
    // library's product tree; the names found on disk and the library's names (each once, ignoring
    // case) become the name lists, sorted ignoring case. False, changing nothing, when the thread
    // was asked to stop.
    bool adoptLibraryPresets (juce::ValueTree libraryTree, juce::StringArray namesOnDisk);
    PresetSearcher* getPresetSearcher() const noexcept { return presetSearcher.get(); }

    // Any thread. The name last asked from the store by any processor of the process.
    static juce::String getLastRequestedPreset();
    static void clearLastRequestedPreset();

    // The preset loadPresetByName waits for from the store; its finished download loads it while
    // nothing else took its place. A state handed over (setStateInformation, restoreFromTree), a load
    // that replaces the session and a preset begun from scratch end it (forgetPendingPresets); a
    // pick of the preset held already changes nothing and ends no wait.
    PendingPresetName pendingPresetName;
    // Any thread: a state, a preset or a session begun from scratch takes this processor's session:
    // the preset it waited for from the store is waited for no more. A processor whose session holds
    // others' (the top processor's decks) ends theirs too: their downloads would otherwise load over
    // what the session brought them.
    virtual void forgetPendingPresets() { pendingPresetName.clear(); }
    // Any thread, the audio thread included (wait-free): the user put work of their own into what
    // this processor holds, which a preset loading over it would throw away for good: audio put on a
    // deck (a clip loaded, a take recorded, a layer stacked). A preset awaited from the store since
    // before then no longer loads when it arrives. Moved controls are no such work: a preset sets
    // them anew, as it would have had it arrived at once, and a host's automation moves them too.
    void noteUsersWork() noexcept { usersWork.fetch_add (1, std::memory_order_acq_rel); }
    // Any thread: how often that happened to this processor and to the processors its session holds
    // (the top processor's decks, which its presets replace).
    virtual std::uint64_t countUsersWork() const noexcept { return usersWork.load (std::memory_order_acquire); }
    // Any non-audio thread: what a wait for a preset from the store compares.
    PendingPresetName::Held getHeldForWait() const { return { getPresetName(), countUsersWork() }; }

    // ---- Store replies -------------------------------------------------------------------------
    // Message thread. Handles the replies recorded in the processor's client, oldest first, and
    // removes each one handled. A reply whose handler finds the load/save lock busy stays recorded
    // and is handled again by the frame's poller; a bad reply is removed and the walk goes on.
    void handleServiceReplies();
    // Message thread: hooks called with a copy of each store reply and each finished download.
    virtual void handleStoreReply (ApiReply) {}
    virtual void handleDownloadReply (ApiReply) {}

    // Message thread (or a content-tool thread). Merges one preset record (from the store or from a
    // preset file) into the preset entry of its name; only the keys of presetEntryKeys are taken.
    // False only when the load/save lock was busy and nothing was merged.
    bool loadPresetFromReply (juce::ValueTree entry, bool force);
    // Message thread (or a content-tool thread). Merges a clip record into "meta"/"asset" and
    // fetches the asset's file when it is missing. False only when the load/save lock was busy.
    bool updateAssetFromReply (juce::ValueTree reply, bool force);
    // The asset and ownership calls below run on any non-audio thread (the load/save thread, content
    // threads, the message thread's timers and paint): each reads and writes the "meta" tree under
    // treeLock, and never holds it while it waits for the service.
    //
    // The id of the current preset's store asset, -1 for none. Creates an empty "asset" child when
    // there is none.
    int getAssetId();
    // The asset's link, rewritten to the service's canonical media folder; an empty URL for none.
    juce::URL getAssetLink();
    // Asks the store again for the asset's record; synchronous from a worker thread only.
    void refreshAssetInfo (bool synchronous);
    // Pure: whether the preset described by meta counts as owned by the account userId.
    static bool checkPresetOwnership (juce::ValueTree meta, int userId);
    // A sample player overrides both (a store preview is not owned; owning one fetches the full clip).
    virtual bool isPresetOwned();
    virtual void setOwned (bool shouldBeOwned);
    bool isAssetOwned();
    void setAssetOwned (bool shouldBeOwned);
    // Asks for the logged-in user's data unless the account tree already has its id. Queued from the
    // message thread; synchronous from a worker thread.
    void requestUserInfo (bool synchronous);

    // ---- Media shared with a preset ---------------------------------------------------------------
    // A file of the processor's own that a shared preset needs the store to hold (a deck's clip, an
    // impulse of the user's), and the store pack it goes into. Whoever shares the preset uploads it
    // (MediaUpload) away from the message thread, then hands the store's record back here.
    struct MediaToUpload
    {
        juce::File file; // none: nothing to upload
        juce::String pack;
    };
    // Message thread: what the current preset needs uploaded before it is shared; no file when the
    // store holds it already or the processor has no media of its own.
    virtual MediaToUpload getMediaToUpload() { return {}; }
    // Message thread: the store took the media (clip: its record; the file is kept as the clip's local
    // copy). The clip becomes the preset's asset in place of any other, without a fetch. False, with
    // nothing taken, when the load/save lock was busy or the record is not a clip.
    virtual bool takeUploadedMedia (const MediaToUpload& uploaded, const juce::ValueTree& clip);

    // Audio of the processor's own that has no file yet (a deck's recording). A save from the
    // message thread has it written first, away from the message thread, and writes the preset once
    // it is there, so that the preset names its file (a save on another thread writes it itself).
    // Message thread: starts writing it; false when there is nothing to write.
    virtual bool startWritingMedia() { return false; }
    // Message thread: whether the write started last is still under way.
    virtual bool isWritingMedia() { return false; }
    // Message thread, once that write is over: empty text when the audio has its file, else why not
    // (words for the user).
    virtual juce::String getMediaWriteProblem() { return {}; }

    // The keys a store record may write into a preset entry. Others ("path", "state", ...) are local
    // data that the store never sets.
    static const juce::StringArray& presetEntryKeys();
    // The part of an asset link that marks a link of the outside audio market.
    static constexpr const char* outsideMarketLinkMarker = "/outside-market/";

    // ---- Content rescanner -----------------------------------------------------------------------
    class Preset_Scanner;
    // Message thread: starts a job of the content maintenance tool (Preset_Scanner::Job), for the
    // maker's developer accounts only; a running job is stopped first. False when refused (no
    // developer rights, or the running job did not stop within 10000 ms).
    bool startContentScan (int mode);
    Preset_Scanner* getContentScanner() const noexcept { return contentScanner.get(); }

private:
    std::unique_ptr<Preset_Scanner> contentScanner;

public:
    // ---- Members -------------------------------------------------------------------------------
    AudioNode inNode{ "in" };
    AudioNode outNode{ "out" };

    // The processor's modulators with their render states; one blank modulator at construction.
    ModulatorList modulators{ *this };

    // The rate given to the subclass (the host's, 44100 until prepared).
    double sampleRate = 44100.0;

    bool hostedInSlot = false;
    // Set by a nested processor whose modulators the user reaches (a deck's "Automation" row): it
    // runs them as a processor in an effect slot does, but only while one of them can move
    // something, so a processor with only blank modulators pays nothing for them. Set in the
    // constructor only.
    bool modulatesWhenNested = false;
    bool mixWhenNested = false;
    // Set by a processor that applies its "Mix" inside processInternal (with a dry signal of its
    // own, for instance one delayed as much as its wet path): neither the frame nor an effect slot
    // blends its output with the dry signal again. Set in the constructor only.
    bool mixesItself = false;
    // Cleared by a processor whose processInternal never reads getDryBuffer(): the frame then
    // copies the block only when it blends the copy back (a Mix below 100 % or on its way, or the
    // bypass fade). Set in the constructor only.
    bool readsDryCopy = true;
    bool presetsEnabled = true;
    juce::String defaultPresetName{ "Default" };
    // Stops the first-run default preset: set by every preset load, and by a state the host hands
    // over (a reopened project is no first run, whether or not its state names a preset). Written on
    // the message thread, a content tool's thread or the host's; read by the message thread.
    std::atomic<bool> presetRequested{ false };
    int typeId = -1;

    // Any thread (the editor frame's meter reads them).
    std::atomic<float> midiInLevel{ 0.0f };
    std::atomic<float> midiOutLevel{ 0.0f };
    std::atomic<float> cpuLoad{ 0.0f };
    // Written by the auto-filter panel's sync toggle; read by the top-level audio thread.
    std::atomic<bool> followHostTransport{ true };
    // Set by the session loader: the audio thread fades to dry, then asks for the load.
    std::atomic<bool> reloadPending{ false };

    // Kick the load/save pass (message thread).
    juce::ChangeBroadcaster loadRequest, saveRequest;

    // The preset, state and settings trees. metaTree, stateTree and savedState are shared between
    // the host's thread, the message thread and the load/save thread: hold treeLock around any use,
    // or use the copies the state block hands out. settingsTree is message-thread only.
    juce::ValueTree packsTree{ "packs" }, presetsTree{ "presets" }, metaTree{ "meta" }, stateTree{ "state" },
        settingsTree{ "settings" }, savedState{ "state" };

    std::shared_ptr<MySharedData> sharedData;
    // The processor's content-service client (its account tree is the shared data's).
    std::unique_ptr<API_Adaptor> apiAdaptor;
    SimpleLimiter limiter;

    // The frame's own parameters, not in the host list: "intPlugEnabled" (display "Enabled"),
    // "Mix" (0..100 %) and "Live".
    std::unique_ptr<MidiParam> enabledParam, mixParam, liveParam;

    int getLastProgramChange() const noexcept { return lastProgramChange; }

    // Host parameter indices in a gesture; beyond this many parameters gestures are not tracked.
    static constexpr int maxTrackedGestures = 1024;
    int getNumTouchedParameters() const noexcept { return touchedCount.load(); }

    // Working storage is sized for up to this many channels.
    static constexpr int maxPreparedChannels = 4;
    // MIDI scratch buffers hold this many bytes of events without growing.
    static constexpr int midiScratchBytes = 8192;

    // ---- Effect chain ----
    // Message thread. The chain of a top-level processor ("FXHost", title "Effects Host", four
    // slots); null for nested processors.
    EffectsHost* getEffectsHost() const noexcept { return effectsHost.get(); }
    // Message thread: hands the description to the chain, which loads it into a slot.
    virtual bool addHostedPlugin (std::unique_ptr<juce::PluginDescription> description);
    // Message thread or the session loader (both take the message-manager lock, and give up when
    // their thread is asked to exit). The chain's full state, its master values and its MIDI
    // mappings as the child "FXHost" of a session tree; loading without that child leaves the chain
    // as it is. The slots load their plug-ins when their load requests arrive on the message thread.
    void saveEffectsHostState (juce::ValueTree sessionTree);
    void loadEffectsHostState (juce::ValueTree sessionTree);

private:
    // Message thread: makes the chain when there is none (prepared when the processor is).
    void createEffectsHost();
    void prepareEffectsHost (double rate, int blockSize);
    // Audio thread: the chain's MIDI learn, then the chain on the working buffer.
    void processEffectsHost (juce::MidiBuffer& midi) noexcept;
    // Message thread: the chain and the windows of its processors go with this processor.
    void destroyEffectsHost();

    std::unique_ptr<EffectsHost> effectsHost;
    // What the audio thread runs: published once the chain is prepared.
    std::atomic<EffectsHost*> audioEffectsHost{ nullptr };
    juce::MidiBuffer chainScratchMidi;

public:
    // ---- State, sessions and per-name settings ----------------------------------------------------
    //
    // A processor's session (parameter values, strips, modulators, the subclass's own data) is one
    // value tree named after the processor (getSessionType). The host state is a tree "state" holding
    // the "meta" properties, the current store asset and the session. Sessions are applied by the
    // "Plug Load-Save Thread" while the frame keeps the processor on its dry signal; preset files are
    // written by the same thread. Per-name settings (MIDI maps, Live mode, quick-launch slots) are
    // shared by every instance of a product through the shared data and written to one file.
    //
    // Threads: the state operations run on the host's thread, the message thread or a content
    // thread, never the audio thread; the trees they share are guarded by treeLock. The settings
    // operations run on the message thread, where the shared settings cache lives.

    // The worker that applies sessions and writes presets (see ProcessorSession).
    using PlugLoadSave = ProcessorSession::PlugLoadSave;

    // Host's thread or message thread: the host state (see above), written with
    // juce::ValueTree::writeToStream. While a session load is outstanding, the session waiting to be
    // applied is returned, so a host that restores a project and saves it again before any audio
    // runs gets back what it restored.
    // setStateInformation refuses blocks beyond BoundedTreeReader's host-state limits or that are not a tree
    // (logged; the processor keeps its state).

    // Any non-audio thread. Puts the session tree (a child of the session type, created when missing,
    // its properties and children replaced) into target and a copy of the "meta" tree's "asset" child
    // (when there is one) at the front of target's children.
    void fillStateTree (juce::ValueTree target);
    // Any non-audio thread. A new session tree built from the live objects; while a session load is
    // outstanding, a copy of that session instead. savedState becomes a copy of the "state" tree.
    juce::ValueTree makeSessionTree();
    // Any non-audio thread. The "meta" tree takes over tree's properties (none for an invalid tree)
    // without "state", and tree's "asset" child replaces its own. While another thread holds
    // loadSaveLock, the message thread never waits for it: it hands the update over, readers see it
    // at once, and the pass holding the lock adopts it before the lock goes (the poller, when another
    // holder let go). Other threads end a running pass first and wait (a save finishes, a load is
    // superseded). Either way the "meta" tree never names a preset other than the session that
    // follows it.
    void adoptPresetMeta (juce::ValueTree tree);
    // Any non-audio thread. Takes the session from tree (its child of the session type, else its
    // legacy hexadecimal "state" property, else the current session again) as a private copy, makes
    // it the "state" tree and asks for a load pass: at once when no audio runs or the output is
    // silent, else after the frame has faded to the dry signal. A damaged legacy session applies
    // nothing.
    void applyStateTree (juce::ValueTree tree);
    // Any non-audio thread: for processors embedded in others. Ends a running pass, clears the
    // preset trees, then adoptPresetMeta and applyStateTree.
    void restoreFromTree (juce::ValueTree tree);
    // Any non-audio thread: fresh empty "meta" and "state" trees.
    void resetPresetTrees();
    // Any thread: whether a property of a preset file or a host state belongs in the "meta" tree:
    // the store's keys (presetEntryKeys) and, in subclasses, the keys they keep there themselves.
    // Others are not taken over, so junk in one file never travels into every later save.
    virtual bool isPresetMetaKey (const juce::Identifier& key) const;
    // Any thread. A top-level processor whose settings were never loaded loads them: at once on the
    // message thread, else at the next poll of the message thread.
    void startSettingsPass();
    // Any non-audio thread except the load/save thread: ends a running pass and waits for it.
    void waitForLoadSaveThread();
    // Any non-audio thread except the load/save thread: ends a running pass, waits for it and
    // refuses every later pass, for good. A pass runs the subclass's overrides (loadExtraState,
    // saveExtraState, its parameters and players), and the base destructor runs only after the
    // subclass's destructor and members are gone: so whoever deletes a processor calls this before
    // any of the subclass goes. The effect slot does it for the effects it owns (PluginEffect);
    // processors that a host or another processor deletes (the top processor, the decks) do it
    // first thing in their own destructors. Calling it again does nothing.
    void stopLoadSaveThread();
    // Any thread: a session load was asked for and has not finished yet.
    bool isSessionLoadOutstanding() const noexcept { return sessionHandler->isSessionLoadOutstanding(); }

    // The session tree's type: getName() without the characters outside a-z, A-Z, 0-9 and "_".
    juce::Identifier getSessionType() const;
    // Any non-audio thread: the "meta" tree's "name", else the "state" tree's "loaded_preset".
    juce::String getPresetName() const;
    // Any non-audio thread: deep copies, safe to keep and read on any thread.
    juce::ValueTree getPresetMeta() const;
    juce::ValueTree getStateTreeCopy() const;
    juce::ValueTree getSavedStateCopy() const;
    // Any thread: the part of the unsaved marks' edit counts that this processor's session is (see
    // SessionEdits).
    SessionEdits::Part getSessionPart() const noexcept;
    // Any non-audio thread: held's session is carried by this processor's, as a part the mark
    // compares apart (see getNumHeldSessionParts) or as this processor's own data (a member whose
    // values its parameters share).
    void holdSession (InternalPlugin& held, bool isComparedApart) noexcept;
    // Any non-audio thread: the preset selector's mark: what the session holds now differs from
    // the session last loaded or saved (see UnsavedChangesMark). Brought fully up to
    // date on the message thread.
    bool hasUnsavedChanges() const;
    // Message thread: listeners told (with a change message) when the mark may have changed; the
    // processor's poller looks for changes every 40 ms while there is one.
    void addUnsavedMarkListener (juce::ChangeListener* listener);
    void removeUnsavedMarkListener (juce::ChangeListener* listener);
    // Any non-audio thread: no session of this processor (nor of a processor it holds) is being
    // loaded or saved, and the processor has followed what the last load set, so what a save would
    // write is what the session will stay. The unsaved mark compares only settled sessions.
    virtual bool isSessionSettled();
    // Any non-audio thread: a property of the "state" tree.
    void setStateValue (const juce::String& name, const juce::var& value);
    juce::var getStateValue (const juce::String& name, const juce::var& defaultValue = {}) const;

    // Message thread. loadSettings switches to the shared settings tree of getName() and takes over
    // "Live", "armToRec", the quick-launch names and every parameter's MIDI map and inversion.
    // saveSettings writes them back and, once the settings were loaded, writes the file through a
    // temporary file (a folder in its way is moved aside, never deleted). The top-level destructor
    // calls saveSettings.
    virtual void loadSettings();
    virtual void saveSettings();
    // Message thread. Quick-launch slots 0..9: the stored name, else the program name (empty).
    juce::String getQuickPresetName (int index);
    void setQuickPresetName (int index, const juce::String& name);
    static constexpr int numQuickPresetSlots = 10;

    // Read by the sample players and pads on any thread; written on the message thread.
    std::atomic<bool> armToRec{ false };
    // Message thread: the quick-launch slot names.
    juce::StringArray favourites;

    // Re-entrant. Held by the load/save thread for a whole pass and by the preset writer; others
    // only try it or wait for the pass to end first.
    juce::CriticalSection loadSaveLock;
    // Guards metaTree, stateTree and savedState (handles and content). Never held while waiting.
    mutable juce::CriticalSection treeLock;

protected:
    // Message thread: stops the preset searcher for good (the base destructor does it too; a
    // subclass may do it first in its own destructor).
    void stopPresetSearcher();

    // juce::ChangeListener (message thread).
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // juce::Value::Listener.
    void valueChanged (juce::Value&) override {}
    // Any thread, the audio thread included (a host applies its automation there, before the
    // block): one of the processor's host parameters moved. Only atomics and lock-free work here;
    // work for the message thread is left in a flag for a poller. Empty in the base.
    virtual void parameterMoved (int parameterIndex, float newValue);
    // juce::AudioProcessorParameter::Listener: any thread, the audio thread included (MIDI learn
    // opens gestures there).
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

private:
    // juce::AudioProcessorParameter::Listener: any thread, the audio thread included. Notes the move
    // for the session (lock-free: the "state" tree follows it later, off the audio thread), then
    // calls parameterMoved. Kept from subclasses, so that every processor's session follows its
    // parameters whatever the subclass does.
    void parameterValueChanged (int parameterIndex, float newValue) final;

    // Message thread: arms the step sequencer of the parameter at the host index.
    void armSequencerRecording (int parameterIndex);
    std::atomic<bool> sequencerRecording{ false };
    juce::Array<AutoMod::Ptr> armedSequencers;

protected:
    // juce::ValueTree::Listener.
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    // ---- Dry path for subclasses ----
    // Audio thread, inside processInternal: the block's dry copy that the dry/wet mix blends back
    // after processInternal (a subclass may phase-align it), and the wet share the mix is heading
    // for. The dry copy holds the block only when the frame runs the block (not when an owner
    // calls processInternal directly); check its length.
    juce::AudioBuffer<float>& getDryBuffer() noexcept { return dryBuffer; }
    float getWetTarget() const noexcept { return wetRamp.getTargetValue(); }

private:
    // Message thread: registers with the broadcasters this processor listens to (see the
    // constructor).
    void listenToBroadcasters();
    // The shared library's client, while this processor listens to it.
    API_Adaptor* listenedLibraryClient = nullptr;

    void timerCallback() override { dispatchAudioRequests(); }
    void applyLiveModeSwitch (bool isLive);
    void applyLiveModeGestures() noexcept;
    void applyDryWet (int numSamples) noexcept;
    // The wet share the Mix and "Enabled" ask for now. Audio thread.
    float wetShareAskedFor() const noexcept;
    void applyBypassFade (int numSamples) noexcept;
    void runProcessing (juce::AudioBuffer<float>& hostBuffer, juce::MidiBuffer& midi);
    void updateMidiInput (const juce::MidiBuffer& midi) noexcept;
    // Audio thread, top-level processor: a program change steps the presets. Also read while a
    // session loads (when the block's MIDI goes nowhere else), so that a pick made then is kept.
    void followProgramChange (const juce::MidiMessage& message) noexcept;
    static float updateActivityLevel (float level, const juce::MidiBuffer& midi) noexcept;
    void trackHeldNotes (const juce::MidiBuffer& midi) noexcept;
    void runModulation (juce::AudioBuffer<float>& buffer) noexcept;
    // Audio thread: whether a nested processor that modulatesWhenNested runs its modulation pass
    // this block.
    bool runsNestedModulation() const noexcept;
    // Top level, at the start and the end of a block: every parameter's block modulation cleared,
    // and kept as the last block's for the displays.
    void resetParameterModulation (int numSamples) noexcept;
    void keepParameterModulation (int numSamples) noexcept;

    std::atomic<bool> topLevel{ false };

    // The value objects' change counts (offsets added, arrays handed out for writing).
    struct ModulationCounts
    {
        std::uint64_t offsets = 0, arrays = 0;
        bool operator== (const ModulationCounts& other) const noexcept
        {
            return offsets == other.offsets && arrays == other.arrays;
        }
    };
    static ModulationCounts readModulationCounts() noexcept;
    // Audio thread: the counts when the block began, and those at which every parameter's value
    // object was last found holding no block modulation (a session nothing modulates): while they
    // stand, the reset and the keep would leave every object as it is.
    ModulationCounts blockStartModulationCounts;
    ModulationCounts restingModulationCounts;
    bool isModulationResting = false;
    bool sessionReported = false;

    // ---- State, sessions and per-name settings (private) ----
    // The unsaved mark of the session (made first: the session counts its edits with the mark's
    // part).
    friend class UnsavedChangesMark;
    std::unique_ptr<UnsavedChangesMark> unsavedMark{ std::make_unique<UnsavedChangesMark> (*this) };
    // The session state and the load/save pass; stopped in the destructor's body, before any member
    // goes.
    friend class ProcessorSession;
    std::unique_ptr<ProcessorSession> sessionHandler{ std::make_unique<ProcessorSession> (*this) };

    LinearRamp bypassFade{ -100.0f }; // dB
    LinearRamp wetRamp{ 1.0f };
    // The block being worked on: a view of the host's buffer (inPlace), or workBuffer when the host
    // gave no channel.
    juce::AudioBuffer<float> workBuffer, dryBuffer, inPlace;
    juce::AudioBuffer<float>* work = &workBuffer;
    juce::MidiBuffer midiCopy, passMidi, passGenerated, emptyMidi;
    bool passRanThisBlock = false;

    int lastProgramChange = -1;
    // Net preset steps asked for by program changes (next positive); a step and its reverse cancel.
    std::atomic<int> pendingPresetSteps{ 0 };
    std::atomic<bool> loadRequestPending{ false };
    std::atomic<bool> liveWasOn{ false };

    std::unique_ptr<std::atomic<bool>[]> touchedFlags;
    std::atomic<int> touchedCount{ 0 };

    // 16 channels x 128 notes as bits.
    std::array<std::atomic<std::uint64_t>, 32> heldNotes{};

    juce::WeakReference<InternalPlugin> parentPlugin;

    // Presets (see the presets block above).
    mutable juce::CriticalSection presetListLock;
    juce::StringArray presetNames, libraryPresetNames;
    std::unique_ptr<PresetSearcher> presetSearcher;
    // Set by the first top-level block; the poller then loads the default preset once.
    std::atomic<bool> hasProcessedAudio{ false };
    // The count of noteUsersWork.
    std::atomic<std::uint64_t> usersWork{ 0 };

    // The parts the processor owns (see their headers); they work on the trees and locks above.
    friend class ProcessorSettings;
    friend class ProcessorStoreReplies;
    friend class ProcessorPresets;
    std::unique_ptr<ProcessorSettings> settingsHandler{ std::make_unique<ProcessorSettings> (*this) };
    std::unique_ptr<ProcessorStoreReplies> storeReplyHandler{ std::make_unique<ProcessorStoreReplies> (*this) };
    // Made in the constructor (its class lies in the presets room, above the frame).
    std::unique_ptr<ProcessorPresets> presetHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
