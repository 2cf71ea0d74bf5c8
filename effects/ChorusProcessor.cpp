/*
 * Sets up a modulated delay as a chorus and supplies the steps its base leaves open: reacting to
 * the stereo switch, restoring the depth range and mixing the swept copy with the input.
 */
#include "effects/ChorusProcessor.h"

#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    chorusEffectType, [] { return std::unique_ptr<InternalPlugin> (new ChorusProcessor()); });
} // namespace

ChorusProcessor::ChorusProcessor()
    : ModulatedDelayProcessor (ringSeconds, true)
{
    juce::ignoreUnused (isRegistered);
    typeId = chorusEffectType;

    // The order of these calls sets the parameter indices.
    addMixMirror();
    addFreq (0.125f, 0.5f);
    addDelay();
    depthParam = addParam (new MidiParam ("Depth", *lfo.ampParam));
    depthParam->setName ("Depth");
    depthParam->setDefaultValue (0.5f, true);
    EffectParameters::setExactValue (*depthParam, 50.0f);
    using S = EffectParameters::Spec;
    stereoParam = EffectParameters::add (*this, S{ "Stereo", nullptr, 0.0f, 1.0f, 1.0f });
    stereoParam->setTriggerMode (0);

    lfo.generator->stereo = true;
    lfo.generator->rerender();
    registerParametersAndUser();
}

void ChorusProcessor::parameterMoved (int parameterIndex, float newValue)
{
    // The null test covers calls that arrive before the constructor has added the parameter.
    if (stereoParam != nullptr && parameterIndex == stereoParam->getParameterIndex())
        lfo.generator->stereo = newValue != 0.0f;
}

bool ChorusProcessor::sweepsChannelsApart() const noexcept
{
    return stereoParam != nullptr && stereoParam->getCurrentValue() != 0.0f;
}

void ChorusProcessor::restoreRanges()
{
    // Leaves the handle untouched when it already has the percent range.
    const auto depth = depthParam->getFullRange();
    if (depth.start == 0.0f && depth.end == 100.0f && depthParam->getUnits() == "%")
        return;
    depthParam->setRange (0.0f, 100.0f);
    depthParam->setCurrentRange (0.0f, 100.0f);
    depthParam->setUnits ("%");
}

void ChorusProcessor::combine (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet) noexcept
{
    const int n = block.getNumSamples();
    // The input is scaled before the copy is added, so the gains stay separate: input 1 and copy
    // 0.5 give 0.7 + 0.35 = 1.05. Channels after the second get the dry gain only.
    for (int c = 0; c < block.getNumChannels(); ++c)
        if (!block.hasBeenCleared())
            block.applyGain (c, 0, n, dryGain);
    for (int c = 0; c < juce::jmin (2, block.getNumChannels()); ++c)
        block.addFrom (c, 0, wet, c, 0, n, wetGain);
}
