#pragma once

#include "base/MessageThreadHandOff.h"
#include "base/SnapshotPublisher.h"
#include "dsp/LinearRamp.h"
#include "parameters/SessionEdits.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The shared value behind every parameter. Several parameters (in one processor, in an embedded
// processor, in a hosted plug-in's wrapper, in a modulator) may hold one value object so that they
// move together.
//
// Threads: the audio thread reads and ramps the value, adds modulation and sets values from MIDI;
// the message thread, the host and the preset loader set values and configure ranges. Everything
// the audio thread touches is an atomic, a fixed-size array, an immutable published copy of the
// ranges, or the timed values' ring of atomic slots: it never waits for a writer. Listeners are
// called synchronously on the message thread; a change made on any other thread reaches them
// through a hand-off to the message thread, so the audio thread never calls into listeners, posts
// or allocates here.
class ParameterValueObject : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    // The per-sample modulation buffers hold one block of at most this many samples.
    static constexpr int maxModulationSamples = 2048;
    // Depths kept per value object, one per modulator index.
    static constexpr int maxModScalars = 64;
    // Timed value events waiting for the audio thread at once.
    static constexpr int maxTimedValues = 32;

    enum RangeModeIndex
    {
        unquantisedModeIndex = 0,
        beatModeIndex = 1,
        pitchModeIndex = 2
    };

    struct ParameterRangeMode
    {
        bool available = false;
        juce::NormalisableRange<float> fullRange;
        juce::NormalisableRange<float> currentRange;
        int baseKey = 0;
        bool baseKeySelectable = false;
        juce::String units;
        // The default in the form it was given: a plain value when defaultIsPlain, else a
        // normalised one. A plain default is converted through the full range when read, so it
        // keeps its meaning under any skew and across later range changes.
        float defaultValue = 0.0f;
        bool defaultIsPlain = false;
        // The full range was built here from bounds and a step alone (the defaults, or setModeRange
        // with a PlainRange): it has no conversion or snap functions of its own, and neither has the
        // current range, always a copy of it with bounds of its own. A juce::NormalisableRange handed
        // over whole may have them, and is taken to.
        bool builtFromBounds = false;
        // Worked out whenever the modes change, for a host's write: the full range converts and
        // snaps by its own arithmetic alone (built from bounds, no step, no symmetric skew, its start
        // below its end), and the current range has the very bounds of the full one.
        bool settlesByArithmetic = false;
        bool currentIsFull = false;
    };

    // A range given by its bounds and step alone, as most parameters have: the value object builds
    // the juce::NormalisableRange itself, and so knows that it has no functions of its own.
    struct PlainRange
    {
        float start = 0.0f, end = 1.0f, interval = 0.0f;
    };

    struct TimedValue
    {
        float value = 0.0f;
        double time = 0.0; // sample position within the current audio block
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject*) = 0;
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    // ---- Value (any thread) ------------------------------------------------------------------
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }
    // Stores the plain value (no range or quantisation applied). Magnitudes up to 1e-8 become 0;
    // non-finite values are refused. Listeners hear of it when notify is set: at once on the
    // message thread, asynchronously from any other thread.
    void setValue (float newValue, bool notify)
    {
        // The modulation pass sets every value every block, nearly always to what it already is.
        if (newValue != getValue())
            storeValue (newValue, notify, juce::Time::getMillisecondCounter());
    }
    // setValue for a caller that read the clock already (juce::Time::getMillisecondCounter()):
    // changeTimeMs is kept as the time of the change.
    void setValue (float newValue, bool notify, std::uint32_t changeTimeMs)
    {
        if (newValue != getValue())
            storeValue (newValue, notify, changeTimeMs);
    }
    float getNormalisedValue() const noexcept { return normalisedValue.load (std::memory_order_relaxed); }
    void setNormalisedValueField (float v) noexcept
    {
        normalisedValue.store (v, std::memory_order_relaxed);
        noteDerivationChange();
    }
    // (value - start) / (end - start) of the active current range; 0 for an empty range.
    float getProportion() const;
    std::uint32_t getLastChangeTime() const noexcept { return lastChangeTime.load (std::memory_order_relaxed); }

    // Any thread: a count that moves after every change, in any value object, of what the
    // modulation pass derives a plain value from (the value itself, the normalised value, a block
    // offset, the ranges and modes, the value object a parameter holds). A pass that applied no
    // modulation can tell from it that every value it derived still stands.
    static std::uint64_t getDerivationChangeCount() noexcept
    {
        return derivationChanges.load (std::memory_order_acquire);
    }
    // Any thread, after such a change is stored (the count is raised after it, so whoever sees the
    // new count sees the change).
    static void noteDerivationChange() noexcept { derivationChanges.fetch_add (1, std::memory_order_release); }

    // Any thread: a count that moves after any change of what says which modulators a parameter
    // may read: a depth that becomes possible where there was none (its bit of getModScalarMask
    // set), a parameter taking another value object, a processor gaining a parameter or starting to
    // modulate its parameters per sample. Raised after the change, as the count above.
    static std::uint64_t getRoutingChangeCount() noexcept { return routingChanges.load (std::memory_order_acquire); }
    static void noteRoutingChange() noexcept { routingChanges.fetch_add (1, std::memory_order_release); }

    // Message thread: calls every listener now.
    void notifyListeners();
    // Message thread.
    void addListener (Listener*);
    void removeListener (Listener*);

    // ---- Ranges and modes (configuration: message or loader thread unless noted) -------------
    int getActiveMode() const noexcept { return activeMode.load (std::memory_order_relaxed); }
    // Copies of the active mode's ranges.
    juce::NormalisableRange<float> getFullRange() const;
    juce::NormalisableRange<float> getCurrentRange() const;
    // The active full range itself, for JUCE's parameter interface (message thread only).
    const juce::NormalisableRange<float>& getFullRangeReference() const noexcept;
    ParameterRangeMode getMode (int modeIndex) const;

    void setRange (float start, float end);
    // Sets the active current range's bounds only; the caller checks them.
    void setCurrentRange (float start, float end);
    void resetCurrentRange();
    void setSkew (float skew);
    // Symmetric skew off; skew so that centre sits at the middle of the active full range. A centre
    // outside the range (or an empty range) leaves the skew unchanged and returns false.
    bool setSkewForCentre (float centre);
    void setModeRange (int mode, juce::NormalisableRange<float> range, int baseKey, bool baseKeySelectable);
    void setModeRange (int mode, PlainRange range, int baseKey, bool baseKeySelectable);
    void setModeCurrentRange (int mode, float start, float end);
    void resetModeCurrentRange (int mode);

    // Any thread (the audio thread when MIDI moves a parameter): conversions on the active ranges.
    float convertFrom0to1 (float proportion) const;
    float convertTo0to1 (float plainValue) const;
    // Audio thread: the same conversions, remembered for the last value asked, for callers that ask
    // every block with what is mostly the same value. Exactly what the plain forms return.
    float convertFrom0to1Remembered (float proportion) noexcept
    {
        // The remembered answer is checked here, inline: it is what every parameter of a block asks.
        const auto generation = modesGeneration.load (std::memory_order_acquire);
        const int mode = getActiveMode();
        if (fromProportionMemo.holds (generation, mode, proportion))
            return fromProportionMemo.out;
        return convertFrom0to1AndRemember (generation, mode, proportion);
    }
    float convertTo0to1Remembered (float plainValue) noexcept
    {
        const auto generation = modesGeneration.load (std::memory_order_acquire);
        const int mode = getActiveMode();
        if (toProportionMemo.holds (generation, mode, plainValue))
            return toProportionMemo.out;
        return convertTo0to1AndRemember (generation, mode, plainValue);
    }
    float snapToFullRange (float plainValue) const;
    // Any thread: what a proportion (0..1) set as the normalised value settles on. normalised is the
    // proportion converted through the active full range, quantised and converted back; plain is
    // that normalised value plus the block's modulation offset, converted, snapped into the current
    // range, quantised and snapped into the full range. The values those calls give one after
    // another, from one reading of the ranges.
    struct Settled
    {
        float normalised = 0.0f;
        float plain = 0.0f;
    };
    Settled settle (float proportion) const;
    // Any thread: the value object's part of a parameter's write of a proportion (0..1). Settles it
    // as settle does and stores the normalised value; then, when the plain value it settled on
    // (truncated to a whole number when integer valued) is finite and differs from the value, stores
    // it as setValue (newValue, notify, changeTimeMs) does and, with timed events enabled, queues it
    // for samplePosition. One reading of the ranges serves it all.
    struct Written
    {
        float normalisedBefore = 0.0f; // the normalised value the write replaced
        float normalised = 0.0f;
        bool valueMoved = false;
    };
    Written writeProportion (float proportion, bool notify, std::uint32_t changeTimeMs, double samplePosition);
    // Any thread: whether the active full range runs from 0 to 1 exactly.
    bool isFullRangeZeroToOne() const;
    float snapToCurrentRange (float plainValue) const;
    float getFullRangeSkew() const;

    // Beat quantiser type; 6 and 9 only make the value integer. Unknown types are ignored.
    void setQuantiseType (int type);
    int getQuantiseType() const noexcept { return quantiseType.load (std::memory_order_relaxed); }
    // 1 continuous, 2..4095 a 12-bit scale mask; anything else is ignored.
    void setUnitsMode (int mode);
    int getUnitsMode() const noexcept { return unitsMode.load (std::memory_order_relaxed); }
    void setBaseKey (int key);
    int getBaseKey() const;
    // Any thread.
    float quantise (float x) const;

    bool isIntegerValued() const noexcept { return integerValued.load (std::memory_order_relaxed); }
    void setIntegerValued (bool shouldBe) noexcept { integerValued.store (shouldBe, std::memory_order_relaxed); }

    static bool isValidQuantiseType (int type) noexcept;
    static bool isValidUnitsMode (int mode) noexcept { return mode >= 1 && mode <= 4095; }
    // The beat quantiser alone (type 0 returns x).
    static float quantiseBeat (int type, float x);
    // The scale-mask quantiser alone (mask below 2 returns x).
    static float quantisePitch (int mask, int baseKey, float x);

    // ---- Defaults, units, look (message thread) ----------------------------------------------
    // Stores the default of the mode that the quantise type and units mode select, as given.
    void setDefaultValue (float v, bool isNormalised);
    // The default as the host sees it: normalised through that mode's full range (skew included).
    float getDefaultValue() const;
    void setUnits (const juce::String& newUnits);
    juce::String getUnits() const;
    void setColour (juce::Colour c, bool strokeAsIs);
    juce::Colour getColour() const { return colour.withAlpha (1.0f); }
    void setIcon (const juce::Path& p) { icon = p; }
    void setIconOn (const juce::Path& p) { iconOn = p; }

    juce::Path icon, iconOn;
    juce::FillType iconFill{ juce::Colours::transparentBlack };
    juce::FillType iconStroke{ juce::Colours::white };
    juce::FillType iconOnFill{ juce::Colours::transparentBlack };
    juce::FillType iconOnStroke{ juce::Colours::white };
    juce::Colour colour{ juce::Colours::transparentWhite };

    // ---- Modulation (audio thread, no allocation) --------------------------------------------
    // Depth of modulator k; the list grows with zeros to k + 1 entries. Indices beyond the fixed
    // capacity read 0 and are not stored.
    float getModScalar (int k);
    void setModScalar (int k, float depth);
    int getNumModScalars() const noexcept { return numModScalars.load (std::memory_order_relaxed); }
    void clearModScalars() noexcept;
    // Audio thread, for the modulation pass: bit k is set wherever depth k may be other than zero
    // (a depth once set keeps its bit until clearModScalars), so that a parameter no modulator
    // reaches costs one test instead of a visit to every depth.
    std::uint64_t getModScalarMask() const noexcept { return modScalarMask.load (std::memory_order_acquire); }
    // Depth k (0 <= k < maxModScalars) without growing the list.
    float readModScalar (int k) const noexcept { return modScalars[(size_t) k].load (std::memory_order_relaxed); }
    // Grows the list with zeros to at least count entries (at most the fixed capacity), as getModScalar does.
    void growModScalars (int count) noexcept
    {
        if (getNumModScalars() < count)
            growModScalarsTo (juce::jmin (count, maxModScalars));
    }
    float getModScalarSum() const noexcept;

    // Both run for every parameter of a session in every block; most are never modulated, and for
    // those (both arrays known to be zero) all that is left is the offsets, done inline.
    void resetBlockModulation (int numSamples) noexcept
    {
        blockModulationOffset.store (0.0f, std::memory_order_relaxed);
        if (blockModulationExtent != 0)
            clearBlockModulation (numSamples);
    }
    void keepLastBlockModulation (int numSamples) noexcept
    {
        lastBlockModulationOffset.store (getBlockModulationOffset(), std::memory_order_relaxed);
        if (blockModulationExtent != 0 || lastBlockModulationExtent != 0)
            keepBlockModulationArrays (numSamples);
    }
    // Audio thread: whether reset and keep would leave the object as it is: both offsets +0 and both
    // arrays known to be zero.
    bool holdsNoBlockModulation() const noexcept
    {
        return blockModulationExtent == 0 && lastBlockModulationExtent == 0 &&
               isPositiveZero (blockModulationOffset.load (std::memory_order_relaxed)) &&
               isPositiveZero (lastBlockModulationOffset.load (std::memory_order_relaxed));
    }
    // Any thread: a count that moves after the block modulation arrays of any value object are
    // handed out for writing. With getDerivationChangeCount (which moves with every offset added),
    // it tells a frame that objects it found holding no block modulation still hold none.
    static std::uint64_t getModulationArrayWriteCount() noexcept
    {
        return modulationArrayWrites.load (std::memory_order_acquire);
    }
    float getBlockModulationOffset() const noexcept { return blockModulationOffset.load (std::memory_order_relaxed); }
    void addBlockModulationOffset (float x) noexcept;
    float getLastBlockModulationOffset() const noexcept
    {
        return lastBlockModulationOffset.load (std::memory_order_relaxed);
    }
    // Audio thread. The block's per-sample modulation, for any change (the whole array counts as
    // written).
    float* getBlockModulation() noexcept
    {
        blockModulationExtent = maxModulationSamples;
        noteModulationArrayWrite();
        return modulation->current.data();
    }
    const float* getBlockModulation() const noexcept { return modulation->current.data(); }
    // Audio thread: the block's per-sample modulation, for adding into its first numSamples values.
    float* getBlockModulationForAdding (int numSamples) noexcept
    {
        blockModulationExtent = juce::jmax (blockModulationExtent, juce::jlimit (0, maxModulationSamples, numSamples));
        noteModulationArrayWrite();
        return modulation->current.data();
    }
    const float* getLastBlockModulation() const noexcept { return modulation->last.data(); }
    // Audio thread: whether the modulation pass numbered pass (never 0) meets the value object for
    // the first time; linked parameters share one value object, which a pass handles once.
    bool claimForModulationPass (std::uint32_t pass) noexcept
    {
        // One audio thread runs a pass: a plain load and store, not a locked exchange.
        if (modulationPass.load (std::memory_order_relaxed) == pass)
            return false;
        modulationPass.store (pass, std::memory_order_relaxed);
        return true;
    }

    // ---- Timed values ------------------------------------------------------------------------
    bool areTimedEventsEnabled() const noexcept { return timedEventsEnabled.load (std::memory_order_relaxed); }
    void setTimedEventsEnabled (bool shouldBe) noexcept
    {
        timedEventsEnabled.store (shouldBe, std::memory_order_relaxed);
    }
    // Any thread. Queues a plain value for the given sample position of the current block. A later
    // call for the same position replaces the earlier value (the last value wins).
    void addTimedValue (float newValue, double sampleTime);
    // Message thread: room for blocks of this many samples in getBlockValues.
    void setMaximumBlockSize (int maximumBlockSize);
    // Audio thread: one block of sample-accurate values ramped over 0.5 ms; returns numSamples
    // values. Events not consumed in this block move to the start of the next one.
    const float* getBlockValues (int numSamples, int sampleRate);
    // Audio thread, for owners that take timed values as discrete events instead of ramps (the
    // sample player's buttons): moves up to maxCount queued values, oldest time first, into the
    // destination and returns how many; the rest are dropped. Never allocates.
    int takeTimedValues (TimedValue* destination, int maxCount) noexcept
    {
        // Most blocks bring no values: leave before anything is set up.
        if (!hasTimedValues())
            return 0;
        return takeQueuedTimedValues (destination, maxCount);
    }
    // Audio thread: whether takeTimedValues would find values, without taking them.
    bool hasTimedValues() const noexcept
    {
        return timedStorage->numWritten.load (std::memory_order_acquire) != numTimedValuesTaken;
    }

    // ---- Flags -------------------------------------------------------------------------------
    // The juce::Values live on the message thread; the atomics mirror them for any thread.
    juce::Value gestureActive{ juce::var (false) };
    juce::Value enabled{ juce::var (true) };
    bool isGestureActive() const noexcept { return gestureActiveFlag.load(); }
    bool isEnabled() const noexcept { return enabledFlag.load(); }
    // Any thread; the juce::Value follows on the message thread.
    void setGestureActive (bool isActive);
    void setEnabled (bool isEnabled);
    void startGesture() { setGestureActive (true); }
    // Any thread: a step sequencer is recording this value; its slider shows a recording highlight.
    std::atomic<bool> recording{ false };

    // ---- Unsaved marks (see SessionEdits) ------------------------------------------------------
    // Any thread, wait-free: a change of the value, its depths or its mappings that a save writes:
    // an edit of the session part the value was last written for.
    void noteSessionEdit() noexcept { SessionEdits::note (sessionPart.load (std::memory_order_acquire)); }
    // Any non-audio thread: a mark's comparison writes the value; it learns its part from it.
    void attributeSessionEdits() noexcept { SessionEdits::attribute (sessionPart); }

private:
    std::atomic<SessionEdits::Part> sessionPart{ SessionEdits::unknownPart };

    // The out-of-line parts of the inline calls above.
    void clearBlockModulation (int numSamples) noexcept;
    void keepBlockModulationArrays (int numSamples) noexcept;
    float convertFrom0to1AndRemember (std::uint32_t generation, int mode, float proportion) noexcept;
    float convertTo0to1AndRemember (std::uint32_t generation, int mode, float plainValue) noexcept;
    int takeQueuedTimedValues (TimedValue* destination, int maxCount) noexcept;
    void growModScalarsTo (int count) noexcept;

    // Message thread: brings the flags' juce::Values up to date and tells the listeners.
    void deliverChanges();
    void storeValue (float newValue, bool notify, std::uint32_t changeTimeMs);
    // storeValue's part after its guard, for a finite value.
    void storeFiniteValue (float newValue, bool notify, std::uint32_t changeTimeMs);
    // settle's work on ranges m the caller holds, read after generation.
    Settled settleIn (const std::array<ParameterRangeMode, 3>& m, std::uint32_t generation, int modeIndex,
                      float proportion) const;
    // quantise with the base key of the given ranges.
    float quantiseIn (const std::array<ParameterRangeMode, 3>& ranges, float x) const;
    void clampValueIntoActiveRange();
    const ParameterRangeMode& activeModeRecord() const noexcept { return modes[(size_t) getActiveMode()]; }
    int defaultModeIndex() const noexcept;

    static inline std::atomic<std::uint64_t> derivationChanges{ 0 };
    static inline std::atomic<std::uint64_t> routingChanges{ 0 };
    static inline std::atomic<std::uint64_t> modulationArrayWrites{ 0 };

    // Raised when the arrays are handed out, before the caller writes: the frame reads the count
    // after the block's writes.
    static void noteModulationArrayWrite() noexcept { modulationArrayWrites.fetch_add (1, std::memory_order_release); }
    static bool isPositiveZero (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits == 0;
    }

    // Every block reads or writes the members from here to the timed values' counts for every
    // parameter of a session, hundreds of value objects: they sit together at the front, so that a
    // block touches one stretch of each object instead of pages at both ends of its arrays.
    std::atomic<float> value{ 0.0f };
    std::atomic<float> normalisedValue{ 0.0f };
    std::atomic<int> quantiseType{ 0 };
    std::atomic<int> unitsMode{ 1 };
    std::atomic<int> activeMode{ unquantisedModeIndex };
    std::atomic<bool> integerValued{ false };
    std::atomic<bool> timedEventsEnabled{ false };
    std::atomic<bool> gestureActiveFlag{ false };
    std::atomic<bool> enabledFlag{ true };
    std::atomic<std::uint32_t> lastChangeTime{ 0 };

    std::atomic<float> blockModulationOffset{ 0.0f };
    std::atomic<float> lastBlockModulationOffset{ 0.0f };
    // Audio thread: how many leading values of each modulation array may be other than zero (all
    // later ones are zero). Most parameters are never modulated, and their arrays then cost no
    // clearing and no copying in every block.
    int blockModulationExtent = 0, lastBlockModulationExtent = 0;
    // The two per-sample modulation arrays, 16 KB, live apart from the object: most value objects
    // never use them, and a session's value objects then pack several to a page instead of taking
    // five pages each, so a block touches far fewer pages.
    struct ModulationArrays
    {
        std::array<float, maxModulationSamples> current{}, last{};
    };
    const std::unique_ptr<ModulationArrays> modulation{ std::make_unique<ModulationArrays>() };
    std::atomic<std::uint32_t> modulationPass{ 0 };
    std::atomic<int> numModScalars{ 0 };
    std::array<std::atomic<float>, maxModScalars> modScalars{};
    // A bit is set after its depth is stored and cleared (all at once) before the depths are
    // zeroed, so that whatever the interleaving of writers, a depth other than zero has its bit.
    std::atomic<std::uint64_t> modScalarMask{ 0 };
    static_assert (maxModScalars <= 64, "one bit per depth");

    // Raised after every publish of the modes, so that a remembered conversion made from older
    // ranges is not used again (one made while a publish lands carries the older number and is
    // made again).
    std::atomic<std::uint32_t> modesGeneration{ 0 };

    // One remembered conversion (audio thread only).
    struct Remembered
    {
        std::uint32_t generation = 0;
        int mode = -1;
        float in = 0.0f, out = 0.0f;

        bool holds (std::uint32_t g, int m, float x) const noexcept
        {
            // The same bits, not just an equal value: -0 and 0 may convert differently.
            return generation == g && mode == m && std::memcmp (&in, &x, sizeof (float)) == 0;
        }
    };
    Remembered fromProportionMemo, toProportionMemo;

    // The conversion from a proportion that the last settle made, offered to the audio thread's
    // fromProportionMemo: a host's write settles its value just before the block, and the block's
    // modulation pass then asks for the same conversion. Any writer thread may fill it, so it is a
    // sequence lock that writers only try (one that finds another filling it leaves it) and the
    // reader takes only when the sequence held still around its copy.
    struct SharedRemembered
    {
        std::atomic<std::uint32_t> sequence{ 0 }; // odd while a writer fills the fields
        std::atomic<std::uint32_t> generation{ 0 };
        std::atomic<int> mode{ -1 };
        std::atomic<float> in{ 0.0f }, out{ 0.0f };
    };
    mutable SharedRemembered settledConversion;
    // Any thread: offers a conversion made from the ranges of generation (read before them).
    void offerSettledConversion (std::uint32_t generation, int mode, float proportion, float out) const noexcept;
    // Audio thread: the offered conversion of proportion, when it was made from these ranges.
    bool takeSettledConversion (std::uint32_t generation, int mode, float proportion, float& out) const noexcept;

    // Timed values: writers on any thread append to a ring of the newest events and then publish
    // how many they have written; the audio thread reads only the events written since its last
    // block, straight from their slots, without waiting (values whose write is still in progress
    // come with the next block), and merges them into its own list. Writers take turns (a second
    // one yields until the first has published), so events are numbered in the order they were
    // written. Writers overwrite the oldest events when more are written between two blocks than
    // the audio thread takes; the newest value always survives.
    //
    // Why the audio thread gets whole events: event k sits in slot k % timedSlots, which the
    // writer of event k + timedSlots overwrites. That writer starts only once the count of
    // written events reached k + timedSlots, and stores every word with release order; so a reader
    // that loads (acquire) any word of it sees that count, or a later one, when it loads the count
    // again after its copy. Every event more than timedSlots - 1 behind that count may be torn and
    // is dropped; the others are whole. There are twice as many slots as events kept, so without a
    // writer at work none of the kept ones is ever dropped.
    static constexpr int timedRingSize = maxTimedValues * 2; // the newest events kept for a reader
    static constexpr int timedSlots = timedRingSize * 2;
    static_assert ((timedSlots & (timedSlots - 1)) == 0, "a slot is found with a mask");
    struct TimedSlot
    {
        std::atomic<double> time{ 0.0 };
        std::atomic<float> value{ 0.0f };
    };
    // Audio thread: copies the events written since the last call, oldest first, into destination
    // (room for timedRingSize) and returns how many. Wait-free.
    int takeNewTimedValues (TimedValue* destination) noexcept;
    // Audio thread: merges the events written since the last block into audioEvents.
    void adoptNewTimedValues() noexcept;

    // Stored by the audio thread only; writers read it to know which events are still unread.
    std::atomic<std::uint64_t> numTimedValuesTakenShared{ 0 };
    std::uint64_t numTimedValuesTaken = 0; // audio thread only: its own copy of the above
    // The timed values' storage (3 KB) lives apart from the object, as the modulation arrays do:
    // only parameters with sample-accurate events use it.
    struct TimedStorage
    {
        // Published after an event's slot is written (release): the events before it are whole.
        std::atomic<std::uint64_t> numWritten{ 0 };
        // 1 while a writer appends: writers take turns.
        std::atomic<std::uint32_t> writerTurn{ 0 };
        std::array<TimedSlot, timedSlots> slots{};
        std::array<TimedValue, maxTimedValues * 2> audioEvents{};
    };
    const std::unique_ptr<TimedStorage> timedStorage{ std::make_unique<TimedStorage>() };

    juce::String units;

    using RangeModes = std::array<ParameterRangeMode, 3>;
    // Writers (the message thread, the preset loader) change modes one at a time under
    // rangeWriteLock and publish a whole copy; every reader, the audio thread's conversions among
    // them, reads the published copy without waiting. modes itself is read only by writers and by
    // getFullRangeReference.
    template <typename Change>
    void changeModes (Change&& change);
    void replaceModeRange (int mode, juce::NormalisableRange<float> range, int baseKey, bool baseKeySelectable,
                           bool builtFromBounds);
    template <typename Read>
    auto readModes (Read&& read) const
    {
        const SnapshotPublisher<RangeModes>::ReadScope scope (publishedModes);
        return read (*scope.get());
    }

    juce::CriticalSection rangeWriteLock;
    // Apart from the object too (writers only; readers take the published copy).
    const std::unique_ptr<RangeModes> ownModes{ std::make_unique<RangeModes>() };
    RangeModes& modes = *ownModes;
    SnapshotPublisher<RangeModes> publishedModes;

    std::array<TimedValue, maxTimedValues* 2>& audioEvents = timedStorage->audioEvents;
    int numAudioEvents = 0;
    LinearRamp ramp;
    double rampSampleRate = 0.0;
    std::vector<float> blockValues;

    juce::ListenerList<Listener> listeners;
    // Changes made where listeners may not be called (see the class comment).
    MessageThreadHandOff changesForListeners{ [this] { deliverChanges(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE (ParameterValueObject)
};
