/*
 * Turns the base class's modulated delay into a vibrato. The constructor adds the parameters and
 * brings the LFO to full swing, and combine puts the wet copy in place of the dry signal.
 */
#include "effects/VibratoProcessor.h"

#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    vibratoEffectType, [] { return std::unique_ptr<InternalPlugin> (new VibratoProcessor()); });
} // namespace

VibratoProcessor::VibratoProcessor()
    : ModulatedDelayProcessor (ringSeconds)
{
    juce::ignoreUnused (isRegistered);
    typeId = vibratoEffectType;

    addMixMirror();
    addDelay();
    using S = EffectParameters::Spec;
    depthParam = EffectParameters::add (
        *this, S{ "Depth", nullptr, 0.0f, 100.0f, 0.0f, "%", EffectParameters::unset, 0.5f, true, 50.0f });
    addFreq (1.0f / 64.0f, 0.25f);
    skewParam = addParam (new MidiParam ({}, *lfo.skewParam));

    // Must run before the amplitude is set: on the 0..1 range a plain 1 is full swing, while on
    // the LFO's own 0..100 % range it would be one hundredth.
    restoreRanges();
    WaveGenProcessor::setInitialValue (*lfo.ampParam, 1.0f);
    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    lfo.generator->stereo = false;
    lfo.generator->rerender();
    registerParametersAndUser();
}

void VibratoProcessor::restoreRanges()
{
    // The sweep always spans the whole depth: the LFO's amplitude is a plain factor at 1.
    lfo.useUnitAmplitude();
}

// Overwrites instead of adding, so no dry signal is left in the first two channels.
void VibratoProcessor::combine (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet) noexcept
{
    for (int c = 0; c < juce::jmin (2, block.getNumChannels()); ++c)
        block.copyFrom (c, 0, wet, c, 0, block.getNumSamples());
}
