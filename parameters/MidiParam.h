#pragma once

#include "parameters/MidiLearner.h"
#include "parameters/ParameterValueObject.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// The one parameter class of the system: a host parameter, a MIDI-learnable control and a view
// onto a shared ParameterValueObject that holds the value. Several parameters may share one value
// object (linking); a linked parameter that is not registered with a live processor forwards its
// MIDI-learn operations to the registered parameter sharing its value object.
//
// Threads: setNormalisedValue runs on the message thread (widgets, host edits), on the preset
// loader and on the audio thread (MIDI learn, host automation). Only the message thread and the
// loader write value trees; the audio thread sets atomics and leaves the tree to the message thread.
// What a change inside a block must tell others (the host's value and gestures, change messages) is
// left in flags that the message thread picks up and acts on (see MessageThreadHandOff): the audio
// thread takes no lock and posts nothing for it.
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    // Message thread. The host parameter ID is the name as given (version hint 1).
    MidiParam (const juce::String& name, juce::NormalisableRange<float> range);
    // Message thread. The same for a range of bounds and a step alone, which a host's writes then
    // settle on by the range's own arithmetic.
    MidiParam (const juce::String& name, ParameterValueObject::PlainRange range);
    // Message thread. Shares other's value object; the state ID is name's, else other's.
    MidiParam (const juce::String& name, MidiParam& other);
    ~MidiParam() override;

    // Whether host gestures are sent synchronously; switched off for hosts that want them from
    // the message thread only. Written once by the top-level processor's prepareToPlay.
    static std::atomic<bool> hostGesturesEnabled;

    // Marks the calling thread, for the scope's life, as one whose value writes leave telling the
    // host and the parameters' listeners to its owner: a session's load pass tells them itself, from
    // the message thread, once it has ended. Views still get their change messages. Nests.
    class ScopedListenersToldLater
    {
    public:
        ScopedListenersToldLater() noexcept;
        ~ScopedListenersToldLater();
        ScopedListenersToldLater (const ScopedListenersToldLater&) = delete;
        ScopedListenersToldLater& operator= (const ScopedListenersToldLater&) = delete;
    };

    // ---- Naming (message thread) -------------------------------------------------------------
    // Keeps letters, digits and "_"; a non-empty result becomes the state ID.
    void setStateID (const juce::String& name);
    using MidiLearner::getName;
    using MidiLearner::setName;

    // ---- Reads (any thread; 0, "" or false without a value object) ---------------------------
    // Inline: processors read their parameters this way many times in every block.
    float getCurrentValue() const noexcept { return valueObject != nullptr ? valueObject->getValue() : 0.0f; }
    float getNormalisedValue() const;
    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }
    juce::NormalisableRange<float> getFullRange() const;
    juce::NormalisableRange<float> getCurrentRange() const;
    juce::String getUnits() const;
    float skewProportion (float p) const;
    float getModulationOffset() const noexcept;
    float getLastModulationOffset() const noexcept;
    bool hasModulation() const noexcept;
    bool isEnabled() const noexcept;
    bool isGestureActive() const noexcept { return valueObject != nullptr && valueObject->isGestureActive(); }
    int getTriggerMode() const noexcept { return triggerMode.load(); }
    float getLastRequestedValue() const noexcept { return lastRequestedValue.load(); }

    // ---- Writes ------------------------------------------------------------------------------
    // Any thread: the central setter; v is what the host sees (before inversion), samplePosition
    // the position within the current audio block (0 off the audio thread).
    void setNormalisedValue (float v, bool notify, double samplePosition);
    void setPlainValue (float x);
    void setEnabled (bool shouldBeEnabled);
    // Audio thread, once per block.
    void addModulationOffset (float x) noexcept;
    // Message thread (widgets around a drag).
    void beginGesture();
    void endGesture();
    // Audio thread (MIDI learn): trigger modes, gesture, then the value.
    void setValueFromMidi (float value, double samplePosition) override;
    int getMidiValue() override;

    // ---- Ranges, modes, look (message thread) -------------------------------------------------
    void setRange (float start, float end);
    void setCurrentRange (float start, float end);
    void setSkew (float s);
    void setSkewForCentre (float centre);
    void setDefaultValue (float v, bool isNormalised);
    void setUnits (const juce::String& units);
    void setQuantiseType (int type);
    void setUnitsMode (int mode);
    void setBaseKey (int key);
    void setModeRange (int mode, juce::NormalisableRange<float> range, int baseKey, bool baseKeySelectable);
    // 0 toggle, 1 momentary; range 0..1, integer valued.
    void setTriggerMode (int mode);
    void setValueNames (const juce::StringArray& names, bool show);

    // ---- Linking (message thread) ------------------------------------------------------------
    void setValueObject (ParameterValueObject* vo);
    void linkTo (MidiParam* other, bool takeName);
    void findLinkedMaster();
    MidiParam* getLinkedMaster() const { return linkedMaster.get(); }

    // ---- Mirrors --------------------------------------------------------------------------------
    // A parameter made from another (the constructor taking one) or linked to one (linkTo) mirrors
    // it: it shares its value object, and a move through it reaches the other's owner too, as if
    // made through the other. An effect that embeds a processor offers that processor's controls
    // this way, and the embedded processor reacts to a move (an equaliser designs its filters again
    // for a new Q) only when it hears of it. A mirror of a mirror reaches every owner along the way.
    //
    // Whenever the mirror's own listeners are told of a move, on that thread (a host's automation
    // tells them on the audio thread), the owner's listener is called at once, lock-free. Every
    // value written through the mirror also runs the mirrored parameter's onValueChange, and a
    // write that tells no one (a host's) leaves the mirrored parameter's change message to the
    // message thread, for owners that follow their parameters through change messages.
    //
    // Lifetime: either side may go first. A mirrored parameter that goes clears the pointers of its
    // mirrors and waits for moves being passed on meanwhile (they take no longer than the owners'
    // listeners); an owner clears itself from its parameters (setOwner) before it goes.

    // Message thread (or the thread that registers or destroys the processor): the processor this
    // parameter is registered with, as the listener it registered (null: none).
    void setOwner (juce::AudioProcessorParameter::Listener* processor);
    // Any thread: the parameter this one mirrors, or null.
    MidiParam* getMirrored() const noexcept { return mirrored.load(); }

    // ---- State (message thread or the preset loader) -----------------------------------------
    void saveToTree (juce::ValueTree parent);
    void loadFromTree (juce::ValueTree parent);
    // A value saved after a load, with the parameter unchanged since, is the value loaded, bit for
    // bit: converting it to the parameter's normalised value and back (in a range that may have
    // changed meanwhile) would move it in its last digits, and a host would take the reopened
    // project for changed.
    void saveValueState (juce::ValueTree parent);
    void loadValueState (juce::ValueTree parent);
    // Any thread but the audio thread: the "value" saveValueState writes now; void without a value
    // object.
    juce::var getValueToSave() const;
    // Any thread but the audio thread: sets the "value" of this parameter's child of session to
    // getValueToSave() when the child holds a value and the parameter has moved away from it
    // (beyond the conversions' rounding). Children without a value are left alone. True when it
    // wrote.
    bool followValueIn (juce::ValueTree session) const;
    // Any thread but the audio thread, after loadValueState (session): the other way round. When
    // the parameter has moved away from the value its child of session holds, it takes that value
    // again as a host's own write (nobody is told). True when its value changed.
    bool returnToValueIn (const juce::ValueTree& session);
    // The state child name: the state ID, or "invalid" when it is empty.
    juce::Identifier getStateChildName() const;
    // Message thread: a copy of the value state last loaded, with "value" kept current.
    juce::ValueTree getParamState();

    // ---- MIDI-learn operations, forwarded to the linked master when there is one -------------
    bool hasMapping() override;
    bool isWaitingForKey() override;
    void setWaitingForKey (bool shouldWait) override;
    juce::KeyPress getMappedKey() override;
    void setMappedKey (const juce::KeyPress& key) override;
    std::vector<MapEntry> getMapEntries() override;
    void addMapEntry (const MapEntry& entry) override;
    void clearMidiMap() override;

    // ---- juce::RangedAudioParameter ----------------------------------------------------------
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    // What a host lists: the display name, whole, or the host parameter ID when hostSeesParameterID.
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    // The typed plain value ("1000" on a Hz parameter) as the normalised value hosts expect.
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return metaParameter; }
    juce::String getCurrentValueAsText() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    // ---- Fields ------------------------------------------------------------------------------
    bool metaParameter = false;
    // The host lists the parameter under its host parameter ID rather than its display name (set
    // before the parameter is registered). The program's own controls always show the display name
    // (getName()).
    bool hostSeesParameterID = false;
    juce::StringArray valueNames;
    bool showValueNames = false;
    // The value names are numbers ("1/4", "8") to be set as plain values, not labels of positions.
    bool valueNamesAreNumbers = false;
    // A switch drawn with a shifted hue while off, so that "off" is the state that stands out.
    bool offHighlight = false;
    // Display colour; the modulation pass tints it on the audio thread, widgets read it.
    juce::Colour getColour() const noexcept { return juce::Colour (colourARGB.load (std::memory_order_relaxed)); }
    void setColour (juce::Colour c) noexcept { colourARGB.store (c.getARGB(), std::memory_order_relaxed); }
    std::atomic<bool> perSampleModulation{ false };
    int persistence = 0;
    juce::String prefix;
    std::function<void()> onValueChange;

private:
    void valueObjectChanged (ParameterValueObject*) override;
    void valueChanged (juce::Value& v) override;
    void timerCallback() override;

    // What a change inside a block leaves for the message thread.
    enum AudioThreadChange : unsigned
    {
        hostGestureBegins = 1u,
        hostHearsValue = 2u,
        hostGestureEnds = 4u,
        changeMessage = 8u
    };
    // Any thread.
    void leaveForMessageThread (unsigned changes) noexcept;
    // Message thread: acts on what blocks left, in the order a host expects (gesture, value, end).
    void deliverAudioThreadChanges();

    // The normalised value as the host sees it (inverted when the parameter is), for getValue
    // and the setters, which ask it without a virtual call.
    float hostValueOf (const ParameterValueObject& vo) const noexcept { return hostValueOf (vo, isInverted()); }
    static float hostValueOf (const ParameterValueObject& vo, bool inverted) noexcept
    {
        const float n = vo.getNormalisedValue();
        return inverted ? 1.0f - n : n;
    }
    // The write behind setNormalisedValue and setValue, once they found v finite and other than
    // what the host sees; inverted is the one reading of isInverted() the write goes by.
    void writeValue (ParameterValueObject& vo, float v, bool inverted, bool notify, double samplePosition);
    void listenTo (ParameterValueObject* vo);
    void stopListening();
    void syncParamState();
    // Any thread: the mappings changed.
    void noteMappingEdit() noexcept;
    MidiLearner* forwardTarget();
    bool isRegistered() const { return getParameterIndex() >= 0; }
    void beginHostGesture();
    void endHostGesture();

    ParameterValueObject::Ptr valueObject;
    // The value state last loaded. A load pass replaces it on its own thread while the message
    // thread keeps its "value" current; the lock keeps one from freeing the tree under the other.
    // Never taken on the audio thread, which only sets paramStateDirty.
    juce::ValueTree paramState{ "paramState" };
    juce::CriticalSection paramStateLock;
    // The value the last load read and the range mode then (under paramStateLock); an invalid var
    // before any load.
    juce::var loadedValue;
    int modeAfterLoad = -1;
    std::atomic<bool> paramStateDirty{ false };
    std::atomic<juce::uint32> colourARGB{ juce::Colours::white.getARGB() };
    std::atomic<juce::uint32> lastChangeTime{ 0 };
    std::atomic<float> lastRequestedValue{ -1.0f };
    juce::WeakReference<MidiParam> linkedMaster;
    std::atomic<int> triggerMode{ 0 };
    // Message thread: a host gesture opened by the asynchronous path is still open.
    bool asyncHostGestureOpen = false;
    // Any thread: a host gesture opened through beginChangeGesture is still open.
    std::atomic<bool> hostGestureOpen{ false };
    // AudioThreadChange bits waiting for the message thread.
    std::atomic<unsigned> audioThreadChanges{ 0 };
    MessageThreadHandOff audioThreadChangesHandOff{ [this] { deliverAudioThreadChanges(); } };

    // Mirrors (see above). Told whenever this parameter's listeners are.
    struct MirrorForwarder : juce::AudioProcessorParameter::Listener
    {
        explicit MirrorForwarder (MidiParam& p)
            : param (p)
        {
        }
        void parameterValueChanged (int, float) override { param.passMoveToMirrored(); }
        void parameterGestureChanged (int, bool) override {}
        MidiParam& param;
    };
    // Message thread: mirror source from now on (null: none).
    void mirror (MidiParam* source);
    // Any thread, lock-free: calls what along the chain of mirrored parameters, each parameter in
    // turn, while none of them can go.
    template <typename Visit>
    void forEachMirrored (Visit&& visit) noexcept;
    // Any thread, lock-free: tells the owners along the chain of mirrored parameters of a move.
    void passMoveToMirrored() noexcept;
    // Any thread but the audio thread: waits until no move is being passed on anywhere.
    static void waitForMovesPassedOn() noexcept;

    std::atomic<MidiParam*> mirrored{ nullptr };
    std::atomic<juce::AudioProcessorParameter::Listener*> owner{ nullptr };
    // Message thread: the parameters that mirror this one.
    juce::Array<MidiParam*> mirrors;
    MirrorForwarder mirrorForwarder{ *this };
    bool isForwarderListening = false;
    // Moves being passed on, in all parameters of the process.
    static std::atomic<int> movesBeingPassedOn;

    static const juce::NormalisableRange<float> emptyRange;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
