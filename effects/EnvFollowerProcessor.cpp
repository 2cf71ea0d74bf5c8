/*
 * Measures a block's loudness in dB and uses it as the gate of an envelope: rising above the
 * threshold starts a note, falling below it releases one. The level and the envelope value go to
 * atomics and display queues, while the audio buffer is only read. Attack and release edits take a
 * separate path: parameterMoved raises a flag and a message-thread timer turns it into a change
 * message. The envelope gets its rate in prepareInternal, and until then such edits raise no flag.
 */
#include "effects/EnvFollowerProcessor.h"

#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
constexpr int changePollMs = 40;

const bool isRegistered = InternalEffectFactory::registerBuilder (
    envelopeFollowerEffectType, [] { return std::unique_ptr<InternalPlugin> (new EnvFollowerProcessor()); });
} // namespace

EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = envelopeFollowerEffectType;
    enabledParam->setNormalisedValue (0.0f, false, 0.0);

    using S = EffectParameters::Spec;
    EffectParameters::add (*this, S{ "Mode", nullptr, 0.0f, 1.0f, 1.0f, "", EffectParameters::unset, 0.0f })
        ->setTriggerMode (0);
    EffectParameters::add (*this, S{ "Threshold", nullptr, -100.0f, -6.0f, 0.0f, "dB", -40.0f, -40.0f });
    // These follow Mode and Threshold in the order of ParameterIndex, because processing and
    // parameterMoved address the list by index.
    const std::pair<MidiParam*, const char*> links[] = {
        { envelope.attackParam, "A" },
        { envelope.decayParam, "D" },
        { envelope.sustainParam, "S" },
        { envelope.releaseParam, "R" },
        { envelope.attackSlopeParam, "A Slope" },
        { envelope.releaseSlopeParam, "R Slope" },
    };
    for (const auto& [source, displayName] : links)
    {
        auto* p = addParam (new MidiParam (source->getName(), *source));
        p->setName (displayName);
        // The envelope is no modulator of the list, so its settings travel as this effect's own.
        p->persistence = 0;
    }

    envelope.sendChangeMessage();
    registerParametersAndUser();
    changePoller.startTimer (changePollMs);
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    // The timer calls back into this object, so it stops before teardown begins.
    changePoller.stopTimer();
    stopLoadSaveThread();
}

void EnvFollowerProcessor::prepareInternal (double rate, int blockSize)
{
    setPlayConfigDetails (2, 2, rate, juce::jmax (1, blockSize));
    envelope.setSampleRate ((int) rate);
    rateKnown.store (rate > 0.0);
}

void EnvFollowerProcessor::parameterMoved (int index, float)
{
    if ((index == attackIndex || index == releaseIndex) && rateKnown.load())
        changeWanted.store (true, std::memory_order_release);
}

void EnvFollowerProcessor::ChangePoller::timerCallback()
{
    // Exchange reads and clears in one step: several moves within 40 ms become one message, and a
    // move landing just after it is kept for the next poll.
    if (owner.changeWanted.exchange (false, std::memory_order_acq_rel))
        owner.sendChangeMessage();
}

void EnvFollowerProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    levelL.store (buffer.getRMSLevel (0, 0, n));
    if (buffer.getNumChannels() >= 2)
        levelR.store (buffer.getRMSLevel (1, 0, n));
    previousEnvelopeValue.store (envelopeValue.load());

    // The mean of the two RMS values, not of their powers: 0.5 and 0 give 0.25, about -12 dB.
    const float level = 0.5f * levelL.load() + 0.5f * levelR.load();
    // A non-finite input measures as silence rather than poisoning the trigger.
    const float db =
        level > 0.0f && std::isfinite (level) ? juce::jmax (silenceDb, 20.0f * std::log10 (level)) : silenceDb;
    const float threshold = getParam (thresholdIndex)->getCurrentValue();
    // A sustained loud signal triggers once, since a running, unreleased envelope is left alone; a
    // level exactly at the threshold changes nothing.
    if (db > threshold && (!envelope.isRunning() || isReleasing()))
    {
        envelope.noteOn (true);
        releasing.store (false);
    }
    else if (db < threshold && envelope.isRunning() && !isReleasing())
    {
        envelope.noteOff (true);
        releasing.store (true);
    }

    envelopeValue.store (envelope.getNextSample (n));
    const float pushed[2] = { db, envelopeValue.load() };
    levelQueue->push (&pushed[0], 1);
    envelopeQueue->push (&pushed[1], 1);
}
