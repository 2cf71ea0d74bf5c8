/*
 * Wraps a SimpleLimiter as an effect: audio, panel and saved state all go to the one effectLimiter
 * member, and this class adds only the registration and the stereo layout.
 */
#include "effects/LimiterProcessor.h"

#include "effect_ui/LimiterControl.h"
#include "hosting/InternalEffectFactory.h"

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    limiterEffectType, [] { return std::unique_ptr<InternalPlugin> (new LimiterProcessor()); });
} // namespace

LimiterProcessor::LimiterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = limiterEffectType;
    registerParametersAndUser();
}

LimiterProcessor::~LimiterProcessor()
{
    // The load pass calls this class's state overrides.
    stopLoadSaveThread();
}

void LimiterProcessor::prepareInternal (double rate, int blockSize)
{
    // Only the play configuration is set, with a block size of at least 1; the limiter itself is
    // not told the rate.
    setPlayConfigDetails (2, 2, rate, juce::jmax (1, blockSize));
}

void LimiterProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    effectLimiter.process (buffer);
}

ColorShiftingComponent* LimiterProcessor::createInternalUI()
{
    // The panel works on the limiter through a plain pointer, so it must not outlive this
    // processor. No reference to the panel is kept here.
    auto* control = new LimiterControl (&effectLimiter);
    control->setSize (panelWidth, panelHeight);
    // Brings the new panel in line with the limiter's present settings.
    control->updateFromLimiter();
    return control;
}

void LimiterProcessor::loadExtraState (juce::ValueTree tree)
{
    effectLimiter.loadState (tree);
}

void LimiterProcessor::saveExtraState (juce::ValueTree tree)
{
    effectLimiter.saveState (tree);
}
