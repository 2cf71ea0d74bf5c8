/*
 * Multiplies the incoming audio by a gain made from an embedded wave generator, one prepared block
 * at a time. Depth, Freq and Skew are wrapped around the generator's own parameter values, so the
 * rendered wave already carries them and processing only adds the offset that goes with the depth.
 * Preparation must come first, since it gives the generator its buffer and the depth glide its
 * length.
 */
#include "effects/TremoloProcessor.h"

#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
// The builder is registered as a side effect of initialising this constant; the constructor names
// it so that it does not count as unused.
const bool isRegistered = InternalEffectFactory::registerBuilder (
    tremoloEffectType, [] { return std::unique_ptr<InternalPlugin> (new TremoloProcessor()); });
} // namespace

TremoloProcessor::TremoloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = tremoloEffectType;

    lfo.generator->stereo = false;

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));

    depthParam = addParam (new MidiParam ("Depth", *lfo.ampParam));
    depthParam->setName ("Depth");
    depthParam->setPlainValue (8.0f);

    freqParam = addParam (new MidiParam ("Freq", *lfo.freqParam));
    {
        juce::NormalisableRange<float> bars (1.0f / 256.0f, 0.5f);
        bars.setSkewForCentre (0.25f);
        freqParam->setModeRange (ParameterValueObject::beatModeIndex, bars, 0, false);
    }
    freqParam->setQuantiseType (5);
    freqParam->setDefaultValue (0.5f, true);
    freqParam->setPlainValue (0.1f);

    skewParam = addParam (new MidiParam ({}, *lfo.skewParam));

    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    lfo.generator->rerender();
    registerParametersAndUser();
}

TremoloProcessor::~TremoloProcessor()
{
    // Waits before the members are destroyed, as a load or save still running would use lfo.
    waitForLoadSaveThread();
}

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void TremoloProcessor::prepareInternal (double rate, int blockSize)
{
    setPlayConfigDetails (2, 2, rate, blockSize);
    lfo.prepareToPlay (rate, blockSize);
    depthRamp.setLengthAndJump (juce::jmax (1, (int) std::floor (rate * WaveGenProcessor::rampSeconds)));
    depthRamp.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, depthParam->getNormalisedValue()));
}

void TremoloProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    auto& wave = lfo.outputBuffer;
    const int chunk = wave.getNumSamples();
    if (channels == 0 || chunk == 0)
        return;

    const float depth = depthParam->getNormalisedValue();
    // A depth that is not finite leaves the previous target in place.
    if (std::isfinite (depth))
        depthRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, depth));

    // The LFO's buffer holds one prepared block: longer blocks are taken a piece at a time.
    for (int start = 0; start < n; start += chunk)
    {
        const int m = juce::jmin (chunk, n - start);
        lfo.render (wave, 0, m);
        float* w0 = wave.getWritePointer (0);
        float* w1 = wave.getWritePointer (1);
        for (int i = 0; i < m; ++i)
        {
            // At depth 1 the offset is 0 and the gain runs from -0.5 to 0.5; at depth 0.5 the
            // offset is 0.5 and the gain runs from 0 to 0.5.
            const float offset = 1.0f - depthRamp.getNextValue();
            w0[i] = 0.5f * (w0[i] + offset);
            w1[i] = 0.5f * (w1[i] + offset);
        }
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start), wave.getReadPointer (c), m);
    }
}
