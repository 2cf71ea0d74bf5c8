/*
 * Holds what modulators have in common: making, saving and loading parameters, choosing the
 * current render state, passing levels to the display, and converting tempo to time. A derived
 * class builds its parameters with makeParam and setInitialValue, renders in process, and ends by
 * calling pushToQueue, which publishes the level that getHistory later collects. The lock guards
 * the list of states; the render side only tries it and skips the work when it is taken. MetaMod,
 * at the end, is a small example that outputs one parameter as a constant.
 */
#include "modulation/AutoMod.h"

#include "base/MessageThreadSetUp.h"
#include "base/ThreadChecks.h"
#include "base/PaletteColours.h"

#include <cmath>

namespace
{
// Counts every modulator made in the process; the colour of each new one is rotated by it so that
// neighbouring modulators tint their parameters differently.
std::atomic<int> modulatorCounter{ 0 };

const juce::Identifier metaID ("Meta");

AutoMod::EditorMaker& installedEditorMaker()
{
    // A function-local static is built on first use, so the maker can be installed or read at any
    // point of start-up. The reference lets setEditorMaker replace it in place.
    static AutoMod::EditorMaker maker;
    return maker;
}

juce::Colour baseColour()
{
    // The look and feel is only read on the message thread; modulators built by the loader use the
    // palette's neutral fill.
    if (ThreadChecks::isMessageThread())
    {
        auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
        if (laf.isColourSpecified (PaletteColours::fillColourId))
            return laf.findColour (PaletteColours::fillColourId);
    }
    return juce::Colour (0xff3a7bd5);
}

} // namespace

AutoMod::AutoMod()
    : sharedData (MySharedData::getInstance())
{
    // The atomic increment gives modulators built on different threads different numbers. Hue
    // wraps at 1, so the eleventh (1.1) has the same rotation as the first (0.1).
    const int count = ++modulatorCounter;
    colour =
        baseColour().withSaturation (0.9f).withBrightness (0.9f).withAlpha (1.0f).withRotatedHue ((float) count * 0.1f);

    // The ring is filled with zeros up front, because getHistory reads all historySize places even
    // before anything has been rendered.
    history.insertMultiple (0, 0.0f, historySize);

    // An integer-valued range from 0 to 1 leaves just two settings, so this and the next two
    // parameters act as switches.
    syncParam = makeParam ("Sync", 0.0f, 1.0f);
    syncParam->getValueObject()->setIntegerValued (true);
    syncParam->setDefaultValue (0.0f, true);

    rangeParam = makeParam ("Range", 0.0f, 1.0f);
    rangeParam->getValueObject()->setIntegerValued (true);
    rangeParam->setDefaultValue (1.0f, true);
    setInitialValue (*rangeParam, 1.0f);

    loopModeParam = makeParam ("Loop Mode", 0.0f, 1.0f);
    loopModeParam->getValueObject()->setIntegerValued (true);
    loopModeParam->setDefaultValue (1.0f, true);
    setInitialValue (*loopModeParam, 1.0f);
}

AutoMod::~AutoMod()
{
    // Clears the weak references, so a listenLater call still waiting finds null and leaves its
    // source and listener alone.
    masterReference.clear();
}

MidiParam* AutoMod::makeParam (const juce::String& name, float start, float end, float skew)
{
    auto* p = addParam (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
    // A skew of 1 is the plain linear range, so there is nothing to set.
    if (skew != 1.0f)
        p->setSkew (skew);
    p->persistence = 1;
    return p;
}

// Writes the plain and the normalised value together so that they agree; 50 in a linear range of 0
// to 100 gives 0.5. Range and skew must be final by now, since the conversion depends on them.
void AutoMod::setInitialValue (MidiParam& p, float plainValue)
{
    auto* vo = p.getValueObject();
    vo->setValue (plainValue, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (plainValue));
}

void AutoMod::listenLater (juce::ChangeBroadcaster& source, juce::ChangeListener& listener)
{
    // Built elsewhere (the loader, a host's thread): the broadcaster's listener list belongs to the
    // message thread.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<AutoMod> (this), &source, &listener]
        {
            if (weak.get() != nullptr)
                source.addChangeListener (&listener);
        });
}

void AutoMod::saveParams (juce::ValueTree& tree, std::initializer_list<MidiParam*> which)
{
    for (auto* p : which)
        p->saveValueState (tree);
}

void AutoMod::loadParams (const juce::ValueTree& tree, std::initializer_list<MidiParam*> which)
{
    for (auto* p : which)
    {
        // loadValueState creates the child it reads; an absent child means "keep the value".
        if (tree.getChildWithName (p->getStateChildName()).isValid())
            p->loadValueState (tree);
    }
}

// ---- Operations ------------------------------------------------------------------------------------

void AutoMod::trigger (ModState* state, bool hardRestart)
{
    // A null state keeps the current one. retrigger takes no state, so the choice has to be made
    // before it is called.
    if (state != nullptr)
        makeCurrent (*state);
    retrigger (hardRestart);
}

void AutoMod::makeCurrent (ModState& state) noexcept
{
    // The usual case, the same state again, returns without touching the lock.
    if (&state == currentState.load())
        return;
    // A try-lock keeps the render thread from waiting. If the lock is taken the old state stays
    // current, and the pushToQueue at the end of a block gets another chance.
    const juce::ScopedTryLock tl (lock);
    if (tl.isLocked() && (&state == ownState.get() || states.contains (&state)))
        currentState.store (&state);
}

void AutoMod::setEditorMaker (EditorMaker maker)
{
    installedEditorMaker() = std::move (maker);
}

std::unique_ptr<juce::Component> AutoMod::makePlaceholderEditor (const juce::String& editorName)
{
    // An empty maker, or one that returns null, falls through to a blank component, so the caller
    // gets an editor either way.
    if (auto& maker = installedEditorMaker())
        if (auto editor = maker (*this))
            return editor;
    auto c = std::make_unique<juce::Component> (editorName);
    c->setSize (200, 100);
    return c;
}

// The base operations do nothing, so a derived class overrides just the ones it needs.
void AutoMod::retrigger (bool) {}

void AutoMod::process (ModState&) {}

void AutoMod::restoreState (const juce::ValueTree&) {}

void AutoMod::saveState (juce::ValueTree&) {}

std::unique_ptr<juce::Component> AutoMod::createEditor()
{
    return makePlaceholderEditor ("BlankModUI");
}

// ---- Render states ---------------------------------------------------------------------------------

void AutoMod::addState (ModState* state)
{
    if (state == nullptr)
        return;
    // Adding waits for the lock, while the render side skips its turn. A state that is already
    // listed is not added twice.
    const juce::ScopedLock sl (lock);
    states.addIfNotAlreadyThere (state);
}

void AutoMod::removeState (ModState* state)
{
    // One lock covers both steps, so pushToQueue cannot make the state current again between its
    // removal and the fallback.
    const juce::ScopedLock sl (lock);
    states.removeObject (state);
    // The current state must stay alive while it is current: fall back to the kind's own.
    if (currentState.load() == state)
        currentState.store (ownState.get());
}

int AutoMod::getNumStates() const
{
    const juce::ScopedLock sl (lock);
    return states.size();
}

AutoMod::ModState::Ptr AutoMod::getCurrentState() const
{
    // The returned Ptr takes its reference while the lock is held, so removeState cannot drop the
    // state between the load and the count going up.
    const juce::ScopedLock sl (lock);
    return currentState.load();
}

void AutoMod::pushToQueue (ModState& state) noexcept
{
    const juce::ScopedTryLock tl (lock);
    // A block whose lock is taken is simply not shown. With no listed states, as when an envelope
    // is used on its own, nothing is published either.
    if (!tl.isLocked() || states.isEmpty())
        return;
    // Only a state that something keeps alive may become current; the audio thread never takes or
    // drops a reference here.
    if (&state == ownState.get() || states.contains (&state))
        currentState.store (&state);
    const float v = state.getLastValue();
    // The relaxed stores promise no order between the three values, so a reader may see a level
    // from one block beside a stage from another.
    latestOutput.store (v, std::memory_order_relaxed);
    latestStage.store (state.stage, std::memory_order_relaxed);
    latestStageTimeMs.store (state.stageTime, std::memory_order_relaxed);
    displayQueue.push (v);
}

// ---- Type -----------------------------------------------------------------------------------------

void AutoMod::setModType (int type)
{
    // exchange returns the old type, so the swap and the test are one step and setting the same
    // type again sends no message.
    if (modType.exchange (type) != type)
        sendChangeMessage();
}

juce::Path AutoMod::getIconPath (int type)
{
    // Simple drawn icons until the look and feel draws its own; the follower and the curve share one.
    juce::Path p;
    switch (type)
    {
        case blankModulator:
            p.addEllipse (0.3f, 0.3f, 0.4f, 0.4f);
            break;
        case lfoModulator:
            p.startNewSubPath (0.0f, 0.5f);
            // The control points lie outside the unit square, but the curve stays inside: its peak
            // is (0.5 - 0.3 - 0.3 + 0.5) / 8 = 0.05 from the top.
            p.cubicTo (0.25f, -0.1f, 0.25f, -0.1f, 0.5f, 0.5f);
            p.cubicTo (0.75f, 1.1f, 0.75f, 1.1f, 1.0f, 0.5f);
            break;
        case envelopeFollowerModulator:
        case curveModulator:
            p.startNewSubPath (0.0f, 1.0f);
            p.quadraticTo (0.2f, 0.0f, 1.0f, 0.2f);
            break;
        case adsrModulator:
            p.startNewSubPath (0.0f, 1.0f);
            p.lineTo (0.2f, 0.0f);
            p.lineTo (0.4f, 0.5f);
            p.lineTo (0.7f, 0.5f);
            p.lineTo (1.0f, 1.0f);
            break;
        case stepSequencerModulator:
            p.startNewSubPath (0.0f, 1.0f);
            p.lineTo (0.0f, 0.3f);
            p.lineTo (0.33f, 0.3f);
            p.lineTo (0.33f, 0.7f);
            p.lineTo (0.66f, 0.7f);
            p.lineTo (0.66f, 0.1f);
            p.lineTo (1.0f, 0.1f);
            break;
        case metaModulator:
            p.addRectangle (0.2f, 0.2f, 0.6f, 0.6f);
            break;
        case midiModulator:
            p.addRoundedRectangle (0.0f, 0.2f, 1.0f, 0.6f, 0.1f);
            break;
        default:
            break;
    }
    return p;
}

juce::Array<float> AutoMod::getHistory()
{
    // One or two waiting values are left in the queue for a later call, and the history is
    // returned as it was.
    if (displayQueue.getNumReady() > 2)
    {
        float newest[historySize];
        const int n = displayQueue.readNewest (newest, historySize);
        for (int k = 0; k < n; ++k)
        {
            history.set (historyIndex, newest[k]);
            // After each write the index points at the oldest value, which the next write
            // replaces.
            historyIndex = (historyIndex + 1) % historySize;
        }
    }
    juce::Array<float> ordered;
    ordered.ensureStorageAllocated (historySize);
    // Unrolls the ring from oldest to newest: with 4 places and the index at 1, the order is 1, 2,
    // 3, 0.
    for (int i = 0; i < historySize; ++i)
        ordered.add (history[(historyIndex + i) % historySize]);
    return ordered;
}

// ---- Helpers ---------------------------------------------------------------------------------------

double AutoMod::sampleRateOf (const ModState& state) const noexcept
{
    // The state's own rate wins, then the shared one, then 44100. Each must be positive and
    // finite, so callers can divide by the result.
    if (state.sampleRate > 0.0 && std::isfinite (state.sampleRate))
        return state.sampleRate;
    const double shared = sharedData != nullptr ? sharedData->getSampleRate() : 0.0;
    return shared > 0.0 && std::isfinite (shared) ? shared : 44100.0;
}

double AutoMod::bpmOf (const ModState& state) noexcept
{
    // A zero, negative or non-finite tempo falls back to 120, which keeps the divisions by it
    // valid.
    return state.bpm > 0.0 && std::isfinite (state.bpm) ? state.bpm : 120.0;
}

int AutoMod::beatsOf (const ModState& state) noexcept
{
    return state.beatsPerBar > 0 ? state.beatsPerBar : 4;
}

double AutoMod::measuresToMs (double measures, const ModState& state) noexcept
{
    // Two measures of 3 beats at 90 bpm are 2 * 3 * 60 / 90 * 1000 = 4000 ms.
    return measures * beatsOf (state) * 60.0 / bpmOf (state) * 1000.0;
}

double AutoMod::measuresToHz (double measures, const ModState& state) noexcept
{
    // Zero and negative lengths are raised to 1/256 of a measure, which caps the rate at 128 Hz
    // for 4 beats at 120 bpm. A non-finite length counts as one measure.
    const double m = std::isfinite (measures) ? juce::jmax (1.0 / 256.0, measures) : 1.0;
    // A quarter measure of 4 beats at 120 bpm gives 120 / 240 / 0.25 = 2 Hz.
    return bpmOf (state) / (beatsOf (state) * 60.0) / m;
}

bool AutoMod::isInMeasures (const MidiParam& p) noexcept
{
    auto* vo = p.getValueObject();
    return vo != nullptr && vo->getActiveMode() == ParameterValueObject::beatModeIndex;
}

// ---- MetaMod --------------------------------------------------------------------------------------

MetaMod::MetaMod()
{
    modType = metaModulator;
    metaParam = makeParam ("Meta", -100.0f, 100.0f);
    metaParam->setUnits ("%");
    metaParam->setDefaultValue (0.0f, false);
    setInitialValue (*metaParam, 0.0f);
}

void MetaMod::process (ModState& state)
{
    // The percentage becomes a factor from -1 to 1, so -50 % fills the block with -0.5.
    const float x = metaParam->getCurrentValue() / 100.0f;
    const int n = juce::jmax (0, state.numSamples);
    // The output is grown before its raw pointer is taken, since growing may move the storage. A
    // negative sample count is treated as an empty block.
    state.growOutput (n);
    juce::FloatVectorOperations::fill (state.output.getRawDataPointer(), x, n);
    pushToQueue (state);
}

void MetaMod::restoreState (const juce::ValueTree& tree)
{
    // A tree without this parameter's child leaves the present value in place.
    loadParams (tree, { metaParam });
}

void MetaMod::saveState (juce::ValueTree& tree)
{
    saveParams (tree, { metaParam });
}

std::unique_ptr<juce::Component> MetaMod::createEditor()
{
    return makePlaceholderEditor ("MetaModUI");
}
