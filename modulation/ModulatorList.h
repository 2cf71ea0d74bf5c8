#pragma once

#include "modulation/AutoMod.h"
#include "parameters/SessionEdits.h"

#include <atomic>
#include <functional>

// A processor's ordered list of modulators, each paired with the render state of its position, and
// the operations that add, retype, reorder and remove them. A parameter's depth for modulator k is
// entry k of its value object's depth list, so every operation that moves a modulator moves that
// column of depths (and the render state) with it: an assignment always stays with the modulator
// it was made for.
//
// Threads. The list operations run on the message thread or the state loader's thread; they are
// serialised by an edit lock that the audio thread never takes, build new modulators before taking
// the render lock, and hold the render lock only to swap entries and move depth columns. The audio
// thread renders under a try-lock of the render lock: when a writer holds it, the block is skipped
// and the previous block's values stand. The audio thread never takes or drops a reference, so no
// modulator or state is ever freed there; replaced ones are released by the writer after the swap.
class ModulatorList
{
public:
    // No more modulators than parameters have depth slots.
    static constexpr int maxModulators = ParameterValueObject::maxModScalars;
    // Positions restored when a stored state has no "numOfMods".
    static constexpr int defaultStoredCount = 4;

    // Message thread. owner's parameters carry the depths; it must outlive the list. The list
    // starts empty; a processor adds its one blank modulator with setNumModulators (1).
    explicit ModulatorList (ObjectWithParamArray& owner);
    ~ModulatorList();

    // Any non-audio thread: a new modulator of the given ModulatorType, null outside 0..7.
    static AutoMod::Ptr makeModulator (int type);

    // ---- Reads (message or loader thread) ----------------------------------------------------
    int size() const;
    AutoMod::Ptr getModulator (int index) const;
    AutoMod::ModState::Ptr getState (int index) const;
    int indexOfModulator (const AutoMod* modulator) const;
    // Counted references to every modulator, in list order. The try form gives up (false) instead
    // of waiting when the list is being edited, for timers that must never wait.
    juce::ReferenceCountedArray<AutoMod> getSnapshot() const;
    bool tryGetSnapshot (juce::ReferenceCountedArray<AutoMod>& snapshot) const;

    // ---- List operations (message or loader thread) ------------------------------------------
    // Adds a modulator of type before a trailing MIDI modulator (its depths move up with it), else
    // at the end. Returns it, or null for a type outside 0..7 or a full list.
    AutoMod::Ptr createModulator (int type);
    // Replaces the modulator at index by a new one of type that continues with the same render
    // state and depths. A MIDI modulator is kept last (moved with its depths). Nothing happens for
    // a type-locked modulator, the same type, a type outside 0..7 or an index outside the list.
    void setModulatorType (int index, int type);
    // The modulator of type made for parameter, else a fitting free one, else a new one; a
    // modulator adopted or made for parameter gets parameter's depth 1 at its position.
    AutoMod::Ptr getOrCreateModulator (int type, MidiParam* parameter);
    // Zeroes every depth of position index, then removes the modulator and its state and moves the
    // later depth columns down. The last remaining modulator is only switched off (type 0).
    void removeModulatorFromParams (int index);
    // Moves a modulator (with its state and depth column) from one position to another.
    void moveModulator (int fromIndex, int toIndex);
    // Removes modulators from the end or appends blank ones; clamped to 1..maxModulators.
    void setNumModulators (int count);

    // ---- State (loader or message thread) ----------------------------------------------------
    // Writes "numOfMods" and one child "mod"+i per position with "modType" and the kind's keys.
    void saveState (juce::ValueTree& tree) const;
    // Reads what saveState writes, tolerantly: a missing "numOfMods" gives 4, a bad one is clamped
    // to 1..maxModulators; a position without "modType" is inferred from its keys ("Phase" LFO,
    // "Attack" envelope, "Steps" sequencer, "midiType" MIDI) or made blank when it holds nothing.
    // shouldStop is asked between positions (the loader's thread exit flag).
    void restoreState (const juce::ValueTree& tree, const std::function<bool()>& shouldStop = nullptr);

    // Message thread: sizes every render state for blocks of up to maxBlockSize samples.
    void prepare (int maxBlockSize);

    // Message thread: the content of the modulation window ("Mods"), focused on parameter and, when
    // modulatorIndex is not -1, on that modulator. A placeholder until the modulation rack exists.
    std::unique_ptr<juce::Component> createModulationWindowContent (MidiParam* parameter, int modulatorIndex);

    // ---- Audio thread --------------------------------------------------------------------------
    struct BlockContext
    {
        int numSamples = 0;
        float inputLevel = 0.0f; // the modulators' input level (the held-key level), unless measured
        // When set: the input level is the RMS of channel 0 of this block, measured only when a
        // modulator that reads it takes part.
        const juce::AudioBuffer<float>* measuredInput = nullptr;
        double sampleRate = 0.0; // 0: the shared sample rate
        double bpm = 120.0;
        int beatsPerBar = 4;
        double ppq = 0.0;
        // When set: the tempo, metre and position of the block, read from it in place of the three
        // above (where it has them), only when a modulator of a kind other than blank or MIDI
        // renders.
        const juce::AudioPlayHead* transport = nullptr;
    };

    // Renders one block of every modulator except MIDI ones into its state (those that read no input
    // level see 0, those whose values no parameter with per-sample modulation reads may render only
    // their last value), then adds the modulation to every parameter of the owner: per parameter
    // the sum of depth x last value of every enabled modulator of a type other than 0 (added to its
    // block offset, once per value object), the per-sample values for parameters with per-sample
    // modulation, the colour tint, and the plain value re-derived from the normalised value plus
    // the offset. Returns false when the list was being edited (nothing rendered or applied this
    // block). No allocation for blocks up to the prepared size.
    bool process (const BlockContext& context) noexcept;

    // Audio thread (the thread that calls process): true while no modulator of a kind that renders
    // (other than blank and MIDI) is in the list and no pass has left an offset on a parameter, so
    // that there is nothing to add or take away. A new modulator shows within a block of its
    // making.
    bool isResting() const noexcept
    {
        return renderingModulators.load (std::memory_order_acquire) == 0 && !lastVisitLeftOffsets;
    }

    // Sent (message thread) whenever the list changes.
    juce::ChangeBroadcaster modulatorListChanged;

private:
    struct Entry
    {
        AutoMod::Ptr modulator;
        AutoMod::ModState::Ptr state;
    };

    AutoMod::ModState::Ptr makeState() const;
    juce::Array<ParameterValueObject*> uniqueValueObjects() const;
    // Under the render lock. Depth column moves for every value object of the owner.
    void moveDepthColumn (int fromIndex, int toIndex);
    void removeDepthColumn (int index);
    // Under the render lock: moves entry from to position to with its depth column.
    void moveEntry (int fromIndex, int toIndex);
    bool anyDepthAt (int index) const;
    // Audio thread, under the render lock: a bit for every modulator taking part whose values a
    // parameter with per-sample modulation may read (its depth there may be other than zero); the
    // others need to render only their last value.
    std::uint64_t depthsReadPerSample() noexcept;
    void setModulatorTypeLocked (int index, int type, AutoMod::Ptr& replacement);
    void notifyChanged();

    ObjectWithParamArray& owner;
    juce::CriticalSection editLock;
    // A spin lock: the audio thread only tries it, every block, and a writer holds it for moments.
    juce::SpinLock renderLock;
    juce::Array<Entry> entries;
    int preparedBlockSize = AutoMod::ModState::reservedSamples;
    // Modulators of a kind that renders, counted after every change of the list.
    std::atomic<int> renderingModulators{ 0 };
    // Audio thread: whether the last visit of the parameters applied nothing (no source, every block
    // offset +0) while nothing changed, and the change count it started from. As long as the count
    // stays there, a block without sources would derive every value as it already stands.
    bool lastVisitWasIdle = false;
    // Audio thread: whether the last visit left a parameter with an offset other than +0.
    bool lastVisitLeftOffsets = false;
    std::uint64_t idleVisitChangeCount = 0;
    // Audio thread: the last answer of depthsReadPerSample and what it was worked out for, kept
    // while the modulators taking part, the parameter count and the routing count stay.
    std::uint64_t perSampleWanted = 0, perSampleFound = 0;
    std::uint64_t perSampleRoutingCount = 0;
    // The session part whose edit a change of the list is, learnt when a mark's comparison writes
    // the list (see SessionEdits).
    mutable std::atomic<SessionEdits::Part> sessionPart{ SessionEdits::unknownPart };
    int perSampleNumParams = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorList)
};
