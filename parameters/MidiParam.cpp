#include "parameters/MidiParam.h"

#include "base/ThreadChecks.h"
#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
// Plain thread_local int: constant-initialised, so reading it never allocates or locks.
thread_local int listenersToldLaterDepth = 0;

const juce::Identifier invertedID ("inverted");
const juce::Identifier unitsID ("units");
const juce::Identifier qIndexID ("QIndex");
const juce::Identifier pitchQIndexID ("pitch_QIndex");
const juce::Identifier valueID ("value");
const juce::Identifier automatorID ("Automator");
const juce::Identifier modScalarsID ("mod_scalars");

// Per mode: the keys of its current range in the value state.
const juce::Identifier rangeMinIDs[] = { "UnQ_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_min",
                                         "Pitch_Prop_CurrentRange_min" };
const juce::Identifier rangeMaxIDs[] = { "UnQ_Prop_CurrentRange_max", "Beat_Prop_CurrentRange_max",
                                         "Pitch_Prop_CurrentRange_max" };

// Depths read from a preset are kept within this magnitude (normalised units per unit of
// modulator output); anything larger only ever pins a parameter to an end of its range.
constexpr float maxStoredDepth = 16.0f;
constexpr juce::uint32 asyncGestureEndMs = 100;
constexpr int asyncGestureTimerMs = 10;
// The longest chain of mirrors a move is passed along. Effects nest a few deep (a slot's control, the
// effect's, its embedded processor's); two parameters a user linked to each other make a circle.
constexpr int maxMirrorChain = 8;

// A stored float, or the fallback when it is missing or not a finite number.
float readFinite (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    if (!tree.hasProperty (key))
        return fallback;
    const auto v = (float) (double) tree.getProperty (key);
    return std::isfinite (v) ? v : fallback;
}

// Whether two plain values differ by no more than float conversions through a normalised value can
// move one: a few parts in a million, far below any change a control or a host makes on purpose.
bool isWithinRounding (double value, double loaded)
{
    return std::abs (value - loaded) <= 1.0e-5 * juce::jmax (1.0, std::abs (loaded));
}

// Whether a parameter whose value to save is value has moved away from a stored value: beyond the
// conversions' rounding, or from one that reads as no finite number.
bool hasMovedFrom (const juce::var& value, const juce::var& stored)
{
    const auto number = (double) stored;
    return !std::isfinite (number) || !isWithinRounding ((double) value, number);
}

juce::AudioProcessorParameterWithIDAttributes hostAttributes()
{
    return juce::AudioProcessorParameterWithIDAttributes()
        .withLabel ({})
        .withCategory (juce::AudioProcessorParameter::genericParameter)
        .withMeta (false)
        .withAutomatable (true)
        .withInverted (false);
}
} // namespace

std::atomic<bool> MidiParam::hostGesturesEnabled{ true };
std::atomic<int> MidiParam::movesBeingPassedOn{ 0 };
const juce::NormalisableRange<float> MidiParam::emptyRange{ 0.0f, 1.0f };

// ---- Construction ------------------------------------------------------------------------------

MidiParam::MidiParam (const juce::String& name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID{ name, 1 }, name, hostAttributes())
    , valueObject (new ParameterValueObject())
{
    setStateID (name);
    valueObject->setModeRange (ParameterValueObject::unquantisedModeIndex, range, 0, true);
    listenTo (valueObject.get());
}

MidiParam::MidiParam (const juce::String& name, ParameterValueObject::PlainRange range)
    : juce::RangedAudioParameter (juce::ParameterID{ name, 1 }, name, hostAttributes())
    , valueObject (new ParameterValueObject())
{
    setStateID (name);
    valueObject->setModeRange (ParameterValueObject::unquantisedModeIndex, range, 0, true);
    listenTo (valueObject.get());
}

MidiParam::MidiParam (const juce::String& name, MidiParam& other)
    : juce::RangedAudioParameter (juce::ParameterID{ name, 1 }, name, hostAttributes())
{
    if (name.isNotEmpty())
        setStateID (name);
    else if (other.getStateID().toString().isNotEmpty() && other.getStateID() != juce::Identifier ("none"))
        setStateID (other.getStateID().toString());
    else
        setStateID ("invalid");

    persistence = other.persistence;
    prefix = other.prefix;
    MidiLearner::setName (other.MidiLearner::getName());
    setValueObject (other.getValueObject());
    mirror (&other);
    sendChangeMessage();
}

MidiParam::~MidiParam()
{
    // A mirror leaves its mirrored parameter's list; the mirrors of this one forget it, and a move
    // being passed on through it (or to its owner) ends before anything goes.
    mirror (nullptr);
    if (isForwarderListening)
        removeListener (&mirrorForwarder);
    const bool mayBePassedThrough = !mirrors.isEmpty() || owner.load() != nullptr;
    for (auto* m : mirrors)
        m->mirrored.store (nullptr);
    mirrors.clear();
    owner.store (nullptr);
    if (mayBePassedThrough)
        waitForMovesPassedOn();

    // Before anything the deliveries touch goes: both call this parameter's overrides.
    audioThreadChangesHandOff.cancel();
    stopLearnDelivery();
    stopTimer();
    stopListening();
    onValueChange = nullptr;
    linkedMaster = nullptr;
    valueObject = nullptr;
    masterReference.clear();
}

void MidiParam::setStateID (const juce::String& name)
{
    setStateIDFromName (name);
    if (getName().isEmpty())
        MidiLearner::setName (name);
}

void MidiParam::listenTo (ParameterValueObject* vo)
{
    if (vo == nullptr)
        return;
    vo->addListener (this);
    vo->gestureActive.addListener (this);
    vo->enabled.addListener (this);
}

void MidiParam::stopListening()
{
    if (valueObject == nullptr)
        return;
    valueObject->removeListener (this);
    valueObject->gestureActive.removeListener (this);
    valueObject->enabled.removeListener (this);
}

// ---- Reads -------------------------------------------------------------------------------------

float MidiParam::getNormalisedValue() const
{
    return valueObject != nullptr ? valueObject->convertTo0to1 (getCurrentValue()) : 0.0f;
}

juce::NormalisableRange<float> MidiParam::getFullRange() const
{
    return valueObject != nullptr ? valueObject->getFullRange() : emptyRange;
}

juce::NormalisableRange<float> MidiParam::getCurrentRange() const
{
    return valueObject != nullptr ? valueObject->getCurrentRange() : emptyRange;
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

float MidiParam::skewProportion (float p) const
{
    p = std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
    const float skew = valueObject != nullptr ? valueObject->getFullRangeSkew() : 1.0f;
    if (skew != 1.0f && p != 0.0f)
        p = std::pow (p, skew);
    return std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
}

float MidiParam::getModulationOffset() const noexcept
{
    return valueObject != nullptr ? valueObject->getBlockModulationOffset() : 0.0f;
}

float MidiParam::getLastModulationOffset() const noexcept
{
    return valueObject != nullptr ? valueObject->getLastBlockModulationOffset() : 0.0f;
}

bool MidiParam::hasModulation() const noexcept
{
    return valueObject != nullptr && valueObject->getModScalarSum() != 0.0f;
}

bool MidiParam::isEnabled() const noexcept
{
    return valueObject != nullptr && (valueObject->isEnabled() || valueObject->isGestureActive());
}

// ---- The central setter ------------------------------------------------------------------------

// Why a parameter cannot go while a move is passed through it: the count is raised before the
// chain's first pointer is read, and a parameter that goes clears the pointers to it before it
// reads the count (both sequentially consistent). So either the passing reads a cleared pointer,
// or the parameter that goes sees the count raised and waits until it is down again. An owner
// clears itself from its parameters the same way.
template <typename Visit>
void MidiParam::forEachMirrored (Visit&& visit) noexcept
{
    movesBeingPassedOn.fetch_add (1);
    auto* source = mirrored.load();
    for (int step = 0; source != nullptr && source != this && step < maxMirrorChain; ++step)
    {
        visit (*source);
        source = source->mirrored.load();
    }
    movesBeingPassedOn.fetch_sub (1);
}

inline void MidiParam::writeValue (ParameterValueObject& vo, float v, bool inverted, bool notify, double samplePosition)
{
    // One reading of the clock serves the parameter and its value object.
    const auto now = juce::Time::getMillisecondCounter();
    lastChangeTime.store (now);
    lastRequestedValue.store (v);

    const float p = juce::jlimit (0.0f, 1.0f, inverted ? 1.0f - v : v);
    const auto written = vo.writeProportion (p, notify, now, samplePosition);
    if (!written.valueMoved)
        return;

    // The tree is the message thread's, and only getParamState reads it: on every thread a flag is
    // set, and the tree catches up when it is read or the message thread next hears of the value.
    // So a write (a host's automation above all) never takes the tree's lock.
    if (!paramStateDirty.load (std::memory_order_relaxed))
        paramStateDirty.store (true);

    if (onValueChange)
        onValueChange();
    if (mirrored.load() != nullptr)
        forEachMirrored (
            [notify] (MidiParam& source)
            {
                if (source.onValueChange)
                    source.onValueChange();
                if (!notify)
                    source.leaveForMessageThread (changeMessage);
            });

    if (notify)
    {
        // A move of the user's or of MIDI (a host's own write does not notify) is an edit of the
        // session the value belongs to. A host parameter's processor hears of it as its host does
        // (parameterValueChanged) and follows it itself.
        if (!isRegistered())
            vo.noteSessionEdit();

        // The host sees an inverted parameter the other way up: compare what it saw with what it
        // will see.
        const auto seen = [inverted] (float n) { return inverted ? 1.0f - n : n; };
        const bool hostMustHear = seen (written.normalisedBefore) != seen (written.normalised);
        // Telling the host takes its listeners' locks and calls them, and a change message is
        // posted: any thread but the message thread (a block's MIDI learn, a session's loader)
        // leaves both to the message thread, where the listeners live.
        if (!ThreadChecks::mayDoMessageThreadWork())
        {
            leaveForMessageThread ((hostMustHear && listenersToldLaterDepth == 0 ? hostHearsValue : 0u) |
                                   changeMessage);
        }
        else
        {
            if (hostMustHear)
                setValueNotifyingHost (getValue());
            sendChangeMessage();
        }
    }
}

MidiParam::ScopedListenersToldLater::ScopedListenersToldLater() noexcept
{
    ++listenersToldLaterDepth;
}

MidiParam::ScopedListenersToldLater::~ScopedListenersToldLater()
{
    --listenersToldLaterDepth;
}

void MidiParam::setNormalisedValue (float v, bool notify, double samplePosition)
{
    auto* vo = valueObject.get();
    // One reading of the inversion serves the whole write.
    const bool inverted = isInverted();
    if (vo == nullptr || !std::isfinite (v) || v == hostValueOf (*vo, inverted))
        return;
    writeValue (*vo, v, inverted, notify, samplePosition);
}

void MidiParam::leaveForMessageThread (unsigned changes) noexcept
{
    audioThreadChanges.fetch_or (changes, std::memory_order_release);
    audioThreadChangesHandOff.request();
}

void MidiParam::deliverAudioThreadChanges()
{
    const auto changes = audioThreadChanges.exchange (0u, std::memory_order_acquire);
    if (paramStateDirty.load())
        syncParamState();
    if ((changes & hostGestureBegins) != 0u)
        beginHostGesture();
    if ((changes & hostHearsValue) != 0u)
        sendValueChangedMessageToListeners (getValue());
    if ((changes & hostGestureEnds) != 0u)
        endHostGesture();
    if ((changes & changeMessage) != 0u)
        sendChangeMessage();
}

void MidiParam::syncParamState()
{
    const juce::ScopedLock sl (paramStateLock);
    paramStateDirty.store (false);
    if (paramState.isValid() && paramState.hasProperty (valueID))
        paramState.setProperty (valueID, getValue(), nullptr);
}

juce::ValueTree MidiParam::getParamState()
{
    if (paramStateDirty.load())
        syncParamState();
    const juce::ScopedLock sl (paramStateLock);
    return paramState;
}

void MidiParam::setPlainValue (float x)
{
    if (valueObject != nullptr)
        setNormalisedValue (valueObject->convertTo0to1 (x), true, 0.0);
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (valueObject == nullptr || valueObject->isEnabled() == shouldBeEnabled)
        return;
    valueObject->setEnabled (shouldBeEnabled);
    sendChangeMessage();
}

void MidiParam::addModulationOffset (float x) noexcept
{
    if (x != 0.0f && valueObject != nullptr)
        valueObject->addBlockModulationOffset (x);
}

// ---- Gestures ----------------------------------------------------------------------------------

void MidiParam::beginHostGesture()
{
    bool wasOpen = false;
    if (hostGestureOpen.compare_exchange_strong (wasOpen, true))
        beginChangeGesture();
}

void MidiParam::endHostGesture()
{
    bool wasOpen = true;
    if (hostGestureOpen.compare_exchange_strong (wasOpen, false))
        endChangeGesture();
}

void MidiParam::beginGesture()
{
    if (valueObject == nullptr || valueObject->isGestureActive())
        return;
    if (hostGesturesEnabled.load() && isRegistered())
        beginHostGesture();
    valueObject->startGesture();
}

void MidiParam::endGesture()
{
    if (valueObject == nullptr || !valueObject->isGestureActive())
        return;
    if (hostGesturesEnabled.load() && isRegistered())
    {
        if (ThreadChecks::isInAudioBlock())
            leaveForMessageThread (hostGestureEnds);
        else
            endHostGesture();
    }
    valueObject->setGestureActive (false);
}

void MidiParam::valueChanged (juce::Value& v)
{
    if (valueObject == nullptr)
        return;

    if (v.refersToSameSourceAs (valueObject->enabled))
    {
        sendChangeMessage();
        return;
    }

    if (!v.refersToSameSourceAs (valueObject->gestureActive) || hostGesturesEnabled.load() || !isRegistered())
        return;

    // Hosts that take gestures from the message thread only: this callback already runs there.
    if ((bool) v.getValue())
    {
        stopTimer();
        if (!asyncHostGestureOpen)
        {
            asyncHostGestureOpen = true;
            beginHostGesture();
        }
    }
    else if (asyncHostGestureOpen)
    {
        startTimer (asyncGestureTimerMs);
    }
}

void MidiParam::timerCallback()
{
    if (juce::Time::getMillisecondCounter() - lastChangeTime.load() < asyncGestureEndMs)
        return;
    stopTimer();
    asyncHostGestureOpen = false;
    endHostGesture();
}

void MidiParam::setValueFromMidi (float value, double samplePosition)
{
    if (valueObject == nullptr)
        return;

    const int mode = triggerMode.load();
    if (mode == 2 && value == 0.0f && anyEntryLastReceived (1.0f))
        return; // another trigger still holds it

    if (mode == 1)
    {
        if (value == 0.0f)
            return;
        value = getCurrentValue() < 0.5f ? 1.0f : 0.0f;
    }

    if (!valueObject->isGestureActive())
    {
        if (hostGesturesEnabled.load() && isRegistered())
        {
            if (ThreadChecks::isInAudioBlock())
                leaveForMessageThread (hostGestureBegins);
            else
                beginHostGesture();
        }
        valueObject->startGesture();
    }

    setNormalisedValue (value, true, samplePosition);
    endGesture();
}

int MidiParam::getMidiValue()
{
    return (int) (getValue() * 127.0f);
}

// ---- Ranges, modes, look -----------------------------------------------------------------------

void MidiParam::setRange (float start, float end)
{
    if (valueObject != nullptr && end > start)
        valueObject->setRange (start, end);
}

void MidiParam::setCurrentRange (float start, float end)
{
    auto* vo = valueObject.get();
    // An empty, reversed or non-finite range has no value inside it.
    if (vo == nullptr || !std::isfinite (start) || !std::isfinite (end) || !(end > start))
        return;

    const auto current = vo->getCurrentRange();
    if (current.start == start && current.end == end)
        return;

    const auto full = vo->getFullRange();
    if ((full.start == 0.0f && full.end == 1.0f) || start < full.start || end > full.end)
        vo->setRange (start, end);

    vo->setCurrentRange (start, end);

    const float clamped = juce::jlimit (start, end, getCurrentValue());
    setNormalisedValue (vo->convertTo0to1 (clamped), true, 0.0);
    sendChangeMessage();
}

void MidiParam::setSkew (float s)
{
    if (valueObject != nullptr && s != valueObject->getFullRangeSkew())
        valueObject->setSkew (s);
}

void MidiParam::setSkewForCentre (float centre)
{
    if (valueObject != nullptr)
        valueObject->setSkewForCentre (centre);
}

void MidiParam::setDefaultValue (float v, bool isNormalised)
{
    if (valueObject != nullptr)
        valueObject->setDefaultValue (v, isNormalised);
}

void MidiParam::setUnits (const juce::String& units)
{
    if (valueObject == nullptr || units == valueObject->getUnits())
        return;
    if (units == "meas" && !valueObject->getMode (ParameterValueObject::beatModeIndex).available)
        return;
    valueObject->setUnits (units);
}

void MidiParam::setQuantiseType (int type)
{
    if (valueObject != nullptr)
        valueObject->setQuantiseType (type);
}

void MidiParam::setUnitsMode (int mode)
{
    if (valueObject != nullptr)
        valueObject->setUnitsMode (mode);
}

void MidiParam::setBaseKey (int key)
{
    if (valueObject != nullptr)
        valueObject->setBaseKey (key);
}

void MidiParam::setModeRange (int mode, juce::NormalisableRange<float> range, int baseKey, bool baseKeySelectable)
{
    if (valueObject != nullptr)
        valueObject->setModeRange (mode, range, baseKey, baseKeySelectable);
}

void MidiParam::setTriggerMode (int mode)
{
    triggerMode.store (mode + 1);
    if (valueObject == nullptr)
        return;
    valueObject->setRange (0.0f, 1.0f);
    valueObject->setIntegerValued (true);
}

void MidiParam::setValueNames (const juce::StringArray& names, bool show)
{
    valueNames = names;
    showValueNames = show;
}

// ---- Linking -----------------------------------------------------------------------------------

void MidiParam::setValueObject (ParameterValueObject* vo)
{
    stopListening();
    valueObject = vo;
    // A mirror shares its mirrored parameter's value object, or mirrors it no more; either side may
    // have moved to another.
    if (auto* m = mirrored.load(); m != nullptr && m->getValueObject() != vo)
        mirror (nullptr);
    for (auto* m : juce::Array<MidiParam*> (mirrors))
        if (m->getValueObject() != vo)
            m->mirror (nullptr);
    ParameterValueObject::noteDerivationChange();
    ParameterValueObject::noteRoutingChange();
    listenTo (vo);
    sendChangeMessage();
    findLinkedMaster();
    // Mappings loaded before the link (a chain's state is read before its effects load) go to the
    // parameter they are forwarded to from now on, or they would be neither shown nor saved.
    if (auto* master = linkedMaster.get(); master != nullptr && master != this && hasOwnMapping())
        handMapTo (*master);
}

void MidiParam::linkTo (MidiParam* other, bool takeName)
{
    if (other != nullptr)
    {
        prefix = other->prefix;
        if (takeName)
            MidiLearner::setName (other->MidiLearner::getName());
        setValueObject (other->getValueObject());
    }
    else
    {
        setValueObject (new ParameterValueObject());
        MidiLearner::setName ({});
    }
    mirror (other);
    sendChangeMessage();
}

// ---- Mirrors -----------------------------------------------------------------------------------

void MidiParam::setOwner (juce::AudioProcessorParameter::Listener* processor)
{
    if (owner.exchange (processor) != nullptr && processor == nullptr)
        waitForMovesPassedOn();
}

void MidiParam::mirror (MidiParam* source)
{
    if (source == this)
        source = nullptr;
    auto* previous = mirrored.exchange (source);
    if (previous == source)
        return;
    if (previous != nullptr)
        previous->mirrors.removeFirstMatchingValue (this);
    if (source == nullptr)
        return;
    source->mirrors.addIfNotAlreadyThere (this);
    if (!isForwarderListening)
    {
        addListener (&mirrorForwarder);
        isForwarderListening = true;
    }
}

void MidiParam::passMoveToMirrored() noexcept
{
    forEachMirrored (
        [] (MidiParam& source)
        {
            if (auto* listener = source.owner.load())
                listener->parameterValueChanged (source.getParameterIndex(), source.getValue());
        });
}

void MidiParam::waitForMovesPassedOn() noexcept
{
    // Passing a move on calls the owners' listeners, which only set flags: a few microseconds.
    while (movesBeingPassedOn.load() != 0)
        std::this_thread::yield();
}

void MidiParam::findLinkedMaster()
{
    linkedMaster = nullptr;
    auto shared = MySharedData::getInstance();
    const juce::ScopedLock lock (shared->livePluginsLock);

    for (auto* owner : shared->livePlugins)
        for (int i = 0; i < owner->getNumParams(); ++i)
            if (owner->getParam (i) == this)
                return; // a registered parameter has no master

    if (valueObject == nullptr)
        return;

    for (auto* owner : shared->livePlugins)
        for (int i = 0; i < owner->getNumParams(); ++i)
            if (auto* candidate = owner->getParam (i);
                candidate != nullptr && candidate != this && candidate->getValueObject() == valueObject.get())
            {
                linkedMaster = candidate;
                return;
            }
}

MidiLearner* MidiParam::forwardTarget()
{
    if (linkedMaster == nullptr)
        findLinkedMaster();
    if (auto* master = linkedMaster.get(); master != nullptr && master != this)
        return master;
    return nullptr;
}

bool MidiParam::hasMapping()
{
    if (auto* master = forwardTarget())
        return master->hasMapping();
    return hasOwnMapping();
}

bool MidiParam::isWaitingForKey()
{
    if (auto* master = forwardTarget())
        return master->isWaitingForKey();
    return MidiLearner::isWaitingForKey();
}

void MidiParam::setWaitingForKey (bool shouldWait)
{
    if (auto* master = forwardTarget())
        return master->setWaitingForKey (shouldWait);
    setOwnWaitingForKey (shouldWait);
}

juce::KeyPress MidiParam::getMappedKey()
{
    if (auto* master = forwardTarget())
        return master->getMappedKey();
    return MidiLearner::getMappedKey();
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (auto* master = forwardTarget())
        return master->setMappedKey (key);
    setOwnMappedKey (key);
    noteMappingEdit();
}

std::vector<MidiLearner::MapEntry> MidiParam::getMapEntries()
{
    if (auto* master = forwardTarget())
        return master->getMapEntries();
    return getOwnMapEntries();
}

void MidiParam::addMapEntry (const MapEntry& entry)
{
    if (auto* master = forwardTarget())
        return master->addMapEntry (entry);
    addOwnMapEntry (entry);
    noteMappingEdit();
}

void MidiParam::clearMidiMap()
{
    if (auto* master = forwardTarget())
        return master->clearMidiMap();
    clearOwnMidiMap();
    noteMappingEdit();
}

void MidiParam::noteMappingEdit() noexcept
{
    // Saved with the decks' and the chains' parameters: an edit of their session (a learnt
    // controller arrives with no gesture of the user's in a window).
    if (auto* vo = valueObject.get())
        vo->noteSessionEdit();
}

// ---- Listeners ---------------------------------------------------------------------------------

void MidiParam::valueObjectChanged (ParameterValueObject* vo)
{
    if (vo != valueObject.get())
        return;
    if (paramStateDirty.load() && ThreadChecks::mayDoMessageThreadWork())
        syncParamState();
    sendChangeMessage();
}

// ---- State -------------------------------------------------------------------------------------

juce::Identifier MidiParam::getStateChildName() const
{
    const auto id = getStateID().toString();
    return id.isEmpty() ? juce::Identifier ("invalid") : getStateID();
}

void MidiParam::saveToTree (juce::ValueTree parent)
{
    if (auto* vo = valueObject.get())
        vo->attributeSessionEdits();
    auto child = parent.getOrCreateChildWithName (getStateChildName(), nullptr);
    child.setProperty (invertedID, isInverted(), nullptr);
    // The map as loadFromTree reads it back: the one of the parameter this one forwards its
    // mappings to, or its own. Without it a state would keep only the tree the learner happened to
    // be bound to, which for a chain's parameters is no tree that is ever saved.
    auto* holder = forwardTarget();
    (holder != nullptr ? holder : this)->writeMidiMap (child, getStateChildName());
    if (persistence == 1 || persistence == 2)
        saveValueState (parent);
}

void MidiParam::loadFromTree (juce::ValueTree parent)
{
    auto child = parent.getOrCreateChildWithName (getStateChildName(), nullptr);
    // The stored mappings join those held: a preset or session saved before a controller was learnt
    // (one from the store, say) holds none, and loading it must not take the user's away. What the
    // tree holds already is not added twice.
    const auto held = getOwnMapEntries();
    const auto heldKey = MidiLearner::getMappedKey();
    loadMidiMap (child);
    if (heldKey.isValid() && !MidiLearner::getMappedKey().isValid())
        setOwnMappedKey (heldKey);
    const auto loaded = getOwnMapEntries();
    for (const auto& entry : held)
    {
        bool isDuplicate = false;
        for (const auto& other : loaded)
            isDuplicate = isDuplicate || entry.isDuplicateOf (other);
        if (!isDuplicate)
            addOwnMapEntry (entry);
    }
    // A parameter that forwards its mappings has them moved where they are looked for and run.
    if (auto* holder = forwardTarget())
        handMapTo (*holder);
    setInverted ((bool) child.getProperty (invertedID, false));
    if (persistence == 1 || persistence == 2)
        loadValueState (parent);
}

void MidiParam::saveValueState (juce::ValueTree parent)
{
    auto* vo = valueObject.get();
    if (vo == nullptr)
        return;
    vo->attributeSessionEdits();

    auto child = parent.getOrCreateChildWithName (getStateChildName(), nullptr);

    for (int mode = 0; mode < 3; ++mode)
    {
        const auto record = vo->getMode (mode);
        if (record.currentRange.start != record.fullRange.start)
            child.setProperty (rangeMinIDs[mode], record.currentRange.start, nullptr);
        if (record.currentRange.end != record.fullRange.end)
            child.setProperty (rangeMaxIDs[mode], record.currentRange.end, nullptr);
    }

    child.setProperty (unitsID, vo->getUnits(), nullptr);
    child.setProperty (qIndexID, vo->getQuantiseType(), nullptr);
    child.setProperty (pitchQIndexID, vo->getUnitsMode(), nullptr);
    child.setProperty (valueID, getValueToSave(), nullptr);
    child.getOrCreateChildWithName (automatorID, nullptr);

    juce::StringArray depths;
    for (int k = 0; k < vo->getNumModScalars(); ++k)
        depths.add (juce::String (vo->getModScalar (k), 4));
    child.setProperty (modScalarsID, depths.joinIntoString (" ").trimEnd(), nullptr);
}

juce::var MidiParam::getValueToSave() const
{
    auto* vo = valueObject.get();
    if (vo == nullptr)
        return {};
    const auto plain = (double) vo->convertFrom0to1 (getValue());
    // Within the conversions' rounding of the value loaded (a range that changed after the load
    // moves the normalised value, and with it the plain one, in its last digits): still it.
    const juce::ScopedLock sl (paramStateLock);
    if (!loadedValue.isVoid() && vo->getActiveMode() == modeAfterLoad && isWithinRounding (plain, (double) loadedValue))
        return loadedValue;
    return plain;
}

bool MidiParam::followValueIn (juce::ValueTree session) const
{
    auto child = session.getChildWithName (getStateChildName());
    if (!child.isValid() || !child.hasProperty (valueID))
        return false;
    const auto value = getValueToSave();
    if (value.isVoid() || !hasMovedFrom (value, child.getProperty (valueID)))
        return false;
    child.setProperty (valueID, value, nullptr);
    return true;
}

bool MidiParam::returnToValueIn (const juce::ValueTree& session)
{
    auto* vo = valueObject.get();
    const auto child = session.getChildWithName (getStateChildName());
    if (vo == nullptr || metaParameter || !child.hasProperty (valueID))
        return false;
    const auto value = getValueToSave();
    if (value.isVoid() || !hasMovedFrom (value, child.getProperty (valueID)))
        return false;
    // The value as loadValueState set it, in the ranges it set (they are the session's still).
    const auto before = getValue();
    setNormalisedValue (vo->convertTo0to1 (readFinite (child, valueID, getCurrentValue())), false, 0.0);
    return getValue() != before;
}

void MidiParam::loadValueState (juce::ValueTree parent)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || metaParameter || juce::Thread::currentThreadShouldExit())
        return;

    auto child = parent.getOrCreateChildWithName (getStateChildName(), nullptr);
    // A private copy: the parameter never shares the processor's tree, so nothing it writes later
    // reaches the processor's tree (or its listeners) from another thread.
    {
        auto copy = child.createCopy();
        const juce::ScopedLock sl (paramStateLock);
        paramState = std::move (copy);
        loadedValue = juce::var();
    }

    if (!child.hasProperty (valueID))
    {
        // The default is already normalised through the full range, skew included.
        const float d = vo->getDefaultValue();
        setNormalisedValue (std::isfinite (d) ? d : 0.0f, true, 0.0);
        return;
    }

    if (!vo->isEnabled())
    {
        vo->setEnabled (true);
        sendChangeMessage();
    }
    if (juce::Thread::currentThreadShouldExit())
        return;

    int q = (int) child.getProperty (qIndexID, 0);
    int s = (int) child.getProperty (pitchQIndexID, 1);
    // Out-of-range selectors from a damaged preset fall back to "not quantised".
    if (!ParameterValueObject::isValidQuantiseType (q) && q != 6 && q != 9)
        q = 0;
    if (!ParameterValueObject::isValidUnitsMode (s))
        s = 1;

    if (persistence != 2)
    {
        for (int mode = 0; mode < 3; ++mode)
        {
            vo->resetModeCurrentRange (mode);
            const auto full = vo->getMode (mode).fullRange;
            const float start = readFinite (child, rangeMinIDs[mode], full.start);
            const float end = readFinite (child, rangeMaxIDs[mode], full.end);
            vo->setModeCurrentRange (mode, start, end);
        }
    }

    if (vo->getUnits() == "%" && getName().contains ("Mix"))
    {
        vo->setModeRange (ParameterValueObject::unquantisedModeIndex, juce::NormalisableRange<float> (0.0f, 100.0f), 0,
                          true);
        q = 0;
    }
    else if (getName().equalsIgnoreCase ("Pan"))
    {
        vo->setModeRange (ParameterValueObject::unquantisedModeIndex, juce::NormalisableRange<float> (-100.0f, 100.0f),
                          0, true);
        q = 0;
    }

    if (vo->getMode (ParameterValueObject::beatModeIndex).available && q != vo->getQuantiseType())
        vo->setQuantiseType (q);
    if (vo->getMode (ParameterValueObject::pitchModeIndex).available && s != vo->getUnitsMode())
        vo->setUnitsMode (s);

    const auto units = child.getProperty (unitsID, vo->getUnits()).toString();
    if (units != vo->getUnits())
        setUnits (units);

    const auto unquantised = vo->getMode (ParameterValueObject::unquantisedModeIndex).currentRange;
    if (!(unquantised.start < unquantised.end))
        vo->resetCurrentRange();

    const float plain = readFinite (child, valueID, getCurrentValue());
    setNormalisedValue (vo->convertTo0to1 (plain), true, 0.0);
    {
        const juce::ScopedLock sl (paramStateLock);
        // A number is kept as it came (a preset's text as the number it reads as), as long as the
        // parameter took it up to its last digits; one it clamped or snapped, or that read as no
        // finite number, is saved as the value it became.
        const auto& stored = child.getProperty (valueID);
        const auto number = (double) stored;
        const bool isTaken =
            std::isfinite (number) && isWithinRounding ((double) vo->convertFrom0to1 (getValue()), number);
        loadedValue = !isTaken ? juce::var() : stored.isString() ? juce::var (number) : stored;
        modeAfterLoad = vo->getActiveMode();
    }

    const auto depths = child.getProperty (modScalarsID);
    auto storeDepth = [vo] (int k, float depth)
    { vo->setModScalar (k, std::isfinite (depth) ? juce::jlimit (-maxStoredDepth, maxStoredDepth, depth) : 0.0f); };

    if (const auto* array = depths.getArray())
    {
        for (int k = 0; k < array->size(); ++k)
            storeDepth (k, (float) (double) array->getReference (k));
    }
    else if (depths.toString().isNotEmpty())
    {
        auto tokens = juce::StringArray::fromTokens (depths.toString(), " ", {});
        tokens.removeEmptyStrings();
        for (int k = 0; k < tokens.size(); ++k)
            storeDepth (k, tokens[k].getFloatValue());
    }

    sendChangeMessage();
}

// ---- Host parameter ----------------------------------------------------------------------------

float MidiParam::getValue() const
{
    return valueObject != nullptr ? hostValueOf (*valueObject) : 0.0f;
}

void MidiParam::setValue (float newValue)
{
    auto* vo = valueObject.get();
    if (vo == nullptr || vo->isGestureActive())
        return;
    const bool inverted = isInverted();
    if (!std::isfinite (newValue) || newValue == hostValueOf (*vo, inverted))
        return;
    // The host's own write: it knows the value already.
    writeValue (*vo, newValue, inverted, false, 0.0);
}

float MidiParam::getDefaultValue() const
{
    return valueObject != nullptr ? valueObject->getDefaultValue() : 0.0f;
}

juce::String MidiParam::getName (int) const
{
    return hostSeesParameterID ? getParameterID() : MidiLearner::getName();
}

juce::String MidiParam::getLabel() const
{
    return getUnits();
}

bool MidiParam::isBoolean() const
{
    return valueObject != nullptr && valueObject->isIntegerValued() && valueObject->isFullRangeZeroToOne();
}

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;
    if (valueObject == nullptr)
        return juce::RangedAudioParameter::getNumSteps();
    if (valueObject->isIntegerValued())
    {
        const auto full = valueObject->getFullRange();
        return (int) std::trunc (full.end - full.start) + 1;
    }
    if (valueObject->getActiveMode() != ParameterValueObject::unquantisedModeIndex)
        return 32767;
    return juce::RangedAudioParameter::getNumSteps();
}

bool MidiParam::isDiscrete() const
{
    // A boolean parameter is integer valued: hosts ask this of every parameter, and need no range.
    return valueObject != nullptr && (valueObject->isIntegerValued() ||
                                      valueObject->getActiveMode() != ParameterValueObject::unquantisedModeIndex);
}

juce::String MidiParam::getText (float normalisedValue, int) const
{
    return juce::String (valueObject != nullptr ? valueObject->convertFrom0to1 (normalisedValue) : 0.0f);
}

float MidiParam::getValueForText (const juce::String& text) const
{
    if (valueObject == nullptr)
        return 0.0f;
    return valueObject->convertTo0to1 (text.getFloatValue());
}

bool MidiParam::isOrientationInverted() const
{
    return isInverted();
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getCurrentValue(), 2);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return valueObject != nullptr ? valueObject->getFullRangeReference() : emptyRange;
}
