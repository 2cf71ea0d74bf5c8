#pragma once

#include "base/DisplayRing.h"
#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The kind of a modulator, as stored under "modType".
enum ModulatorType
{
    blankModulator = 0, // also "off" for any modulator whose number was set to 0
    lfoModulator = 1,
    envelopeFollowerModulator = 2,
    adsrModulator = 3,
    stepSequencerModulator = 4,
    metaModulator = 5,
    curveModulator = 6,
    midiModulator = 7
};

// The base of every modulator: a blank slot in a processor's modulator list, and the common
// parameters ("Sync", "Range", "Loop Mode"), display queue, colour and render-state bookkeeping of
// the kinds.
//
// A modulator renders one block of control values into a render state (ModState) that belongs to
// its position in the list, so a retyped modulator carries on with its predecessor's state.
//
// Threads: process runs on the audio thread and never allocates (for blocks up to the state's
// reserved size), locks only by try-lock, and never changes a reference count. Everything else
// runs on the message thread or the state loader's thread unless noted.
class AutoMod : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster, public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    // Per-position render state: written by the modulation pass (block length, input level and the
    // transport of the block) and by the modulator that renders into it.
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        // Values reserved in `output` so that ordinary blocks render without allocating.
        static constexpr int reservedSamples = 3008;

        // Any non-audio thread.
        ModState() { output.ensureStorageAllocated (reservedSamples); }

        // Any non-audio thread: room for blocks of up to n samples.
        void reserve (int n) { output.ensureStorageAllocated (juce::jmax (reservedSamples, n)); }

        // Audio thread. Grows `output` to n values (never shrinks it); allocates only when n exceeds
        // what was reserved.
        void growOutput (int n)
        {
            if (output.size() < n)
                output.resize (n);
        }

        // The value the modulator shows the rest of the system: the last element of output, or 0.
        float getLastValue() const noexcept { return output.isEmpty() ? 0.0f : output.getLast(); }
        // Replaces the last element (appends when output is empty).
        void setLastValue (float v)
        {
            if (output.isEmpty())
                output.add (v);
            else
                output.setUnchecked (output.size() - 1, v);
        }

        std::uint64_t sampleCounter = 0; // rendered samples; the sequencer's free-running clock
        float inputLevel = 0.0f;         // the block's input level, written by the pass
        juce::Array<float> output;       // the block's values
        int numSamples = 0;              // the block's length, written by the pass
        float stageTime = 0.0f;          // ms into the envelope stage or curve run; sequencer phase
        double stageTimeCarry = 0.0;     // what float stageTime could not hold, so stage clocks never drift
        int stage = 0;                   // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
        bool running = false;            // envelope or one-shot curve running
        float releaseLevel = 0.0f;       // level the release started from
        float scratch[4] = {};           // per-kind values kept between blocks
        // Written by the pass: nothing reads this block's values but the last one, so a kind may
        // leave the others as they are (it still moves its clocks through the whole block).
        bool isOnlyLastValueRead = false;

        // The block's context, written by the pass. A sample rate of 0 or less means "use the
        // shared sample rate"; tempo and metre fall back to 120 BPM in 4/4.
        double sampleRate = 0.0;
        double bpm = 120.0;
        int beatsPerBar = 4;
        double ppq = 0.0;
    };

    // Values the display ring keeps: about 11 s of blocks of 512 samples at 44100 Hz.
    static constexpr int displayQueueSize = 1000;
    static constexpr int historySize = 70;

    // Message or loader thread.
    AutoMod();
    ~AutoMod() override;

    // ---- Operations of the kinds ---------------------------------------------------------------
    // Audio thread. Makes state the current one (when non-null and different), then retrigger.
    virtual void trigger (ModState* state, bool hardRestart);
    // Audio thread. Base: nothing.
    virtual void retrigger (bool hardRestart);
    // Audio thread: renders one block into state.output. Base: nothing.
    virtual void process (ModState& state);
    // Any thread: whether process reads the state's input level (the pass measures it only then).
    virtual bool readsInputLevel() const noexcept { return false; }
    // Loader or message thread. Base: nothing.
    virtual void restoreState (const juce::ValueTree& tree);
    // Any non-audio thread. Base: nothing.
    virtual void saveState (juce::ValueTree& tree);
    // Message thread: the modulator's editor, made by the maker the modulation editors installed
    // (a plain placeholder named after the editor when none is installed or it makes none).
    virtual std::unique_ptr<juce::Component> createEditor();

    // Makes the editor of a modulator. The modulation editors sit above this room, so they install
    // their maker here instead of being named by the kinds.
    using EditorMaker = std::function<std::unique_ptr<juce::Component> (AutoMod&)>;
    // Message thread.
    static void setEditorMaker (EditorMaker maker);

    // ---- Render states -------------------------------------------------------------------------
    // Any non-audio thread: attach or detach a render state (under `lock`).
    void addState (ModState* state);
    void removeState (ModState* state);
    int getNumStates() const;

    // Message thread: the state editors show (the kinds' own state until a block is rendered).
    // Null for the blank, meta and MIDI modulators until one is attached.
    ModState::Ptr getCurrentState() const;
    // Audio thread, at the end of every process: makes state current and hands its last value to
    // the display queue, unless an editor or addState/removeState holds `lock` (then skipped).
    void pushToQueue (ModState& state) noexcept;

    // ---- Type ----------------------------------------------------------------------------------
    int getModType() const noexcept { return modType.load(); }
    // Message or loader thread: sends a change message when the number changed.
    void setModType (int type);
    // Whether the list may retype this modulator (effects that build one in lock it).
    bool isTypeLocked() const noexcept { return typeLocked; }
    void setTypeLocked (bool shouldBeLocked) noexcept { typeLocked = shouldBeLocked; }

    // Message thread: the icon of the type (an empty path outside 0..7).
    static juce::Path getIconPath (int type);
    juce::Path getIconPath() const { return getIconPath (getModType()); }

    // Message thread: the display history, oldest first, after draining the queue into it.
    juce::Array<float> getHistory();

    // ---- Fields --------------------------------------------------------------------------------
    std::atomic<bool> enabled{ true };
    // The last value of the latest rendered block, for displays: written by pushToQueue on the audio
    // thread, read anywhere without touching the render state's storage.
    std::atomic<float> latestOutput{ 0.0f };
    // The envelope stage (ModState::stage) and the time in it (ms) of the latest rendered block,
    // for the stage marker of the envelope editors.
    std::atomic<int> latestStage{ 0 };
    std::atomic<float> latestStageTimeMs{ 0.0f };
    juce::Colour colour;
    // The last value of every rendered block, newest kept when no display drains it.
    DisplayRing<displayQueueSize> displayQueue;
    juce::Array<float> history;
    int historyIndex = 0;
    std::shared_ptr<MySharedData> sharedData;
    juce::WeakReference<MidiParam> targetParameter;

    // Parameters common to every kind (owned by the parameter array).
    MidiParam* syncParam = nullptr;     // "Sync": follow the host's tempo and position
    MidiParam* rangeParam = nullptr;    // "Range": 1 bipolar, 0 unipolar
    MidiParam* loopModeParam = nullptr; // "Loop Mode"

    // ---- Helpers for the kinds (any thread, no allocation) --------------------------------------
    // The state's sample rate, else the shared one, else 44100.
    double sampleRateOf (const ModState& state) const noexcept;
    static double bpmOf (const ModState& state) noexcept;
    static int beatsOf (const ModState& state) noexcept;
    // m measures as milliseconds at the state's tempo and metre.
    static double measuresToMs (double measures, const ModState& state) noexcept;
    // One cycle per m measures (m below 1/256 counts as 1/256).
    static double measuresToHz (double measures, const ModState& state) noexcept;
    // Whether a parameter is in its beat ("meas") mode.
    static bool isInMeasures (const MidiParam& p) noexcept;
    bool isBipolar() const noexcept { return rangeParam->getValue() != 0.0f; }
    bool isSynced() const noexcept { return syncParam->getCurrentValue() != 0.0f; }

protected:
    // Audio thread: makes state the current one when something keeps it alive (the kind's own state
    // or an attached one); skipped while `lock` is held elsewhere.
    void makeCurrent (ModState& state) noexcept;
    // Message thread: the installed maker's editor for this modulator, else a plain component named
    // after the editor it stands for.
    std::unique_ptr<juce::Component> makePlaceholderEditor (const juce::String& editorName);
    // Message thread: a parameter with the range and settings most kinds use.
    MidiParam* makeParam (const juce::String& name, float start, float end, float skew = 1.0f);
    // Message or loader thread: the parameter's value as constructed, exactly (a value set through
    // the normalised path would be truncated after a skewed round trip, or be skipped when its
    // normalised value happens to equal the fresh value object's).
    static void setInitialValue (MidiParam& p, float plainValue);
    // Message thread: the parameter's own change broadcasts reach this listener (parameters of a
    // kind, its curve). Registration is posted to the message thread and skipped when the
    // modulator is gone by then.
    void listenLater (juce::ChangeBroadcaster& source, juce::ChangeListener& listener);
    // Loader or message thread: value states of the named parameters.
    void saveParams (juce::ValueTree& tree, std::initializer_list<MidiParam*> which);
    void loadParams (const juce::ValueTree& tree, std::initializer_list<MidiParam*> which);

    // The kinds that keep a state of their own make it here.
    ModState::Ptr ownState;
    std::atomic<ModState*> currentState{ nullptr };
    std::atomic<int> modType{ blankModulator };
    bool typeLocked = false;

    juce::CriticalSection lock; // guards states and the hand-over to displayQueue
    juce::ReferenceCountedArray<ModState> states;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};

// A macro value: "Meta" (-100..100 %) as a constant control signal. Stored as "Meta" so that the
// macro's value survives a reload.
class MetaMod : public AutoMod, public juce::ChangeListener
{
public:
    // Message or loader thread.
    MetaMod();

    void process (ModState& state) override;
    void restoreState (const juce::ValueTree& tree) override;
    void saveState (juce::ValueTree& tree) override;
    std::unique_ptr<juce::Component> createEditor() override;

    MidiParam* metaParam = nullptr;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
};
