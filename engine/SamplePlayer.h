#pragma once

#include "engine/AudioClip.h"
#include "engine/PitchShifter.h"
#include "engine/RecordingTake.h"
#include "modulation/ADSRMod.h"
#include "dsp/GrainBuffer.h"
#include "frame/InternalPlugin.h"
#include "dsp/VarispeedResampler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class LinkedTurntable;
class LoopRecordHelper;
class SamplePlayerEffectsHost;
class ScannerPresetUploader;
class SamplePlayerMidiAdaptor;

// One deck: plays one audio clip as a track loop synced to the shared transport, a one-shot, a
// gated loop or a drum pad, with eight hot cues, slices, tempo and key sync, live recording into
// the clip and overdub layering ("stacking").
//
// Threads. The audio thread (processBlock and what it reaches) never allocates, locks, starts or
// stops a thread or touches a value tree. Launches and stops asked for off the audio thread reach
// it through a single-producer FIFO (producers serialise on a spin lock the audio thread never
// takes) and keep their order. Work the audio thread decides on but cannot do (clearing the clip,
// preparing a recording, publishing a finished recording, change messages) is left in atomic
// request flags that dispatchPendingWork carries out on the message thread (a 20 ms timer; tests
// call it directly). Recording writes into a RecordingTake whose storage the message thread
// allocates ahead of the writer; the clip itself is replaced only on the message thread.
//
// Playback rate and pitch. Each sample moves the play position by
//     "Freq" x 2^("Speed" / 12) x "Tempo"
// clip samples, and the played audio is pitch-shifted by 2^("PitchSemis" / 12) / "Tempo". So
// "Freq" and "Speed" are varispeed (pitch and tempo together), "Tempo" changes the tempo alone
// (the sync controls set it so that the clip follows the transport) and "PitchSemis" the key
// alone. With "Tempo" 1 and "PitchSemis" 0 the shifter is bypassed.
//
// End of the clip. One-shots (Sample, Loop and Drum modes) stop by themselves at the clip's end
// (or its start when playing backwards); Track-mode loops wrap around.
class SamplePlayer : public InternalPlugin
{
public:
    enum PlayMode
    {
        Track = 0,
        Sample = 1,
        Loop = 2,
        Drum = 3
    };

    enum TransportState
    {
        Idle = 0,
        Playing = 2,
        RecordStopArmed = 8,
        Stopped = 9
    };

    struct LaunchEvent
    {
        float position = 0.0f; // clip samples; ignored for a stop
        float offset = 0.0f;   // samples into the block
        float velocity = 0.0f; // 0..1; 0 for a stop
        bool isStop = false;
        // A stop that releases the envelope and ends playback once the release has faded out.
        bool isRelease = false;
    };

    // Parameter indices in the list.
    enum ParamIndex
    {
        launchIndex = 0,
        recordIndex = 1,
        playIndex = 2,
        stopIndex = 3,
        stackIndex = 4,
        clearIndex = 5,
        firstCueIndex = 6,
        firstClearCueIndex = 14,
        stripVolumeIndex = 22,
        stackDecayIndex = 26,
        attackIndex = 27,
        tempoIndex = 31,
        pitchSemisIndex = 32,
        speedIndex = 33,
        freqIndex = 34,
        measureLengthIndex = 35,
        sliceTriggerIndex = 36,
        sliceLengthIndex = 37,
        sliceOffsetIndex = 38,
        resyncIndex = 39,
        syncPositionIndex = 40,
        syncLockIndex = 41,
        numPlayerParams = 42
    };

    static constexpr int numCues = 8;
    // Launch and stop events one block can hold (presses, slices, posted events together).
    static constexpr int maxEventsPerBlock = 256;
    // Events posted from other threads waiting for the next block.
    static constexpr int postedEventCapacity = 128;
    static constexpr juce::uint32 doublePressMs = 300;
    static constexpr juce::uint32 holdToClearMinMs = 2000;
    static constexpr juce::uint32 holdToClearMaxMs = 2500;

    // Message thread.
    SamplePlayer();
    ~SamplePlayer() override;

    const juce::String getName() const override { return "Sample Player"; }

    // ---- Frame slots ---------------------------------------------------------------------------
    // Any thread (the frame asks on the audio thread): a session pass, or the clip loads.
    bool isLoading() override;
    // Message thread, under the callback lock.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // What a resting block hands back in place of the player's output: none (the block did not
    // rest; run processBlock), inBuffer (the buffer holds the output just as processBlock leaves
    // it), or zeros (the buffer stays cleared, but processBlock would have handed back zeros as
    // sound, its clear flag lowered).
    enum class RestingBlock
    {
        none,
        inBuffer,
        zeros
    };
    // Audio thread, for the owner, in place of processBlock on a cleared buffer of the host's
    // channels: a block in which the player provably plays nothing and nothing waits (see the
    // .cpp) costs only what it changes (the strips' meters and ramps, the frame's notes, the
    // grain ring's position, the chain's master ramp). Changes nothing when the result is none.
    RestingBlock processRestingBlock (juce::AudioBuffer<float>& silence, const juce::MidiBuffer& midi);
    // Off: every block runs in full (tests compare the two).
    std::atomic<bool> restsWhenIdle{ true };
    // Audio thread (tests read it between blocks): the blocks rested in a row up to the last one.
    int getRestingBlocks() const noexcept { return restingBlocks; }
    // Message thread: the clip, the loop recorder, the library and the player's chain (see the
    // state block below).
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Message thread: loads an audio file into the clip (see the state block below). The deck keeps
    // its clip, cues and meta until the new file has loaded; a file that cannot be loaded leaves
    // the deck as it was and a notice says why.
    void loadMediaFile (juce::File file) override;

    // ---- Identity ------------------------------------------------------------------------------
    // Message thread.
    void setIndex (int newIndex);
    int getIndex() const noexcept { return index.load(); }
    // Any thread: the last launched player, or null.
    static SamplePlayer* getActivePlayer();

    // ---- Transport (message thread unless noted) -----------------------------------------------
    // Launches at a clip position (-1: the first cue) at the start of the next block.
    void triggerAt (int position, float velocity, bool select);
    // Any thread but the audio thread: queue an event for the next block, keeping the order.
    void addLaunchEvent (double position, double offset, float velocity);
    void addStopEvent (int offset);
    // Audio thread, once per block: turns the timed values of "Play", "Launch" and the cue
    // parameters into launch and stop events.
    void processLaunchEvents (int numSamples);
    // Message thread.
    void clearSample();
    // Message thread: prepares a recording; it begins at the next block.
    void startRecording();
    // Any thread: ends a recording at the next block.
    void stopRecording();
    // Message thread: the "Record" button while recording.
    void handleRecordPress();
    // Message or audio thread (an empty clip gets its bar of storage on the message thread).
    void setStacking (bool on, bool fromPosition);
    // Message thread.
    void cyclePlayMode();
    void setTrackMode (bool on);
    void updateModeSettings();
    void setCuePoint (int cueIndex, float proportion);
    float getCuePoint (int cueIndex) const noexcept;
    void scrubTowards (int targetSample);
    // Moves the play position (clip samples, kept inside the clip) without launching: the cue row's
    // press. A block running meanwhile may still end at its own position.
    void setPlayPosition (double samples);
    void stopIfLooping();
    // Message or audio thread.
    void setMeasureLength (float bars);
    void resync();
    void disableTempoControls();

    // ---- Queries (any thread) ------------------------------------------------------------------
    bool isPlaying() const noexcept;
    bool hasAudio() const;
    bool isLongerThanAMinute() const noexcept;
    bool isPositionInClip() const noexcept;
    double getPositionProportion() const noexcept;
    bool isSyncLocked() const noexcept;

    // The launch button's icon for the player's state; the views draw the matching shape.
    enum class StateIcon
    {
        record,
        stack, // drawn tinted dark red
        stop,
        retrigger,
        play,
        loopPlaying,
        loopIdle,
        load
    };
    // Message thread: the colour pads and the launch button draw, from the default look and
    // feel's panel (10000) and raised (10001) colours.
    juce::Colour getStateColour();
    StateIcon getStateIcon() const;
    PlayMode getPlayMode() const noexcept { return (PlayMode) playMode.load(); }
    TransportState getTransportState() const noexcept { return (TransportState) transportState.load(); }
    double getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    bool isRecording() const noexcept { return recording.load(); }
    bool isStacking() const noexcept { return stacking.load(); }
    bool isPlayRequested() const noexcept { return playRequested.load(); }
    bool isEngaged() const noexcept { return engaged.load(); }
    float getVelocityGain() const noexcept { return velocityGain.load(); }
    float getStackLevel() const noexcept { return stackLevel; }
    // A finished recording waits to become the clip.
    bool isFinishingRecording() const noexcept { return finishingRecording.load(); }

    // Audio thread, between processLaunchEvents and the render (tests inspect them there).
    int getNumQueuedEvents() const noexcept { return numEvents; }
    const LaunchEvent& getQueuedEvent (int i) const noexcept { return events[(size_t) i]; }

    // Any thread: the tempo at which the clip is one 4/4 bar, folded into 80..200; 0 for clips
    // longer than a minute.
    float estimateClipTempo() const noexcept;
    // Any thread: the "Tempo" that makes the clip follow the transport.
    float computeTempoRatio() const noexcept;

    // Samples in one bar: numerator (2..20; 4 without a time signature) beats at the position's
    // tempo (120 when it has none, is 0 or not finite). 44100 for a rate of 0.
    static int samplesPerBar (double sampleRate, const juce::AudioPlayHead::PositionInfo& position);
    // 0..1 within the bar; 0 without a position or with a known tempo of 0.
    static double getBarPhase (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position);
    // Linear gain of a trigger velocity: 80 v^(1/5) - 80 dB.
    static float velocityToGain (float velocity);

    // Audio thread: the rendered clip of the last block, before the player's chain and strip.
    const juce::AudioBuffer<float>& getRenderBuffer() const noexcept { return renderBuffer; }

    // Message thread: carries out what the audio thread asked for (see the class comment), the
    // parameter reactions noted on other threads and the launch of a finished loop recording.
    void dispatchPendingWork();
    // Message thread: whether a Track-mode recording is still being finished into a loop.
    bool isFinishingLoop() const noexcept;
    // Message thread: waits (at most timeoutMs) for a loop being finished, then launches it.
    bool waitForLoop (int timeoutMs);

    // ---- Turntable ----
    // Message thread: the turntable whose scratching this player follows, or null. A turntable
    // links and unlinks its players (LinkedTurntable::link); each side leaves the other when it
    // goes.
    LinkedTurntable* getLinkedTurntable() const noexcept { return linkedTurntable; }
    // Any thread (the linked turntable, from its scratcher): while a scratch is held the play
    // position moves at speed x "Tempo" clip samples a sample (1 forwards as usual, negative
    // backwards, 0 holds the record still) in place of "Freq" and "Speed". The scratcher smooths
    // the hand already, so the speed is taken at once; letting go glides back to the player's own
    // speed. Only a playing deck moves.
    void setScratch (bool isHeld, float speed) noexcept;
    bool isScratched() const noexcept { return scratchHeld.load(); }

    // Message thread: the player's effect chain (never null after construction).
    SamplePlayerEffectsHost& getPlayerChain() const noexcept { return *chain; }

    // ---- State, files and metadata ----
    //
    // The player's state lives in the child "samplePlayer" of the tree the top processor hands it
    // (its child "playerMidi" + index); its MIDI mappings in the child "samplePlayer" + index of
    // the same tree. Clip files come from disk, the library or the content store; a store preview
    // is a file whose name ends with "_p" next to which the owned full clip may lie. Store
    // requests made here are queued on the player's own client and never wait for the network:
    // their replies arrive through the frame's reply walk (handleStoreReply, handleDownloadReply).

    // The host's thread or the load/save thread, never the audio thread. Audio not all in a file (a
    // recording without one, or layers stacked onto a loaded file: hasUnwrittenRecording) is written
    // to getRecordingFile first, through a temporary file and a rename; the file it was loaded from
    // is never written over. A write of it under way (a save panel's) is waited for instead of
    // skipped, so the state names a whole file whatever order the two saves came in. A preset that a
    // save job writes names the files the job had written for it (PresetSaveJob). Nothing is
    // uploaded here.
    void saveExtraState (juce::ValueTree tree) override;
    // The load/save thread (or the message thread); takes the message-manager lock for the whole
    // restore and gives up when the thread is asked to stop. Missing, out-of-range or non-finite
    // values leave an empty, usable deck with defaults.
    void loadExtraState (juce::ValueTree tree) override;
    // Same threads as above: the chain's slot references and every parameter's MIDI mapping.
    void saveMidiMappings (juce::ValueTree tree);
    void loadMidiMappings (juce::ValueTree tree);
    // Same threads as above: the deck's modulators and every parameter's depths, which the top
    // processor's session keeps in the player's tree (a deck's own preset keeps them through the
    // frame's session). A tree without them (saved before decks kept their modulators) leaves one
    // blank modulator and no depths.
    void saveModulators (juce::ValueTree tree);
    void loadModulators (juce::ValueTree tree);

    // Any thread: the frame's keys, the clip's ("filename", "path", "album", "duration", ...)
    // and the file's own (fileMetadataPrefix).
    bool isPresetMetaKey (const juce::Identifier& key) const override;
    // Any thread but the audio thread: false for a store preview ("_p") only.
    bool isPresetOwned() override;
    // Any thread but the audio thread: the meta's "owned", then checkOwnedFullVersion.
    void setOwned (bool owned) override;
    // Message thread: the clip's file, when the preset has no store asset that stands for the audio
    // the deck plays (followAssetAudio), into the preset's pack (the asset's own pack when it names
    // one; "User" when neither does).
    MediaToUpload getMediaToUpload() override;
    // Message thread: the store's clip of what getMediaToUpload handed out becomes the asset, and
    // stands for that audio as it was handed out.
    bool takeUploadedMedia (const MediaToUpload& uploaded, const juce::ValueTree& record) override;
    // Message thread: audio not all in a file (hasUnwrittenRecording) is written to getRecordingFile
    // on the clip's loader thread, while the deck plays on. Getting its file is no new load: the deck
    // keeps its loop points, measure length and meta.
    bool startWritingMedia() override;
    // Message thread: whether any write of the clip's audio is under way.
    bool isWritingMedia() override;
    juce::String getMediaWriteProblem() override;
    // Message thread, once the write startWritingMedia started last is over: empty when the clip
    // has that file, else why not.
    juce::String getMediaWriteFailure();
    // Any thread but the audio thread: whether the clip holds audio that is not all in a file (a
    // recording without one, or layers stacked onto a loaded file since it was read or written) and
    // could be written now (it is neither loading nor being recorded or finished).
    bool hasUnwrittenRecording() const;
    // Message thread (the frame's reply walk).
    void handleStoreReply (ApiReply reply) override;
    // Message thread (the frame's reply walk, or a browser handing over a file it fetched for the
    // deck): an audio file arrived loads into the clip; a preset loads only when a store link
    // dropped on the deck fetched it (fetchDroppedLink). A preset that a load asked the store for
    // is the reply walk's to load, and only while nothing took its place since.
    void handleDownloadReply (ApiReply reply) override;
    // Message thread: fetches a store link dropped on the deck (a clip's or a preset's) into the
    // link's local mirror; handleDownloadReply takes it when it arrives.
    juce::Result fetchDroppedLink (const juce::URL& link);
    // Any thread; the reactions run on the message thread.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // Message thread: loads a library or store item (its local file, else its download).
    void loadOnlineClip (juce::ValueTree item);
    // Message thread: a clip load finished (metadata, measure length, store look-up, sync lock).
    void onClipLoaded();
    // Message thread: fills the preset meta from the clip's file. The file's own metadata keys
    // are stored with the prefix fileMetadataPrefix, so a file can never set the player's keys.
    void readClipMetadata();
    // Any thread (the caller guards meta): the file's metadata keys, made plain names, stored in
    // meta as fileMetadataPrefix + key; at most maxFileMetadataKeys keys of maxFileMetadataChars.
    static void storeFileMetadata (juce::ValueTree meta, const juce::StringPairArray& values);
    // Message thread: asks the store about the clip (queued unless synchronous; synchronous only
    // from a worker thread).
    void requestClipInfo (bool synchronous);
    // Any thread but the audio thread: an owned store preview asks for its full clip (queued).
    void checkOwnedFullVersion();
    // Where a recording without a file is written: <store media>/<user id>/<pack>/<title>.wav, the
    // pack and title from the meta made plain file names and kept inside the store media folder; a
    // name already taken, or about to be written by another save, gets a numbered sibling. Any
    // thread but the audio thread.
    juce::File getRecordingFile() const;
    // Any thread but the audio thread: the meta's "title", else the player's name.
    juce::String getTitle() const;
    // Any thread: the store client's download progress 0..1, and whether it downloads anything.
    float getDownloadProgress() const;
    bool isDownloading() const;
    // Message thread: the clip's overview level (waveform views).
    float getAudioInfoForClip (int startSample, int samplesPerPoint, int channel);
    // Message thread: buys the clip of the current store asset.
    void purchaseClip();

    static constexpr const char* fileMetadataPrefix = "file_";
    // Limits on what a file's metadata may add to the meta tree.
    static constexpr int maxFileMetadataKeys = 64;
    static constexpr int maxFileMetadataChars = 1024;
    // Longest pack or title used as a file name.
    static constexpr int maxNameChars = 100;

    // Start playing from cue 1 once the next clip load completes (message thread).
    std::atomic<bool> playWhenLoaded{ false };
    // Stored and restored only.
    std::atomic<bool> soloEntranceType{ false };
    std::atomic<int> tempoEntranceType{ 1 };

private:
    // Message thread: registers with the clip, the loop recorder, the chain and the library.
    void listenToBroadcasters();
    // getRecordingFile before a free name is looked for.
    juce::File preferredRecordingFile() const;
    // A save's write of the audio no file holds (see saveExtraState), on the calling thread (any but
    // the audio thread); a notice says when it could not be written.
    void writeUnwrittenAudio();
    // Message thread: a change message of the clip, the library, or a change of the asset noted
    // by valueTreePropertyChanged.
    void handleClipChange();
    void handleLibraryChange();
    void applyAssetChange();
    // The file onClipLoaded last ran for (or a recording written by a state save, which is not a
    // new load); guarded by handledClipLock (the save runs off the message thread).
    juce::CriticalSection handledClipLock;
    juce::File handledClipFile;
    // The files the loader writes the deck's audio to (startWritingMedia; a second save may queue a
    // write behind the first), until the clip shows a newly loaded file: the clip taking one of them
    // is no new load. Guarded by handledClipLock.
    juce::Array<juce::File> recordingWriteFiles;
    // Message thread: the file of the write startWritingMedia started last.
    juce::File lastMediaWrite;
    // Message thread: the local files of the store links dropped on the deck that have not
    // arrived yet, newest last. A few are enough: an older fetch that never finished is not waited
    // for.
    juce::Array<juce::File> droppedLinkFiles;
    static constexpr int maxDroppedLinkFiles = 16;
    // The file loadMediaFile asked the clip for, until the clip has it or refused it (guarded by
    // handledClipLock): the deck keeps its clip and settings until then (takeOverLoadedClip).
    juce::File pendingMediaFile;
    bool pendingResetsDeck = false;
    bool pendingIsOwned = false;
    // Whether the clip is bringing its audio at a new processing rate (read again from its file,
    // or converted when it has none), the clip's file then (empty for a recording), and the
    // publication that brought that audio (0 until it arrives); guarded by handledClipLock. That
    // audio is the same clip: nothing of the deck is worked out again for it.
    bool isRateReloadPending = false;
    juce::File rateReloadFile;
    std::uint32_t rateReloadPublication = 0;
    // Message thread: the deck takes over the clip loadMediaFile asked for, once it has loaded.
    void takeOverLoadedClip (bool resetsDeck, bool isOwned);
    // Message thread: clearSample but for the audio: the settings, meta and transport of the clip
    // that goes.
    void forgetClipSettings();
    std::atomic<bool> assetChangePending{ false };
    // Message thread: the clip's content version last told to the unsaved marks as an edit of the
    // deck's session (dispatchPendingWork).
    std::uint32_t notedContentVersion = 0;
    // What the marks compare the deck's audio by (saveExtraState): its content version while it holds
    // audio, else namesNoAudio.
    std::int64_t getComparedAudio() const noexcept;
    // What the session a save wrote last names of the deck's audio, as getComparedAudio says it
    // (written by the saving thread): the content version a named file holds, or namesNoAudio when it
    // named none, for audio no file holds too (a take that ended while the save wrote others, one
    // whose write failed, one being converted to a new rate); namesLoadedAudio after a session load,
    // whose audio is the session's once it has arrived. A deck that neither loaded nor saved a
    // session names none. What the marks compare the deck's audio against.
    static constexpr std::int64_t namesLoadedAudio = -1;
    static constexpr std::int64_t namesNoAudio = -2;
    std::atomic<std::int64_t> namedContentVersion{ namesNoAudio };
    std::atomic<bool> assetOwnedChanged{ false };
    // The library this player listens to (message thread).
    juce::ChangeBroadcaster* listenedLibrary = nullptr;

    // The store asset stands for exactly the audio the deck plays: the clip the store holds of it.
    // Message thread: the asset and that audio (followAssetAudio), by the file it was loaded from or
    // written to and its content version; none until the audio of an asset that came without it has
    // arrived. Kept when the asset is dropped, so that the same asset set again (a store reply on
    // its way meanwhile) is dropped again, unless its own audio is loaded again.
    struct AssetAudio
    {
        int id = -1;
        juce::File file;
        std::optional<std::uint32_t> version;
        bool isDropped = false;
    };
    AssetAudio assetAudio;
    // Message thread: the file getMediaToUpload handed out last, and the content version it holds.
    juce::File mediaFileToUpload;
    std::optional<std::uint32_t> mediaVersionToUpload;
    // Message thread: binds a new asset to the audio it came with, and drops an asset whose audio the
    // deck no longer plays (stacked onto, recorded over, another file loaded), so that the next
    // shared save uploads the audio the deck plays. Waits while a session or a clip loads.
    void followAssetAudio();
    // Under treeLock: the asset's id as getAssetId reads it, without making the "asset" child.
    int readAssetIdLocked() const;
    // Message thread: the local file of the asset's link (its own audio as the store serves it).
    juce::File getAssetFile();
    // The asset whose record a library change asked for last (message thread).
    int libraryOwnedRequestId = -1;

public:
    // ---- Members -------------------------------------------------------------------------------
    AudioClip clip;
    ADSRMod envelope;
    // Loop points, proportions of the clip ("In" the entrance, "Out" the exit); not host
    // parameters.
    std::unique_ptr<MidiParam> loopIn, loopOut;
    // Set while the user holds the waveform view.
    std::atomic<bool> waveformHeld{ false };
    std::atomic<int> entranceType{ 1 };
    // Drum-mode tempo of the clip.
    std::atomic<float> clipTempo{ 120.0f };
    // The parameter that caused the last launch (for the views).
    std::atomic<MidiParam*> lastTriggerParam{ nullptr };

    // Message thread: the short name shown on small controls ("1".."8" for the cues, "X" for
    // their clearing buttons, "Pitch"); empty where the name itself is used.
    static juce::String getShortName (int paramIndex);

    // The player's parameters by index (never null after construction).
    MidiParam* param (int i) const noexcept { return params.getUnchecked (i); }

private:
    class WorkTimer;

    enum Request : std::uint32_t
    {
        requestChangeMessage = 1u << 0,
        requestClearSample = 1u << 1,
        requestStartRecording = 1u << 2,
        requestFinishRecording = 1u << 3,
        requestStackStorage = 1u << 4,
        requestSelect = 1u << 5
    };

    void buildParameters();
    void post (std::uint32_t requests) noexcept { pendingRequests.fetch_or (requests); }
    void makeActive() noexcept;

    // Audio-thread halves.
    void queueLaunchEvent (float position, float offset, float velocity) noexcept;
    void queueStopEvent (float offset, bool isRelease = false) noexcept;
    void takePostedEvents() noexcept;
    void handleTimedPress (float value, double sampleTime, juce::uint32 now, int cueIndex) noexcept;
    void setTransportState (TransportState newState) noexcept;
    void stopRecordingNow() noexcept;
    void applySlicing (int numSamples) noexcept;
    void applyVelocity() noexcept;
    // Whether syncToTransport could do anything this block; when not, it is left out.
    bool hasTransportWork() const noexcept;
    // Whether a block with no MIDI would neither sound nor change anything but positions.
    bool isIdle() const noexcept;
    void syncToTransport (const juce::AudioPlayHead::PositionInfo& info, int numSamples) noexcept;
    void computeSpeeds (int numSamples, bool isStarting) noexcept;
    void renderClip (juce::AudioBuffer<float>& buffer, const AudioClip::AudioReadScope& scope) noexcept;
    void renderSegment (const juce::AudioBuffer<float>* audio, int start, int end, double& c, bool& isStopped) noexcept;
    void applyEnvelope (int start, int end, bool& isStopped) noexcept;
    void readTail (const juce::AudioBuffer<float>* audio, int atSample, double c) noexcept;
    void startHeads (const juce::AudioBuffer<float>* audio, double c, float speed) noexcept;
    void writeRecordingInput (const juce::AudioBuffer<float>& input, int numSamples) noexcept;
    // Layers the block's input (in renderBuffer) into the clip, or keeps it for the next block
    // while another thread copies the clip.
    void layerStackInput (juce::AudioBuffer<float>* audio, int numSamples) noexcept;
    // True when it changed a sample of the clip.
    bool writeStackInput (juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& input,
                          int numSamples) noexcept;
    void setParamFromAudio (int paramIndex, float plainValue) noexcept;
    float getTempo() const noexcept;
    float getParamValue (int paramIndex) const noexcept { return param (paramIndex)->getCurrentValue(); }

    // Message-thread halves. finishRecording turns a finished take into the clip; a Track-mode
    // take goes to the loop recorder's thread, and launchFinishedLoop plays what it made.
    void finishRecording();
    void launchFinishedLoop();

    std::unique_ptr<WorkTimer> workTimer;
    std::atomic<std::uint32_t> pendingRequests{ 0 };

    // Message thread: only the turntable sets the link (link, unlink, its destructor).
    friend class LinkedTurntable;
    void setLinkedTurntable (LinkedTurntable* turntable);
    LinkedTurntable* linkedTurntable = nullptr;
    // Written by the linked turntable, read by the audio thread's speed computation.
    std::atomic<bool> scratchHeld{ false };
    std::atomic<float> scratchSpeed{ 0.0f };

    std::array<VarispeedReader, 2> readHeads;
    GrainBuffer grainBuffer;
    PitchShifter pitchShifter;
    LinearRamp speedRamp{ 1.0f };
    RecordingTake take;

    std::atomic<float> velocityGain{ 1.0f };
    // Play position in clip samples (double: a float loses the fraction in long clips).
    std::atomic<double> position{ 0.0 };
    // Recording and stacking write position in clip samples (double, as for the play position:
    // a float cannot count single samples past 2^24, about six minutes).
    std::atomic<double> recordWritePos{ 0.0 };
    float stackLevel = 0.0f;
    std::atomic<int> recordStartOffset{ 0 };
    juce::uint32 lastPressTime = 0;
    std::atomic<int> index{ 0 };
    std::atomic<bool> recording{ false };
    std::atomic<bool> stacking{ false };
    std::atomic<bool> stackAfterRecording{ false };
    std::atomic<bool> playRequested{ false };
    std::atomic<bool> engaged{ false };
    std::atomic<bool> recordStopArmed{ false };
    std::atomic<bool> finishingRecording{ false };
    // A prepared recording waits for the audio thread to begin it; a stop waits for it to end it.
    std::atomic<bool> recordingReady{ false };
    std::atomic<bool> recordStopRequested{ false };
    // clearSample during a recording: the finished take is thrown away.
    std::atomic<bool> discardRecording{ false };
    // Audio thread: samples into the block at which the recording ends on the bar; -1 = none.
    int recordStopOffset = -1;
    juce::MidiBuffer stripMidi;
    // Audio thread: samples recorded, handed over with requestFinishRecording.
    std::atomic<int> finishedRecordingLength{ 0 };
    std::atomic<int> playMode{ Sample };
    std::atomic<int> transportState{ Idle };
    float sliceStart = -1.0f;
    // Audio thread: samples played since the latest start (its fade-in is over after one grain).
    int samplesSinceStart = 1 << 30;
    // Audio thread: a release stop is fading out through the envelope; playback stops when the
    // envelope is idle.
    bool isReleasing = false;
    // Audio thread: the envelope's level per sample of the block (sized in prepare).
    std::vector<float> envelopeGains;
    std::array<std::atomic<float>, numCues> cuePoints;
    // Transport samples into the bar at which the clip's first sample belongs (where a Track-mode
    // recording began); 0 for loaded clips.
    std::atomic<double> loopOrigin{ 0.0 };

    // Events of the current block (audio thread only).
    std::array<LaunchEvent, maxEventsPerBlock> events{};
    int numEvents = 0;
    // Events posted from other threads (single consumer: the audio thread).
    juce::AbstractFifo postedFifo{ postedEventCapacity };
    std::array<LaunchEvent, postedEventCapacity> postedEvents{};
    juce::SpinLock postLock;

    juce::AudioBuffer<float> renderBuffer, tailBuffer;
    // Audio thread: stacking input that waits for the clip (layerStackInput); room for a few
    // blocks, sized in prepare.
    static constexpr int stackBacklogBlocks = 8;
    juce::AudioBuffer<float> stackBacklog;
    int stackBacklogSamples = 0;
    // Leading samples of renderBuffer known to be zeros since the last render (resting blocks).
    int silentRenderSamples = 0;
    int restingBlocks = 0;
    // The value stores isIdle reads every block, taken once the parameters exist (nothing links a
    // player's parameters to other stores): "Play" and "Launch", whose queued presses it looks
    // for, then the cues', then the clear-cue buttons' values.
    std::array<const ParameterValueObject*, 2 + numCues> idlePressStores{};
    std::array<const ParameterValueObject*, numCues> idleClearCueStores{};
    std::unique_ptr<LoopRecordHelper> loopRecorder;
    // The player's own chain: run by processInternal on the rendered block, so it sits before the
    // frame's dry/wet and output strip.
    std::unique_ptr<SamplePlayerEffectsHost> chain;
    juce::MidiBuffer chainScratchMidi;
    std::unique_ptr<SamplePlayerMidiAdaptor> midiAdaptor;
    juce::Array<float> speeds, segmentSpeeds;
    // The block's speed when it holds one value throughout (the usual case): speeds is then left
    // unwritten and speedAt answers for it.
    bool isSpeedHeld = false;
    float heldSpeed = 0.0f;
    float speedAt (int i) const noexcept { return isSpeedHeld ? heldSpeed : speeds.getUnchecked (i); }
    int preparedBlockSize = 0;
    // Timed values copied out of the parameters (audio thread).
    std::array<ParameterValueObject::TimedValue, ParameterValueObject::maxTimedValues> timedScratch{};

    // The last launched player; a player clears it when it goes.
    static std::atomic<SamplePlayer*> activePlayer;

    // ---- Load menu ----
public:
    // Item ids of the load menu. Samples keep the library's ids (LibraryManager::firstSampleMenuId +
    // their library index). Tracks get a range of their own: the library numbers them from 1, so
    // track 217 would otherwise open the file dialog. The uploader's item is added by the deck view
    // for developer accounts only.
    static constexpr int loadFileMenuId = 217;
    static constexpr int scanForAudioMenuId = 219;
    static constexpr int browseOnlineMenuId = 220;
    static constexpr int presetUploaderMenuId = 225;
    static constexpr int firstTrackMenuId = 1000000000;

    // Message thread: the deck view's load menu: the library's "Samples" and "Tracks", a separator,
    // "Load File", "Scan for Audio" and "Browse Online".
    juce::PopupMenu createLoadMenu();
    // Message thread: carries out a result of the load menu; 0 and below do nothing. A sample or
    // track is the one the last menu showed under that id, whatever a scan changed since.
    void triggerLoadDialog (int menuResult);
    // Message thread: what the load dialog does with its result. Only an existing regular file is
    // loaded: a folder, a missing file or no choice leaves the clip (maybe an unsaved recording) as
    // it is.
    void loadChosenFile (const juce::File& chosen);
    // Message thread: the dialog opened last (null before the first), and the uploader started last.
    juce::FileChooser* getLoadDialog() const noexcept { return fileChooser.get(); }
    ScannerPresetUploader* getPresetUploader() const noexcept { return presetUploader.get(); }
    // Message thread: asks a running uploader to stop and waits for it.
    void stopPresetUploader();

private:
    std::unique_ptr<juce::FileChooser> fileChooser;
    // Message thread: the samples and tracks the last load menu listed, at their ids' indices.
    juce::ValueTree loadMenuSamples, loadMenuTracks;
    // Owned here so that the player outlives it: the destructor stops it first.
    std::unique_ptr<ScannerPresetUploader> presetUploader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
