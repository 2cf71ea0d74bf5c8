#include "effects/AutoFilterProcessor.h"

#include "base/MessageThreadSetUp.h"
#include "base/SharedFolders.h"
#include "base/ThreadChecks.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier filterTypeID ("filterType");
const juce::Identifier orderID ("order");
const juce::Identifier lfoID ("LFO");

constexpr float silenceDb = -100.0f;
constexpr float maxResonance = 12.0f;

// Sets a parameter's value exactly as given: a value set through the normalised path would come
// back rounded after a skewed round trip.
void setExactValue (MidiParam& p, float plainValue)
{
    auto* vo = p.getValueObject();
    vo->setValue (plainValue, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (plainValue));
}

bool usesGain (int type) noexcept
{
    return type >= MultiModeFilter::lowShelf;
}

bool hasOrderDependentResonance (int type) noexcept
{
    return type == MultiModeFilter::lowPass || type == MultiModeFilter::highPass || type == MultiModeFilter::lowShelf ||
           type == MultiModeFilter::highShelf;
}

// The top of the "Res" range for a type and order. Steep passes and shelves multiply their
// resonance peaks (Q to the power of the order), so the range shrinks with the order.
float getHighestResonance (int type, int order) noexcept
{
    return hasOrderDependentResonance (type) ? maxResonance / (float) juce::jmax (1, order) : maxResonance;
}

const bool isRegistered = InternalEffectFactory::registerBuilder (
    autoFilterEffectType, [] { return std::unique_ptr<InternalPlugin> (new AutoFilterProcessor()); });
} // namespace

AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = autoFilterEffectType;
    // Only the panel's spectrum view reads the analyser.
    analyser.setFedOnDemand (true);

    // The same settings the frame gives its own limiter.
    ownLimiter.setThreshold (limiter.getThreshold());
    ownLimiter.setAttack (limiter.getAttack());
    ownLimiter.setRelease (limiter.getRelease());

    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    enabledMirror = addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
    mixMirror->setDefaultValue (1.0f, true);

    freqParam = addParam (new MidiParam ("Freq", melSpectrumRange()));
    freqParam->setUnits ("Hz");
    freqParam->setDefaultValue (0.5f, true);
    setExactValue (*freqParam, 8000.1f);

    auto lfo = getOrCreateModulator (lfoModulator, freqParam);

    resParam = addParam (new MidiParam ("Res", juce::NormalisableRange<float> (0.01f, 10.0f)));
    resParam->setSkewForCentre (2.0f);
    resParam->setDefaultValue (0.5f, true);
    setExactValue (*resParam, 1.0f);

    gainParam = addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (-24.0f, 24.0f)));
    gainParam->setUnits ("dB");
    gainParam->setSkewForCentre (-6.0f);
    gainParam->setDefaultValue (0.0f, false);
    setExactValue (*gainParam, 0.0f);

    filter.setEnabled (true);
    filter.setInUse (true);

    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        wave->setTypeLocked (true);
        struct Mirror
        {
            MidiParam* source;
            const char* hostName;
            const char* displayName;
            float defaultNormalised;
        };
        const Mirror mirrors[] = { { wave->freqParam, "LFO Freq", "LFO Freq", -1.0f },
                                   { wave->ampParam, "LFO Amp", "LFO %", -1.0f },
                                   { wave->skewParam, "LFO Warp", "LFO Skew", 0.5f },
                                   { wave->phaseParam, "LFO Phase", "LFO Phase", 0.5f } };
        for (const auto& m : mirrors)
        {
            auto* p = addParam (new MidiParam (m.hostName, *m.source));
            p->setName (m.displayName);
            if (m.defaultNormalised >= 0.0f)
                p->setDefaultValue (m.defaultNormalised, true);
        }
    }

    // A host may build the processor (a DJ filter of the top processor) on a thread of its own:
    // listener lists belong to the message thread.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<InternalPlugin> (this)]
        {
            if (auto* filter = dynamic_cast<AutoFilterProcessor*> (weak.get()))
                for (auto* p : filter->params)
                    p->addChangeListener (filter);
        });

    if (auto first = getModulator (0))
        first->enabled.store (true);
    createModulator (blankModulator);

    setFilterType (MultiModeFilter::lowPass);
    registerParametersAndUser();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    // A load pass reaches the filter through loadExtraState and the parameters' listeners.
    stopLoadSaveThread();
    // The parameters go with the filter: off the message thread they need no farewell.
    if (ThreadChecks::mayUseMessageThreadState())
        for (auto* p : params)
            if (p != nullptr)
                p->removeChangeListener (this);
}

// ---- Type, order and ranges --------------------------------------------------------------------

void AutoFilterProcessor::setFilterType (int newType)
{
    filter.setFilterType (juce::jlimit ((int) MultiModeFilter::lowPass, (int) MultiModeFilter::peakDefault, newType));
    updateParameterRanges();
}

void AutoFilterProcessor::setOrder (int newOrder)
{
    filter.setOrder (juce::jlimit (1, MultiModeFilter::maxStages, newOrder));
    updateParameterRanges();
}

void AutoFilterProcessor::updateParameterRanges()
{
    if (sharedData->getSampleRate() <= 0.0)
        return;

    const float highestQ = getHighestResonance (getFilterType(), getOrder());
    resParam->setRange (0.1f, highestQ);
    resParam->setCurrentRange (0.1f, highestQ);
    gainParam->setEnabled (usesGain (getFilterType()));
    requestCoefficientUpdate();
}

// ---- Preparation and processing ----------------------------------------------------------------

double AutoFilterProcessor::getDesignRate() const noexcept
{
    const double own = preparedRate.load (std::memory_order_relaxed);
    return own > 0.0 ? own : sharedData->getSampleRate();
}

void AutoFilterProcessor::prepareInternal (double rate, int blockSize)
{
    if (!(rate > 0.0) || !std::isfinite (rate))
        return;

    preparedRate.store (rate);
    const int glideSamples = (int) std::floor (rate * glideSeconds);
    for (auto* ramp : { &frequencyRamp, &gainRamp, &qRamp })
        ramp->setLengthAndJump (glideSamples);

    // Coefficients glide over 10 ms at the real rate (441 samples at 44.1 kHz).
    filter.setSampleRate ((float) rate);

    ownLimiter.setAttack ((float) (rate / 1000.0));
    ownLimiter.setRelease ((float) (rate * 100.0 / 1000.0));
    requestCoefficientUpdate();
    analyser.prepareToPlay (rate, blockSize);
}

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    analyser.setPlayHead (playHead);
}

void AutoFilterProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    const float frequencyHz = freqParam->getCurrentValue();
    const float gainDb = gainParam->getCurrentValue();
    const float resonance = resParam->getCurrentValue();
    if (std::isfinite (frequencyHz))
        frequencyRamp.setTargetValue (frequencyHz);
    if (std::isfinite (gainDb))
    {
        if (gainDb != gainTargetDb)
        {
            gainTargetDb = gainDb;
            gainTarget = juce::jlimit (0.001f, 100.0f, gainDb <= silenceDb ? 0.0f : std::pow (10.0f, gainDb * 0.05f));
        }
        gainRamp.setTargetValue (gainTarget);
    }
    // Q stays within the range the type and order allow even when "Res" holds a value from before
    // an order change or from a stored state: an eighth-order low pass at Q 10 would peak at
    // +160 dB.
    if (std::isfinite (resonance))
        qRamp.setTargetValue (juce::jlimit (0.01f, getHighestResonance (getFilterType(), getOrder()), resonance));

    const bool isGliding = frequencyRamp.isRamping() || gainRamp.isRamping() || qRamp.isRamping();
    if (isGliding)
    {
        frequencyRamp.skip (n);
        gainRamp.skip (n);
        qRamp.skip (n);
    }
    if (coefficientsRequested.exchange (false, std::memory_order_acq_rel) || isGliding)
        updateCoefficients();

    const bool rests = outputDiscarded && !analyser.isFeedingDisplays();
    if (isResting && !rests)
        filter.settle();
    isResting = rests;

    filterBlock (buffer);
    // The analyser only reads the block: its feed is called directly rather than through a frame
    // of its own.
    analyser.processInternal (buffer, midi);

    // Blended with a dry copy, the filtered signal would comb against it; the all-pass cascade
    // gives the dry copy the same phase shift.
    auto& dry = getDryBuffer();
    if (!isResting && mixWhenNested && getWetTarget() < 1.0f && mixParam->getNormalisedValue() < 1.0f &&
        dry.getNumSamples() == n && dry.getNumChannels() > 0)
        filter.processAllPass (dry);

    if (isTopLevel())
        ownLimiter.process (buffer);
}

void AutoFilterProcessor::processBlockWithPartner (juce::AudioBuffer<float>& buffer, AutoFilterProcessor& partner,
                                                   juce::AudioBuffer<float>& partnerBuffer, juce::MidiBuffer& midi)
{
    pairing.partner = &partner;
    pairing.partnerBuffer = &partnerBuffer;
    pairing.midi = &midi;
    processBlock (buffer, midi);
    // This block did not reach its filter (a load, no samples): the partner runs on its own.
    if (pairing.partner != nullptr)
    {
        pairing.partner = nullptr;
        partner.processBlock (partnerBuffer, midi);
    }
}

void AutoFilterProcessor::filterBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    // The leader of a pair: the partner's whole block runs now, and filters both blocks when it
    // gets to its own filter. Each filter's design was made from its own inputs before, and the two
    // share nothing, so the order of the rest does not matter.
    if (auto* partner = pairing.partner)
    {
        pairing.partner = nullptr;
        partner->pairing.leader = this;
        partner->pairing.leaderBuffer = &buffer;
        partner->processBlock (*pairing.partnerBuffer, *pairing.midi);
        if (partner->pairing.leader == nullptr)
            return;
        // The partner's block did not get to its filter: this one filters alone.
        partner->pairing.leader = nullptr;
        if (!isResting)
            filter.processBlock (buffer);
        return;
    }

    auto* leader = pairing.leader;
    auto* leaderBuffer = pairing.leaderBuffer;
    pairing.leader = nullptr;
    // A resting filter (see setOutputDiscarded) leaves its block as it is.
    if (leader != nullptr && leader->isResting)
        leader = nullptr;
    if (isResting)
    {
        if (leader != nullptr)
            leader->filter.processBlock (*leaderBuffer);
        return;
    }
    if (leader != nullptr && leaderBuffer->getNumSamples() == buffer.getNumSamples() &&
        leaderBuffer->getNumChannels() >= 2 && buffer.getNumChannels() >= 2)
    {
        MultiModeFilter::processPair (leader->filter, leaderBuffer->getArrayOfWritePointers(), filter,
                                      buffer.getArrayOfWritePointers(), buffer.getNumSamples());
        return;
    }
    if (leader != nullptr)
        leader->filter.processBlock (*leaderBuffer);
    filter.processBlock (buffer);
}

void AutoFilterProcessor::updateCoefficients() noexcept
{
    const double rate = getDesignRate();
    if (rate <= 0.0 || !filter.isEnabled() || !filter.isInUse() || getOrder() == 0)
        return;

    const float frequencyHz = frequencyRamp.getCurrentValue();
    if (frequencyHz == 0.0f || qRamp.getCurrentValue() == 0.0f)
        return;
    // The Q glide may still come down from a value the previous type or order allowed: the design
    // itself stays within what the present ones allow.
    const float q = juce::jmin (qRamp.getCurrentValue(), getHighestResonance (getFilterType(), getOrder()));

    // The filter clamps the frequency below Nyquist at every rate and shares the gain out over
    // its stages.
    filter.design ((float) rate, frequencyHz, q, gainRamp.getCurrentValue());
    responseDirty.store (true, std::memory_order_release);
}

// ---- Parameter changes -------------------------------------------------------------------------

void AutoFilterProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Parameter changes mean nothing to the filter before a rate is known; the frame's own
    // broadcasters (load and save requests, the content client) are always handled.
    const bool isOwnParameter =
        std::any_of (params.begin(), params.end(), [source] (MidiParam* p) { return p == source; });
    if (isOwnParameter && sharedData->getSampleRate() <= 0.0)
        return;

    InternalPlugin::changeListenerCallback (source);
    if (source == resParam || source == gainParam)
        requestCoefficientUpdate();
}

// ---- Response curve ----------------------------------------------------------------------------

void AutoFilterProcessor::computeResponseCurve (int numPoints)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!responseDirty.load (std::memory_order_acquire))
        return;

    const int m = juce::jlimit (0, maxResponsePoints, numPoints);
    response.resize (m);
    const double rate = getDesignRate();
    if (filter.isEnabled() && filter.isInUse())
    {
        for (int i = 0; i < m; ++i)
        {
            const float x = juce::jlimit (0.0f, 1.0f, (float) (i + 1) / (float) m);
            const double frequencyHz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, x);
            // The published design is read whole; order 0 gives 1 (0 dB).
            const double r = filter.getMagnitudeForFrequency (frequencyHz, rate);
            const double db = r > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (r)) : -100.0;
            response.set (i, -db);
        }
    }
    responseDirty.store (false, std::memory_order_release);

    juce::WeakReference<InternalPlugin> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* self = dynamic_cast<AutoFilterProcessor*> (weak.get()))
            {
                self->responsePoints.clearQuick();
                self->sendChangeMessage();
            }
        });
}

const juce::Array<juce::Point<float>>& AutoFilterProcessor::getResponsePoints()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (responsePoints.isEmpty())
        for (int i = 0; i < response.size(); ++i)
            responsePoints.add ({ (float) i, (float) response[i] });
    return responsePoints;
}

// ---- State and panel ---------------------------------------------------------------------------

void AutoFilterProcessor::loadExtraState (juce::ValueTree tree)
{
    // Stored values index the filter's stages: a crafted or damaged state must never reach past
    // them. Type 0 (and below) reads as low pass.
    const auto readClampedInt = &EffectParameters::readClampedInt;
    const int type =
        readClampedInt (tree, filterTypeID, MultiModeFilter::lowPass, MultiModeFilter::peakDefault, getFilterType());
    const int order = readClampedInt (tree, orderID, 1, MultiModeFilter::maxStages, juce::jmax (1, getOrder()));
    filter.setFilterType (type);
    filter.setOrder (order);

    resParam->setRange (0.01f, 10.0f);
    if (auto* vo = resParam->getValueObject())
        vo->resetCurrentRange();

    const auto lfoState = tree.getChildWithName (lfoID);
    if (lfoState.isValid())
        if (auto lfo = getOrCreateModulator (lfoModulator, freqParam))
            lfo->restoreState (lfoState);

    // The coefficient glide length was set from the real rate in preparation; it is not reset to a
    // fixed rate here.
    updateParameterRanges();
    sendChangeMessage();
}

void AutoFilterProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty (filterTypeID, getFilterType(), nullptr);
    tree.setProperty (orderID, getOrder(), nullptr);
}
