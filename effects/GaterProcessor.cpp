#include "effects/GaterProcessor.h"

#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    chanceGateEffectType, [] { return std::unique_ptr<InternalPlugin> (new GaterProcessor()); });
} // namespace

GaterProcessor::GaterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = chanceGateEffectType;
    mixParam->setNormalisedValue (1.0f, false, 0.0);

    // The envelope is no modulator of the list, so its times travel as this effect's own.
    addParam (new MidiParam ("Attack", *envelope.attackParam))->persistence = 0;
    addParam (new MidiParam ("Release", *envelope.releaseParam))->persistence = 0;
    // A finished attack goes straight to the held level, and that level is full: the open gate
    // passes the input at unity, and the attack's peak is no louder than that.
    envelope.decayEnabled.store (false);
    EffectParameters::setExactValue (*envelope.sustainParam, 100.0f);
    envelope.sendChangeMessage();
    envelope.updateTimes();
    registerParametersAndUser();
}

GaterProcessor::~GaterProcessor()
{
    stopLoadSaveThread();
}

void GaterProcessor::prepareInternal (double rate, int blockSize)
{
    setPlayConfigDetails (2, 2, rate, juce::jmax (1, blockSize));
    envelope.setSampleRate ((int) rate);
}

int GaterProcessor::stepOf (double ppq) noexcept
{
    // Far beyond any song; keeps the conversion to int defined for a damaged position.
    if (!std::isfinite (ppq) || std::abs (ppq) > 1.0e8)
        return 0;
    return (int) (ppq * 4.0) % gridSteps;
}

void GaterProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The gate always runs fully wet. The frame's Mix is no host parameter of this effect, so
    // putting it back needs no notification.
    if (mixParam->getNormalisedValue() != 1.0f)
        mixParam->setNormalisedValue (1.0f, false, 0.0);

    double p = 0.0;
    if (auto position = sharedData->playHead.getPosition())
        if (auto ppq = position->getPpqPosition())
            p = *ppq;

    const int s = stepOf (p);
    if (s != previousStep)
    {
        const int i = s % gridSteps;
        if (sequence.draw (i))
        {
            sequence.currentStep.store (i);
            envelope.noteOn (true);
        }
        else
        {
            envelope.noteOff (true);
        }
    }
    previousStep = s;

    const float level = envelope.getNextSample (buffer.getNumSamples());
    gateNode.setExtraGain (juce::jlimit (closedGain, 1.0f, level));
    gateNode.process (buffer);
}

void GaterProcessor::loadExtraState (juce::ValueTree tree)
{
    sequence.load (tree);
}

void GaterProcessor::saveExtraState (juce::ValueTree tree)
{
    sequence.save (tree);
}
