/*
 * Works out an attack, decay, sustain and release level from the stage and stage time kept in a
 * ModState, and moves that state on as samples pass. Two paths share advanceStage and
 * envelopeValue: process renders a block for a state it is handed, started and released by the
 * input level, while noteOn and noteOff prepare the current state for getNextSample, applyToBuffer
 * and the fillGains calls. Parameter changes reach both paths through updateTimes, which copies
 * them into atomics. A reset is a flag that the next note or rendering call turns into an idle
 * state.
 */
#include "modulation/ADSRMod.h"

#include "dsp/StepSum.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier triggerLevelID ("triggerLevel");

// A quadratic bend from 0 to 1 whose middle is pulled by c (0.5 is a straight line).
float bend (float f, float c) noexcept
{
    // At the halfway point this is 0.5 * c + 0.25, so c = 0.7 gives 0.6 and c = 0.3 gives 0.4; the
    // ends stay at 0 and 1 for any c.
    return 2.0f * c * (f - f * f) + f * f;
}

float rms (const float* x, int n) noexcept
{
    // A missing channel or an empty block measures as 0, which also keeps the division below away
    // from n = 0.
    if (x == nullptr || n <= 0)
        return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / n);
}
} // namespace

ADSRMod::ADSRMod()
{
    modType = adsrModulator;
    // current() dereferences currentState without a test, so a state has to be in place before any
    // note or rendering call.
    ownState = new ModState();
    currentState.store (ownState.get());

    attackParam = makeParam ("Attack", 0.1f, 6000.0f, 0.3f);
    attackParam->setUnits ("ms");
    attackParam->setDefaultValue (0.05f, true);
    // setInitialValue takes a plain value, so the fraction 0.3 is converted first; the 50 and 500
    // used for sustain and release below are plain already.
    setInitialValue (*attackParam, attackParam->getValueObject()->convertFrom0to1 (0.3f));

    decayParam = makeParam ("Decay", 0.1f, 5000.0f, 0.3f);
    decayParam->setUnits ("ms");
    decayParam->setDefaultValue (0.1f, true);
    setInitialValue (*decayParam, decayParam->getValueObject()->convertFrom0to1 (0.3f));

    sustainParam = makeParam ("Sustain", 0.0f, 100.0f);
    sustainParam->setUnits ("%");
    sustainParam->setDefaultValue (0.5f, true);
    setInitialValue (*sustainParam, 50.0f);

    releaseParam = makeParam ("Release", 1.0f, 5000.0f, 0.3f);
    releaseParam->setUnits ("ms");
    releaseParam->setDefaultValue (0.3f, true);
    setInitialValue (*releaseParam, 500.0f);

    attackSlopeParam = makeParam ("Attack Slope", -100.0f, 100.0f);
    attackSlopeParam->setUnits ("%");
    attackSlopeParam->setDefaultValue (0.3f, true);
    // The curves use the slope's getValue() as their bend amount, where 0.5 is the straight line,
    // so all three slopes start out straight.
    setInitialValue (*attackSlopeParam, attackSlopeParam->getValueObject()->convertFrom0to1 (0.5f));

    decaySlopeParam = makeParam ("Decay Slope", -100.0f, 100.0f);
    decaySlopeParam->setUnits ("%");
    decaySlopeParam->setDefaultValue (0.7f, true);
    setInitialValue (*decaySlopeParam, decaySlopeParam->getValueObject()->convertFrom0to1 (0.5f));

    releaseSlopeParam = makeParam ("Release Slope", -100.0f, 100.0f);
    releaseSlopeParam->setUnits ("%");
    releaseSlopeParam->setDefaultValue (0.7f, true);
    setInitialValue (*releaseSlopeParam, releaseSlopeParam->getValueObject()->convertFrom0to1 (0.5f));

    // The three times may also be given in measures ("meas"), which follow the tempo.
    for (auto* p : { attackParam, decayParam, releaseParam })
        p->setModeRange (ParameterValueObject::beatModeIndex, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f), 0,
                         false);

    // Replaces the atomics' initial 1000 ms with the parameters' own values, as no listener is
    // attached yet to do it.
    updateTimes();

    for (auto* p :
         { attackParam, decayParam, sustainParam, releaseParam, attackSlopeParam, decaySlopeParam, releaseSlopeParam })
        listenLater (*p, *this);
}

ADSRMod::~ADSRMod()
{
    // The callback works on this class's members, so it is detached before they are destroyed.
    // Removing it from a parameter it was never added to does nothing.
    for (auto* p : params)
        p->removeChangeListener (this);
}

// ---- Times ------------------------------------------------------------------------------------------

float ADSRMod::timeFromParam (const MidiParam& p) const noexcept
{
    const double value = p.getCurrentValue();
    double ms = value;
    // One measure of 4 beats at 120 bpm is 1 * 4 * 60 / 120 * 1000 = 2000 ms.
    if (isInMeasures (p))
        ms = value * lastBeats.load() * 60.0 / lastBpm.load() * 1000.0;
    // This comes before the clamp because jlimit lets a NaN through: both of its comparisons are
    // false.
    if (!std::isfinite (ms))
        ms = 1000.0;
    // Four measures of 4 beats at 60 bpm would be 16000 ms and are cut to maxTimeMs. The lower
    // limit keeps every stage longer than zero.
    return (float) juce::jlimit ((double) minTimeMs, (double) maxTimeMs, ms);
}

// Each atomic is stored separately, so a reader on another thread may see a new attack beside an
// old release; each value is already clamped when it is stored.
void ADSRMod::updateTimes() noexcept
{
    attackTime = timeFromParam (*attackParam);
    decayTime = timeFromParam (*decayParam);
    releaseTime = timeFromParam (*releaseParam);
    // "Sustain" is kept in "%" (restoreState forces it back there).
    const float s = sustainParam->getCurrentValue() / 100.0f;
    sustainLevel = std::isfinite (s) ? juce::jlimit (0.0f, 1.0f, s) : 0.5f;
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A rate of zero holds back both the update and the message to this modulator's listeners.
    if (sampleRate.load() == 0.0f)
        return;
    updateTimes();
    sendChangeMessage();
}

void ADSRMod::setSampleRate (int rate)
{
    // The previous rate stays in force, so the 1000 / rate steps remain finite.
    if (rate <= 0)
        return;
    sampleRate = (float) rate;
    updateTimes();
}

// ---- Envelope ---------------------------------------------------------------------------------------

float ADSRMod::envelopeValue (const ModState& s) const noexcept
{
    // Past the end of a stage the fraction stays at 1, and a zero duration counts as finished
    // instead of dividing by zero.
    auto fraction = [&s] (float duration)
    { return juce::jlimit (0.0f, 1.0f, duration > 0.0f ? s.stageTime / duration : 1.0f); };

    switch (s.stage)
    {
        case attackStage:
            // The slope is inverted here but not in the decay and release, so raising it lowers
            // the middle of the attack: a slope fraction of 0.3 gives c = 0.7.
            return bend (fraction (attackTime.load()), 1.0f - attackSlopeParam->getValue());
        case decayStage:
        {
            const float sus = sustainLevel.load();
            // Falls from 1 to the sustain level: with sustain at 0.4 and a straight slope, halfway
            // gives 0.5 * 0.6 + 0.4 = 0.7.
            return (1.0f - bend (fraction (decayTime.load()), decaySlopeParam->getValue())) * (1.0f - sus) + sus;
        }
        case sustainStage:
            return sustainLevel.load();
        case releaseStage:
            // Scaled by the level held at note-off, so a release that begins at 0.6 falls from 0.6
            // and not from 1.
            return (1.0f - bend (fraction (releaseTime.load()), releaseSlopeParam->getValue())) * s.releaseLevel;
        default:
            return 0.0f;
    }
}

// Inverts envelopeValue by scanning the curve in hundredths, so the result can land up to one
// hundredth of the stage late. Callers must set the stage, and releaseLevel for a release, before
// asking. Other stages answer 0.
float ADSRMod::timeForLevel (const ModState& s) const noexcept
{
    const float v = s.getLastValue();
    if (s.stage == attackStage)
    {
        const float a = attackTime.load();
        if (v <= 0.001f)
            return 0.0f;
        if (v >= 0.999f)
            return a;
        const float c = 1.0f - attackSlopeParam->getValue();
        // With a straight slope, a = 100 ms and v = 0.255, step 25 gives 0.25 and step 26 gives
        // 0.26, so the answer is 26 ms.
        for (int i = 0; i <= 100; ++i)
            if (v < bend ((float) i * 0.01f, c))
                return (float) i * 0.01f * a;
        return a;
    }
    if (s.stage == releaseStage)
    {
        const float r = releaseTime.load();
        if (v <= 0.001f)
            return r;
        const float c = releaseSlopeParam->getValue();
        // The curve falls here, so the first point below v is taken. Straight after a note-off v
        // equals releaseLevel, point 0 is not below it, and the release begins at point 1.
        for (int i = 0; i <= 100; ++i)
            if (v > (1.0f - bend ((float) i * 0.01f, c)) * s.releaseLevel)
                return (float) i * 0.01f * r;
        return r;
    }
    return 0.0f;
}

bool ADSRMod::advanceStage (ModState& s, bool endClearsTime) noexcept
{
    switch (s.stage)
    {
        case attackStage:
            if (s.stageTime >= attackTime.load())
            {
                // The overshoot is kept for the next stage: 12 ms into a 10 ms attack becomes 2 ms
                // into the decay. Zeroing it would make the timing depend on the step size.
                s.stageTime -= attackTime.load();
                s.stage = decayEnabled.load() ? decayStage : sustainStage;
                return true;
            }
            return false;
        case decayStage:
            if (s.stageTime >= decayTime.load())
            {
                s.stageTime -= decayTime.load();
                s.stage = sustainStage;
                return true;
            }
            return false;
        case releaseStage:
            if (s.stageTime >= releaseTime.load())
            {
                s.stage = idleStage;
                s.setLastValue (0.0f);
                s.running = false;
                if (endClearsTime)
                    s.stageTime = 0.0f;
                return true;
            }
            return false;
        case idleStage:
            s.running = false;
            return false;
        // Sustain lands here: it has no duration, so only a release or a stop takes the state out
        // of it.
        default:
            return false;
    }
}

void ADSRMod::noteOn (bool hardRestart, ModState* state)
{
    // A pending reset has to be made before the note starts; left until the next rendering call,
    // it would wipe the new note.
    applyPendingReset();
    auto& s = state != nullptr ? *state : current();
    if (hardRestart)
    {
        s.stage = attackStage;
        s.running = true;
        s.sampleCounter = 0;
        s.stageTime = 0.0f;
        s.setLastValue (0.0f);
        return;
    }
    s.stage = attackStage;
    s.running = true;
    // timeForLevel reads the stage, so attackStage must be set first. The last value is kept,
    // which lets the attack climb on from there without a jump to 0.
    s.stageTime = timeForLevel (s);
}

void ADSRMod::noteOff (bool release)
{
    applyPendingReset();
    auto& s = current();
    if (release)
    {
        // A second release would take the already lowered level as its new start and stretch the
        // fall.
        if (s.stage == releaseStage)
            return;
        // The order matters: the level is stored first, then the stage, because timeForLevel uses
        // both to find the starting time.
        s.releaseLevel = s.getLastValue();
        s.stage = releaseStage;
        s.stageTime = timeForLevel (s);
        return;
    }
    s.setLastValue (0.0f);
    s.stage = idleStage;
    s.stageTime = 0.0f;
    s.running = false;
}

void ADSRMod::trigger (ModState* state, bool hardRestart)
{
    // The base makes the state current and then calls the virtual retrigger, which comes back to
    // noteOn here.
    AutoMod::trigger (state, hardRestart);
}

void ADSRMod::retrigger (bool hardRestart)
{
    noteOn (hardRestart, nullptr);
}

float ADSRMod::advanceBy (ModState& s, int numSamples) noexcept
{
    if (s.stage == idleStage)
        return 0.0f;
    const float rate = sampleRate.load();
    s.stageTime += (float) numSamples * 1000.0f / (rate > 0.0f ? rate : 44100.0f);
    // One long step can cross several stages, so rules are applied until none fits. It ends
    // because attack, decay and sustain only move forward and a release stops at idle.
    while (advanceStage (s, true))
    {
        if (s.stage == idleStage)
            break;
    }
    const float v = s.stage == idleStage ? 0.0f : envelopeValue (s);
    s.setLastValue (v);
    return v;
}

float ADSRMod::getNextSample (int numSamples)
{
    applyPendingReset();
    auto& s = current();
    if (s.stage == idleStage)
        return 0.0f;
    const float v = advanceBy (s, numSamples);
    pushToQueue (s);
    return v;
}

void ADSRMod::applyToBuffer (juce::AudioBuffer<float>& buffer)
{
    applyPendingReset();
    // Picks up parameter changes once per block, so the times stay put during the loop unless
    // another thread updates them.
    updateTimes();
    buffer.setNotClear();
    auto& s = current();
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // An idle envelope at level 0 silences every channel at once and skips the per-sample work.
    if (s.stage == idleStage && s.getLastValue() == 0.0f)
    {
        buffer.clear();
        displayLevel = 0.0f;
        return;
    }

    float* left = channels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int i = 0; i < n; ++i)
    {
        // The display hand-over happens once per block, below, not per sample.
        const float g = s.stage == idleStage ? 0.0f : advanceBy (s, 1);
        if (left != nullptr)
            left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }
    pushToQueue (s);
    displayLevel = 0.5f * rms (left, n) + 0.5f * rms (right, n);
}

void ADSRMod::fillGains (float* gains, int numSamples) noexcept
{
    applyPendingReset();
    auto& s = current();
    int i = 0;
    // Stops at the first sample after sustain is reached. With 64 samples and sustain entered on
    // the 20th, the loop writes 20 gains and the fill below writes 44.
    for (; i < numSamples && s.stage != sustainStage; ++i)
        gains[i] = s.stage == idleStage ? 0.0f : advanceBy (s, 1);

    if (i < numSamples)
        std::fill (gains + i, gains + numSamples, holdSustain (s, numSamples - i));
    pushToQueue (s);
}

bool ADSRMod::fillGainsOrHold (float* gains, int numSamples, float& level) noexcept
{
    applyPendingReset();
    auto& s = current();
    // In this case level is left untouched, so the caller may read it only after a true result.
    if (s.stage != sustainStage || numSamples <= 0)
    {
        fillGains (gains, numSamples);
        return false;
    }
    level = holdSustain (s, numSamples);
    pushToQueue (s);
    return true;
}

float ADSRMod::holdSustain (ModState& s, int numSamples) noexcept
{
    // The sustain stage never ends by itself (only a note-off between blocks leaves it), so the
    // rest of the block holds its level; the stage clock still moves by the same steps, rounded as
    // one addition per sample would round them.
    const float rate = sampleRate.load();
    const float step = 1000.0f / (rate > 0.0f ? rate : 44100.0f);
    // The same value envelopeValue returns for this stage, so held and per-sample gains agree.
    const float v = sustainLevel.load();
    s.stageTime = StepSum::afterSteps (s.stageTime, step, numSamples);
    s.setLastValue (v);
    return v;
}

void ADSRMod::reset()
{
    // The rendering calls own the state, on the audio thread: they make the reset at their next
    // call, so the two threads never write it at once.
    resetPending.store (true);
    sendChangeMessage();
}

void ADSRMod::applyPendingReset() noexcept
{
    // exchange reads and clears the flag in one step, so one request is carried out once, and a
    // request made after it waits for the next call.
    if (!resetPending.exchange (false))
        return;
    auto& s = current();
    s.stage = idleStage;
    s.running = false;
    s.stageTime = 0.0f;
    s.setLastValue (0.0f);
}

bool ADSRMod::isRunning() const noexcept
{
    return !resetPending.load() && current().running;
}

float ADSRMod::getCurrentLevel() const noexcept
{
    return resetPending.load() ? 0.0f : current().getLastValue();
}

// ---- List rendering ---------------------------------------------------------------------------------

void ADSRMod::process (ModState& s)
{
    applyPendingReset();
    if (!enabled.load() || getModType() == blankModulator)
        return;

    // Stored before updateTimes, which needs this block's tempo and metre to convert times in
    // measures.
    lastBpm = bpmOf (s);
    lastBeats = beatsOf (s);
    updateTimes();

    const float level = s.inputLevel;
    // Shown by the trigger meter whether or not the envelope runs: the user sets the trigger
    // against it.
    lastInputLevel = std::isfinite (level) ? level : 0.0f;
    const float trig = triggerLevel.load();
    // With a trigger of 0.5, an input of 0.6 starts the attack, 0.4 releases it, and exactly 0.5
    // does neither. A NaN fails both comparisons too. A start during a release begins again from
    // 0.
    if ((!s.running || s.stage == releaseStage || s.stage == idleStage) && level > trig)
    {
        s.stage = attackStage;
        s.running = true;
        s.setLastValue (0.0f);
        s.stageTime = 0.0f;
        makeCurrent (s);
    }
    else if (s.running && s.stage >= attackStage && s.stage <= sustainStage && level < trig)
    {
        s.stage = releaseStage;
        s.releaseLevel = s.getLastValue();
        s.stageTime = 0.0f;
    }

    if (s.running)
    {
        const int n = juce::jmax (0, s.numSamples);
        // Growing comes first because the raw pointer taken below is valid only while the array
        // keeps its storage.
        s.growOutput (n);
        const double step = 1000.0 / sampleRateOf (s);
        float* out = s.output.getRawDataPointer();
        // The clock runs in double and carries its rounding between blocks: a float clock adding
        // 0.01 ms per sample would drift by many samples over a long stage.
        double t = (double) s.stageTime + s.stageTimeCarry;
        for (int i = 0; i < n; ++i)
        {
            t += step;
            s.stageTime = (float) t;
            const int stageBefore = s.stage;
            // One call per sample is enough at usual rates: a stage lasts at least 0.1 ms, which
            // is longer than a sample at any rate above 10 kHz.
            advanceStage (s, false);
            // advanceStage shortened the float time, so the double clock is rebuilt from it plus
            // the part the float had rounded away.
            if (s.stage != stageBefore)
                t = s.stageTime + (t - (double) (float) t);
            out[i] = s.running ? envelopeValue (s) : 0.0f;
        }
        // Near 5000 ms neighbouring floats lie about 0.0005 ms apart; the carry hands that
        // remainder to the next block.
        s.stageTimeCarry = t - (double) s.stageTime;
    }
    pushToQueue (s);
}

// ---- State ----------------------------------------------------------------------------------------

void ADSRMod::restoreState (const juce::ValueTree& tree)
{
    loadParams (tree, { attackParam, decayParam, releaseParam, attackSlopeParam, decaySlopeParam, releaseSlopeParam,
                        rangeParam, syncParam, sustainParam });
    // "Sustain" is always a percentage, whatever an old preset stored.
    sustainParam->setQuantiseType (0);
    sustainParam->setUnitsMode (1);
    sustainParam->setModeRange (ParameterValueObject::unquantisedModeIndex,
                                juce::NormalisableRange<float> (0.0f, 100.0f), 0, true);
    sustainParam->getValueObject()->setUnits ("%");
    // Set after the mode and range, so the clamped number is stored as a percentage; 250 becomes
    // 100.
    sustainParam->setPlainValue (juce::jlimit (0.0f, 100.0f, sustainParam->getCurrentValue()));

    if (tree.hasProperty (triggerLevelID))
    {
        const float t = (float) (double) tree.getProperty (triggerLevelID);
        // An absent or non-finite property keeps the present trigger level. Against a NaN the gate
        // could neither open nor close.
        if (std::isfinite (t))
            triggerLevel = t;
    }
    updateTimes();
}

void ADSRMod::saveState (juce::ValueTree& tree)
{
    saveParams (tree, { attackParam, decayParam, sustainParam, releaseParam, attackSlopeParam, decaySlopeParam,
                        releaseSlopeParam, rangeParam, syncParam });
    tree.setProperty (triggerLevelID, triggerLevel.load(), nullptr);
}

std::unique_ptr<juce::Component> ADSRMod::createEditor()
{
    return makePlaceholderEditor ("ADSRModUI");
}
