/*
 * Shapes stereo audio with an equaliser that runs on every piece, then a saturator and a low pass,
 * each behind its own switch. processInternal reads the switches once and cuts the block into
 * pieces no longer than prepareInternal sized for. processPiece copies each piece into workBuffer,
 * runs the stages there and copies the result back. prepareInternal therefore has to come first,
 * and until it has run a block passes unchanged.
 */
#include "effects/ScorchaProcessor.h"

#include "dsp/BlockPieces.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    scorchaEffectType, [] { return std::unique_ptr<InternalPlugin> (new ScorchaProcessor()); });

// A switch of 0..1 with a display colour.
MidiParam* addSwitch (InternalPlugin& owner, const char* name, const char* displayName, float value,
                      juce::Colour colour)
{
    auto* p = owner.addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setName (displayName);
    p->setColour (colour);
    p->setRange (0.0f, 1.0f);
    p->setCurrentRange (0.0f, 1.0f);
    // Over a range of 0..1 plain and normalised values coincide, so one number serves as both
    // default and start: a new instance has "Filter" on (1) and "Limit" off (0).
    p->setDefaultValue (value, true);
    p->setNormalisedValue (value, false, 0.0);
    return p;
}
} // namespace

ScorchaProcessor::ScorchaProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = scorchaEffectType;
    enabledParam->setNormalisedValue (0.0f, false, 0.0);

    // Each addParam takes the next index, so the order here must match ParameterIndex: a line
    // inserted between these would make limitIndex and filterIndex read other parameters.
    addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    addParam (new MidiParam ("Mix", *mixParam))->setDefaultValue (1.0f, true);
    addSwitch (*this, "Use Limiter", "Limit", 0.0f, juce::Colour (0xff008080).withBrightness (0.5f));
    addParam (new MidiParam (graphicEq.qParam->getStateChildName().toString(), *graphicEq.qParam));
    addSwitch (*this, "Filter Mix", "Filter", 1.0f, juce::Colour (0xff800080).withBrightness (0.3f));
    for (int i = 2; i < graphicEq.getNumParams(); ++i)
    {
        auto* source = graphicEq.getParam (i);
        addParam (new MidiParam (source->getStateChildName().toString(), *source));
    }

    graphicEq.presetsEnabled = false;
    compressor.presetsEnabled = false;
    // processPiece never calls the compressor, so these values are not heard; they show in the
    // session that saveExtraState writes.
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::autoReleaseIndex), 1.0f);
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::attackIndex), 0.25f);
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::softClipIndex), 1.0f);
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::autoMakeupIndex), 1.0f);
    registerParametersAndUser();
}

ScorchaProcessor::~ScorchaProcessor()
{
    // The loader thread may be inside loadExtraState, which uses both members, so it has to end
    // before they are destroyed, right after this body.
    stopLoadSaveThread();
}

void ScorchaProcessor::prepareInternal (double rate, int blockSize)
{
    preparedBlock = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, preparedBlock);
    workBuffer.setSize (2, preparedBlock, true, true, true);
    compressor.prepareToPlay (rate, preparedBlock);
    graphicEq.prepareToPlay (rate, preparedBlock);
    for (auto& f : lowPass)
    {
        f.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, filterHz));
        // New coefficients leave the filter's memory as it was; clearing it keeps the previous
        // stream's tail out.
        f.reset();
    }
}

void ScorchaProcessor::softClip (float* values, int count) noexcept
{
    // Fixed-width chunks let the compiler keep eight lanes busy; the rest takes the same formula.
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int j = i; j < i + 8; ++j)
        {
            const float x = values[j];
            // The cubic reaches exactly 1 at x = 1, with slope 0, then turns back: 0.5 gives
            // 0.6875, but 2 gives -1.
            values[j] = juce::jlimit (-1.0f, 1.0f, 1.5f * x - 0.5f * x * x * x);
        }
    for (; i < count; ++i)
    {
        const float x = values[i];
        values[i] = juce::jlimit (-1.0f, 1.0f, 1.5f * x - 0.5f * x * x * x);
    }
}

void ScorchaProcessor::saturate (float* values, int count) noexcept
{
    // Scales tanh so that an input of 1 still gives 1, which softClip then leaves at 1; 0.5
    // becomes about 0.607 and then about 0.80.
    static const float normaliser = 1.0f / std::tanh (1.0f);
    for (int i = 0; i < count; ++i)
        values[i] = std::tanh (values[i]) * normaliser;
    softClip (values, count);
}

void ScorchaProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (preparedBlock == 0 || buffer.getNumChannels() <= 0)
        return;
    const bool limitOn = getParam (limitIndex)->getNormalisedValue() != 0.0f;
    const bool filterOn = getParam (filterIndex)->getNormalisedValue() != 0.0f;
    BlockPieces::forEach (buffer, juce::jmin (2, buffer.getNumChannels()), preparedBlock,
                          [&] (juce::AudioBuffer<float>& piece) { processPiece (piece, midi, limitOn, filterOn); });
}

void ScorchaProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool limitOn,
                                     bool filterOn) noexcept
{
    const int n = buffer.getNumSamples();
    // Refers to workBuffer's memory without allocating, so n must not exceed preparedBlock.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    // A mono piece fills both work channels from channel 0, so the stages run in stereo; on the
    // way back only channel 0 is written.
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, buffer, juce::jmin (c, buffer.getNumChannels() - 1), 0, n);

    graphicEq.processBlock (work, midi);
    for (int c = 0; c < 2; ++c)
    {
        if (limitOn)
            saturate (work.getWritePointer (c), n);
        if (filterOn)
            lowPass[(size_t) c].processSamples (work.getWritePointer (c), n);
    }

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, work, c, 0, n);
}

void ScorchaProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    compressor.setPlayHead (playHead);
    graphicEq.setPlayHead (playHead);
}

void ScorchaProcessor::saveExtraState (juce::ValueTree tree)
{
    // Each member's session is a child named after it, so the two never overwrite each other.
    compressor.fillStateTree (tree);
    graphicEq.fillStateTree (tree);
}

void ScorchaProcessor::loadExtraState (juce::ValueTree tree)
{
    compressor.restoreFromTree (tree);
    graphicEq.restoreFromTree (tree);
}
