#include "effects/DelayProcessor.h"

#include "dsp/RingBuffer.h"
#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

namespace
{
constexpr float silenceDb = -100.0f;
constexpr float inaudibleGain = 0.00001f;

float dbToGain (float db) noexcept
{
    return db <= silenceDb || !std::isfinite (db) ? 0.0f : std::pow (10.0f, db * 0.05f);
}

// Sets a parameter's value exactly as given (see AutoFilterProcessor).
void setExactValue (MidiParam& p, float plainValue)
{
    auto* vo = p.getValueObject();
    vo->setValue (plainValue, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (plainValue));
}

// A plain default stored as the normalised value the skewed range gives it, so that a reset lands
// on the plain value and not on its linear share of the range.
void setPlainDefault (MidiParam& p, float plainValue)
{
    p.setDefaultValue (p.getValueObject()->convertTo0to1 (plainValue), true);
}

MidiParam* makeRanged (const juce::String& name, float start, float end)
{
    auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setRange (start, end);
    p->setCurrentRange (start, end);
    return p;
}

const juce::Identifier mixID ("Mix");
const juce::Identifier wetID ("wet");
const juce::Identifier valueID ("value");

const bool isRegistered = InternalEffectFactory::registerBuilder (delayEffectType,
                                                                  []() -> std::unique_ptr<InternalPlugin>
                                                                  {
                                                                      // Ten seconds of line per tap: an allocation failure ends here rather than crossing the factory.
                                                                      try
                                                                      {
                                                                          return std::make_unique<DelayProcessor>();
                                                                      }
                                                                      catch (const std::bad_alloc&)
                                                                      {
                                                                          return nullptr;
                                                                      }
                                                                  });
} // namespace

DelayProcessor::DelayProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = delayEffectType;
    presetsEnabled = false;

    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    // The delay balances dry and wet itself.
    mixParam->setNormalisedValue (1.0f, false, 0.0);
    addParam (new MidiParam ("intPlugEnabled", *enabledParam));

    for (auto** slot : { &wetParam, &dryParam })
    {
        auto* p = addParam (makeRanged (slot == &wetParam ? "Wet" : "Dry", -80.0f, 0.0f));
        p->setUnits ("dB");
        p->setSkew (3.0f);
        const float normalised = slot == &wetParam ? 0.7f : 1.0f;
        p->setDefaultValue (normalised, true);
        p->setNormalisedValue (normalised, false, 0.0);
        *slot = p;
    }

    for (int k = 0; k < numTaps; ++k)
        buildTap (k);
    setSweepDepths();

    setExactValue (*tapParameters[0].freq, 3000.0f);
    setExactValue (*tapParameters[0].time, 0.5f);
    setExactValue (*tapParameters[1].freq, 18000.0f);
    tapParameters[1].res->setNormalisedValue (0.2f, false, 0.0);
    setExactValue (*tapParameters[1].time, 0.25f);

    registerParametersAndUser();
}

void DelayProcessor::buildTap (int index)
{
    taps[(size_t) index] = std::make_unique<DelayTap>();
    auto& tap = *taps[(size_t) index];
    auto& tp = tapParameters[(size_t) index];
    const juce::String k (index + 1);

    tp.mix = addParam (makeRanged ("Gain " + k, -80.0f, 0.0f));
    tp.mix->setName ("Mix " + k);
    tp.mix->setUnits ("dB");
    tp.mix->setSkewForCentre (-12.0f);
    setPlainDefault (*tp.mix, -6.0f);
    setExactValue (*tp.mix, -10.0f);

    tp.feedback = addParam (makeRanged ("Feedback " + k, 0.0f, 97.0f));
    tp.feedback->setUnits ("%");
    setExactValue (*tp.feedback, 0.5f);
    tp.feedback->setDefaultValue (0.0f, true);

    // Musical fractions: the quantisation puts the value object into its measure mode, where the
    // ranges below apply.
    tp.time = addParam (new MidiParam ("Time " + k, juce::NormalisableRange<float> (0.0f, 1.0f)));
    tp.time->setQuantiseType (5);
    tp.time->setRange (1.0f / 64.0f, 1.0f);
    tp.time->setCurrentRange (1.0f / 64.0f, 1.0f);
    tp.time->setSkewForCentre (0.25f);
    setPlainDefault (*tp.time, 0.25f);
    setExactValue (*tp.time, 0.25f);

    tp.offset = addParam (new MidiParam ("Offset " + k, juce::NormalisableRange<float> (0.0f, 1.0f)));
    tp.offset->setQuantiseType (5);
    tp.offset->setRange (0.0f, 1.0f);
    tp.offset->setCurrentRange (0.0f, 1.0f);
    tp.offset->setDefaultValue (0.0f, true);
    setExactValue (*tp.offset, 0.0f);

    tp.pan = addParam (makeRanged ("Pan " + k, -100.0f, 100.0f));
    tp.pan->setUnits ("%");
    tp.pan->setDefaultValue (0.5f, true);
    setExactValue (*tp.pan, 0.0f);

    tp.freq = addParam (new MidiParam ("Sweep " + k, *tap.filter.freqParam));
    tp.freq->setName ("Freq " + k);
    tp.freq->setUnits ("Hz");

    tp.res = addParam (new MidiParam ("Res " + k, *tap.filter.resParam));
    tp.res->setName ("Res " + k);
    setExactValue (*tp.res, 0.5f);

    auto* filterGain = addParam (new MidiParam ("Filter Gain " + k, *tap.filter.gainParam));
    filterGain->setName ("Gain " + k);
    setExactValue (*filterGain, 0.5f);

    // The tap's own LFO on its filter's frequency: the delay's blank modulator for tap 1, a new one
    // for tap 2 (its depths: setSweepDepths).
    auto lfo = getOrCreateModulator (lfoModulator, tp.freq);
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        auto* lfoFreq = addParam (new MidiParam ("LFO F " + k, *wave->freqParam));
        lfoFreq->setQuantiseType (3);
        lfoFreq->setRange (1.0f / 64.0f, 2.0f);
        lfoFreq->setCurrentRange (1.0f / 64.0f, 2.0f);
        lfoFreq->setName ("LFO F " + k);
        addParam (new MidiParam ("LFO Amt " + k, *wave->ampParam))->setName ("LFO Amt " + k);
        addParam (new MidiParam ("LFO Skew " + k, *wave->skewParam))->setName ("LFO Skew " + k);
        addParam (new MidiParam ("LFO Offset " + k, *wave->phaseParam))->setName ("LFO Offset " + k);
    }

    tap.filter.enabledParam->setNormalisedValue (1.0f, false, 0.0);
    tap.filter.setFilterType (MultiModeFilter::bandPass);
    tap.filter.presetsEnabled = false;
    tap.filter.addChangeListener (this);
}

DelayProcessor::~DelayProcessor()
{
    waitForLoadSaveThread();
    for (auto it = taps.rbegin(); it != taps.rend(); ++it)
        if (*it != nullptr)
        {
            (*it)->filter.removeChangeListener (this);
            it->reset();
        }
}

// ---- Tempo and times ---------------------------------------------------------------------------

DelayProcessor::TimeUnits DelayProcessor::unitsOf (const juce::String& unitsText) noexcept
{
    if (unitsText == "meas")
        return TimeUnits::measures;
    if (unitsText == "Hz")
        return TimeUnits::hertz;
    if (unitsText == "sec")
        return TimeUnits::seconds;
    return TimeUnits::milliseconds;
}

double DelayProcessor::timeToSamples (double value, TimeUnits units, double sampleRate, double bpm,
                                      int beatsPerBar) noexcept
{
    double ms = value;
    switch (units)
    {
        case TimeUnits::measures:
        {
            const double tempo = bpm > 0.0 && std::isfinite (bpm) ? bpm : 120.0;
            const double beats = beatsPerBar > 0 ? beatsPerBar : 4;
            ms = value / (tempo / (beats * 60.0)) * 1000.0;
            break;
        }
        case TimeUnits::hertz:
            ms = value > 0.0 ? 1000.0 / value : 0.0;
            break;
        case TimeUnits::seconds:
            ms = value * 1000.0;
            break;
        case TimeUnits::milliseconds:
            break;
    }
    const double samples = (double) ((float) sampleRate / 1000.0f) * ms;
    return std::isfinite (samples) ? juce::jmax (0.0, samples) : 0.0;
}

void DelayProcessor::updateTapTimes() noexcept
{
    const double rate = sampleRate; // the rate the lines were sized for
    const auto position = sharedData->playHead.getPosition();
    const double bpm = position.hasValue() ? position->getBpm().orFallback (120.0) : 120.0;
    const int beats = position.hasValue() ? getBeatsPerBar (*position) : 4;

    for (int k = 0; k < numTaps; ++k)
    {
        auto& tap = *taps[(size_t) k];
        const auto& tp = tapParameters[(size_t) k];
        auto unitsFor = [&] (const MidiParam& p, TimeUnits fallback)
        { return AutoMod::isInMeasures (p) ? TimeUnits::measures : fallback; };
        tap.delaySamples =
            timeToSamples (tp.time->getCurrentValue(), unitsFor (*tp.time, tp.timeUnits), rate, bpm, beats);
        tap.offsetSamples =
            timeToSamples (tp.offset->getCurrentValue(), unitsFor (*tp.offset, tp.offsetUnits), rate, bpm, beats);
    }
}

bool DelayProcessor::hasTransportJumped (int numSamples) noexcept
{
    const auto position = sharedData->playHead.getPosition();
    if (!position.hasValue() || !position->getTimeInSamples().hasValue())
        return false;

    const juce::int64 now = *position->getTimeInSamples();
    const juce::int64 expected = expectedTimeInSamples;
    expectedTimeInSamples = now + numSamples;
    if (expected < 0)
        return false;
    // The transport's count, not the wall clock: an offline render that takes longer than real time
    // must sound like playback. A stopped transport keeps its count and clears nothing.
    const double rate = sampleRate;
    const auto jump = std::abs ((double) (now - expected));
    return jump != (double) numSamples && jump > discontinuitySeconds * (rate > 0.0 ? rate : 44100.0);
}

void DelayProcessor::clearLines() noexcept
{
    for (auto& tap : taps)
        if (!tap->line.hasBeenCleared())
            tap->line.clear();
}

// ---- Preparation and processing ----------------------------------------------------------------

void DelayProcessor::prepareInternal (double rate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    const int lineLength = (int) (lineSeconds * rate);
    for (int k = 0; k < numTaps; ++k)
    {
        auto& tap = *taps[(size_t) k];
        if (tap.line.getNumSamples() != lineLength)
        {
            tap.line.setSize (2, lineLength);
            tap.line.clear();
            tap.writePosition = 0.0;
        }
        if (tap.scratch.getNumSamples() != blockSize)
        {
            tap.scratch.setSize (2, blockSize);
            tap.scratch.clear();
        }
        tap.midi.ensureSize (midiScratchBytes);
        tap.filter.presetsEnabled = false;
        tap.filter.prepareToPlay (rate, blockSize);

        auto& tp = tapParameters[(size_t) k];
        tp.timeUnits = unitsOf (tp.time->getUnits());
        tp.offsetUnits = unitsOf (tp.offset->getUnits());
    }
    expectedTimeInSamples = -1;
}

void DelayProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || taps[0]->line.getNumSamples() == 0)
        return;

    if (taps[0]->scratch.getNumSamples() != n)
        for (auto& tap : taps)
            tap->scratch.setSize (2, n, false, false, true);

    if (panGainsResetRequested.exchange (false, std::memory_order_acq_rel))
        for (auto& tap : taps)
            tap->lastPanGain = { 0.0f, 0.0f };

    updateTapTimes();
    if (hasTransportJumped (n))
        clearLines();

    for (auto& tap : taps)
        RingBuffer::copyIntoRingWithRamp (tap->line, (int) tap->writePosition, buffer, 1.0f, 1.0f);

    const float dryGain = dbToGain (dryParam->getCurrentValue());
    if (!buffer.hasBeenCleared())
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGainRamp (c, 0, n, lastDryGain, dryGain);
    lastDryGain = dryGain;

    const float wetGain = dbToGain (wetParam->getCurrentValue());
    for (int k = 0; k < numTaps; ++k)
        processTap (k, buffer, midi, wetGain);
}

void DelayProcessor::processTap (int index, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                 float wetGain) noexcept
{
    auto& tap = *taps[(size_t) index];
    const auto& tp = tapParameters[(size_t) index];
    const int n = buffer.getNumSamples();
    const int length = tap.line.getNumSamples();

    const float m = wetGain * dbToGain (tp.mix->getCurrentValue());
    if (m < inaudibleGain)
        return;

    const float p = juce::jlimit (0.0f, 1.0f, tp.pan->getNormalisedValue());
    const float panGains[2] = { std::pow (10.0f, -3.0f * std::pow (2.0f * p, 3.0f) * 0.05f),
                                std::pow (10.0f, -3.0f * std::pow (2.0f - 2.0f * p, 3.0f) * 0.05f) };

    if (tap.delaySamples < n)
        tap.delaySamples = n;

    // Indices more than two lines behind (one measure longer than the line at very slow tempi) are
    // outside it; the read and the writes based on it are skipped.
    auto indexBehind = [length] (double index) -> int
    {
        const auto i = (juce::int64) std::floor (index + 2.0 * length);
        return i < 0 ? -1 : (int) (i % length);
    };

    const int blockStart = (int) tap.writePosition;
    const int readIndex = indexBehind (blockStart - tap.delaySamples - tap.offsetSamples);
    tap.writePosition = (double) ((blockStart + n) % length);

    const bool isTimeChanging = tap.delaySamples != tap.previousDelaySamples;
    if (readIndex >= 0)
        RingBuffer::copyFromRingWithRamp (tap.scratch, tap.line, readIndex, isTimeChanging ? 0.0f : 1.0f, 1.0f);
    else
        // Nothing valid to read: last block's echo must not be fed back and replayed.
        tap.scratch.clear();

    if (isTimeChanging)
    {
        // The old read position (offset included: it is what was playing) fades out over the block.
        const int oldIndex = indexBehind (blockStart - tap.previousDelaySamples - tap.offsetSamples);
        if (oldIndex >= 0)
            RingBuffer::addFromRingWithRamp (tap.scratch, tap.line, oldIndex, 1.0f, 0.0f);
        tap.previousDelaySamples = tap.delaySamples;
    }

    // Fed back offsetSamples behind this block's input, before the filter: repeats are spaced by
    // the delay time and recirculate unfiltered.
    const float feedback = juce::jlimit (0.0f, 1.0f, tp.feedback->getCurrentValue() / 100.0f);
    const int feedbackIndex = indexBehind (blockStart - tap.offsetSamples);
    if (feedbackIndex >= 0)
        RingBuffer::addIntoRingWithRamp (tap.line, feedbackIndex, tap.scratch, tap.lastFeedbackGain, feedback);
    tap.lastFeedbackGain = feedback;

    tap.midi.clear();
    tap.midi.addEvents (midi, 0, n, 0);
    tap.filter.processBlock (tap.scratch, tap.midi);

    // Summed to mono, then panned; the wet gain enters once (within m).
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        const float target = panGains[c] * m;
        // A buffer marked clear holds zeros, so adding is right for it too.
        for (int s = 0; s < 2; ++s)
            buffer.addFromWithRamp (c, 0, tap.scratch.getReadPointer (s), n, tap.lastPanGain[(size_t) c], target);
        tap.lastPanGain[(size_t) c] = target;
    }
}

// ---- Notifications, state and panel ------------------------------------------------------------

void DelayProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    sendChangeMessage();
}

void DelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto& tap : taps)
        tap->filter.setPlayHead (newPlayHead);
}

void DelayProcessor::saveExtraState (juce::ValueTree tree)
{
    for (int k = 0; k < numTaps; ++k)
        taps[(size_t) k]->filter.fillStateTree (tree.getOrCreateChildWithName ("filter" + juce::String (k), nullptr));
}

void DelayProcessor::loadExtraState (juce::ValueTree tree)
{
    for (int k = 0; k < numTaps; ++k)
    {
        auto& tap = *taps[(size_t) k];
        const auto child = tree.getChildWithName ("filter" + juce::String (k));
        tap.filter.restoreFromTree (child.isValid() ? child : tree);
    }

    // Older presets kept the wet share as a percentage.
    const auto legacyMix = tree.getChildWithName (mixID);
    const auto legacyText = legacyMix[valueID].toString().trim();
    if (legacyMix.isValid() && legacyText.isNotEmpty() && legacyText.containsOnly ("0123456789.-+eE"))
    {
        const double percent = legacyText.getDoubleValue();
        if (std::isfinite (percent))
            wetParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) percent / 100.0f), false, 0.0);
        tree.getOrCreateChildWithName (wetID, nullptr).setProperty (valueID, wetParam->getCurrentValue(), nullptr);
    }

    // A state from before the dB ranges.
    if (wetParam->getCurrentRange().start == 0.0f)
        for (auto* p : { wetParam, dryParam })
        {
            p->setRange (-80.0f, 0.0f);
            p->setCurrentRange (-80.0f, 0.0f);
            p->setUnits ("dB");
            p->setSkew (3.0f);
            p->setDefaultValue (0.7f, true);
        }

    for (auto& tp : tapParameters)
        if (auto* vo = tp.res->getValueObject())
            vo->resetCurrentRange();

    setSweepDepths();

    mixParam->setNormalisedValue (1.0f, false, 0.0);
    // The echoes of the loaded state fade in from silence; the audio thread owns the gains.
    panGainsResetRequested.store (true, std::memory_order_release);
}

void DelayProcessor::setSweepDepths()
{
    // Depths are kept per modulator position on the Freq value objects, which the tap filters
    // share; each filter's own LFO set its depth at position 0 there, where the delay keeps tap 1's
    // LFO. Every position is set, so tap 1's LFO reaches tap 2's filter at no depth at all.
    for (int k = 0; k < numTaps; ++k)
        if (auto* vo = tapParameters[(size_t) k].freq->getValueObject())
            for (int m = 0; m < numTaps; ++m)
                vo->setModScalar (m, m == k ? 0.5f : 0.0f);
}
