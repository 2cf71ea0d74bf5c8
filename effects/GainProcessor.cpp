#include "effects/GainProcessor.h"

#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    gainEffectType, [] { return std::unique_ptr<InternalPlugin> (new GainProcessor()); });
} // namespace

GainProcessor::GainProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = gainEffectType;

    // The host reads the default as a position on the skewed travel: 100/124, the linear share of
    // 0 dB, would land on +16 dB there, so the default is stored as 0 dB's own position (the centre).
    gainParam = EffectParameters::add (*this, { "Gain", nullptr, silenceDb, 24.0f, 0.0f, "dB", 0.0f, 0.0f });
}

void GainProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const double gainDb = (double) gainParam->getCurrentValue();
    const double target = gainDb > (double) silenceDb && std::isfinite (gainDb) ? std::pow (10.0, 0.05 * gainDb) : 0.0;
    if (n > 0 && !buffer.hasBeenCleared())
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.applyGainRamp (c, 0, n, (float) lastGain, (float) target);
    lastGain = target;
}
