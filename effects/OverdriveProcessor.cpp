/*
 * Turns each block into a driven, harmonically thickened and then levelled version of itself, in
 * place. The block is cut into pieces no longer than the prepared size; each is copied to a stereo
 * work buffer, saturated, fed to the harmonic shapers, freed of DC, equalised, compressed, scaled
 * and copied back. The equaliser and compressor are whole effects held as members, with some of
 * their parameters linked into this effect's own list. Until it is prepared, or while it is
 * switched off, the audio is left as it is.
 */
#include "effects/OverdriveProcessor.h"

#include "dsp/BlockPieces.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    overdriveEffectType, [] { return std::unique_ptr<InternalPlugin> (new OverdriveProcessor()); });

// At or below this level the gain becomes exactly 0; the formula alone would still let 0.00001 of
// the signal through at -100 dB.
constexpr float silenceDb = -100.0f;
constexpr double dcCutoffHz = 5.0;

// Linked to another processor's parameter under that parameter's state ID, shown as displayName.
MidiParam* addLinked (InternalPlugin& owner, MidiParam& source, const char* displayName)
{
    auto* p = owner.addParam (new MidiParam (source.getStateChildName().toString(), source));
    p->setName (displayName);
    return p;
}
} // namespace

OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    enabledParam->setNormalisedValue (0.0f, false, 0.0);
    typeId = overdriveEffectType;

    using S = EffectParameters::Spec;
    // The order of these additions sets the indices and must match ParameterIndex, since the code
    // reads parameters by those numbers.
    addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    addParam (new MidiParam ("Mix", *mixParam))->setDefaultValue (1.0f, true);
    EffectParameters::add (*this, S{ "Pre Gain", "Drive", -100.0f, 24.0f, 0.0f, "dB", 0.0f, 0.0f });
    EffectParameters::add (*this, S{ "Fatten", nullptr, 0.0f, 100.0f, 0.0f, "%", 25.0f });
    for (const char* name : { "Dist B", "Dist C", "Dist D", "Dist E" })
        EffectParameters::add (*this, S{ name, nullptr, 0.0f, 100.0f, 0.0f, "%" });
    addLinked (*this, *equaliser.gainParams[MultiBandEQProcessor::lowBand], "Lo");
    addLinked (*this, *equaliser.gainParams[MultiBandEQProcessor::midBand], "Mid");
    addLinked (*this, *equaliser.gainParams[MultiBandEQProcessor::midHiBand], "Mid-Hi");
    addLinked (*this, *equaliser.gainParams[MultiBandEQProcessor::hiBand], "Hi");
    addLinked (*this, *compressor.getParam (CompressorProcessor::thresholdIndex), "Threshold");
    addLinked (*this, *compressor.getParam (CompressorProcessor::ratioIndex), "Ratio");
    EffectParameters::add (*this, S{ "Gain", "Post Gain", 0.0f, 24.0f, 0.0f, "dB", EffectParameters::unset, 0.0f });
    setUpDrive();

    // Shaper 0 makes order 2 for "Dist B", up to shaper 3 with order 5 for "Dist E".
    for (int k = 0; k < numShapers; ++k)
        shapers[(size_t) k].setOrder (k + 2);

    equaliser.presetsEnabled = false;
    compressor.presetsEnabled = false;
    compressor.getParam (CompressorProcessor::autoReleaseIndex)->setNormalisedValue (0.0f, false, 0.0);
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::attackIndex), 15.0f);
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::releaseIndex), 350.0f);
    compressor.getParam (CompressorProcessor::softClipIndex)->setNormalisedValue (0.0f, false, 0.0);
    compressor.getParam (CompressorProcessor::lookaheadIndex)->setNormalisedValue (0.0f, false, 0.0);
    compressor.getParam (CompressorProcessor::kneeIndex)->setNormalisedValue (0.5f, false, 0.0);
    registerParametersAndUser();
}

OverdriveProcessor::~OverdriveProcessor()
{
    // The members are destroyed right after this body, so the thread that may be loading state
    // into the equaliser has to end here.
    stopLoadSaveThread();
}

void OverdriveProcessor::setUpDrive()
{
    auto* drive = getParam (driveIndex);
    drive->setUnits ("dB");
    drive->setRange (-100.0f, 24.0f);
    drive->setCurrentRange (-100.0f, 24.0f);
    // The range spans 124 dB, so its unskewed middle would be -38 dB; the skew moves 0 dB there.
    // It must be set before convertTo0to1 is used below.
    drive->setSkewForCentre (0.0f);
    // A reset lands on 0 dB: with the skew that is the middle of the travel, not the position 0 dB
    // would have on an unskewed range (which is +16 dB here).
    drive->setDefaultValue (drive->getValueObject()->convertTo0to1 (0.0f), true);
}

// Keeps the sign of x, and full scale stays at 1 for every k. At k = 12 an input of 0.5 gives 13 x
// 0.5 / (12 x 0.5 + 1) = 0.93, so quiet samples are raised far more than loud ones.
float OverdriveProcessor::fatten (float x, float k) noexcept
{
    return x == 0.0f ? 0.0f : (k + 1.0f) * x / (k * std::abs (x) + 1.0f);
}

void OverdriveProcessor::prepareInternal (double rate, int blockSize)
{
    // At least 1, because processInternal takes 0 to mean not yet prepared.
    preparedBlock = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, preparedBlock);
    for (auto* b : { &shaperBuffer, &harmonicsBuffer, &workBuffer })
        b->setSize (2, preparedBlock, true, true, true);
    compressor.prepareToPlay (rate, preparedBlock);
    equaliser.prepareToPlay (rate, preparedBlock);
    for (auto& f : dcBlockers)
    {
        f.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, dcCutoffHz));
        f.reset();
    }
    // Cut to whole samples: at 44.1 kHz, 5 ms is 220.5 samples and becomes 220.
    const double ramp = std::floor (rate * smoothingSeconds) / rate;
    for (auto& shaper : shapers)
        shaper.prepare (rate, preparedBlock);
    for (auto* s : { &shaperGains[0], &shaperGains[1], &shaperGains[2], &shaperGains[3], &fattenAmount })
    {
        // A ramp still under way jumps to its end, so the first block after preparation starts
        // from a settled value and glides only if a parameter has moved since.
        const float target = s->getTargetValue();
        s->reset (rate, ramp);
        s->setCurrentAndTargetValue (target);
    }
}

void OverdriveProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getParam (enabledIndex)->getCurrentValue() == 0.0f || preparedBlock == 0 || buffer.getNumChannels() <= 0)
        return;
    BlockPieces::forEach (buffer, juce::jmin (2, buffer.getNumChannels()), preparedBlock,
                          [&] (juce::AudioBuffer<float>& piece) { processPiece (piece, midi); });
}

void OverdriveProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    // These are views of memory reserved in prepareInternal, so nothing is copied or allocated
    // here; n must not exceed preparedBlock.
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> shaped (shaperBuffer.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> harmonics (harmonicsBuffer.getArrayOfWritePointers(), 2, n);

    const double driveDb = getParam (driveIndex)->getCurrentValue();
    const float drive = driveDb <= silenceDb ? 0.0f : (float) std::pow (10.0, 0.05 * driveDb);
    // A mono piece feeds channel 0 to both work channels, so the rest of the chain can count on
    // stereo.
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, buffer.getReadPointer (juce::jmin (c, buffer.getNumChannels() - 1)), n, drive);

    fattenAmount.setTargetValue (getParam (fattenIndex)->getNormalisedValue());
    // Skipped only once the fade to zero has finished. At k = 0 the curve returns x unchanged, so
    // leaving it out causes no step.
    if (fattenAmount.isSmoothing() || fattenAmount.getTargetValue() > 0.0f)
    {
        float* l = work.getWritePointer (0);
        float* r = work.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            // One ramp step per sample frame, shared by both channels; a step per channel would
            // run the ramp at double speed. A normalised 0.25 settles at k = 3.
            const float k = maxFatten * fattenAmount.getNextValue();
            l[i] = fatten (l[i], k);
            r[i] = fatten (r[i], k);
        }
    }

    harmonics.clear();
    for (int k = 0; k < numShapers; ++k)
    {
        auto& weight = shaperGains[(size_t) k];
        weight.setTargetValue (getParam (distBIndex + k)->getNormalisedValue());
        // Tested after the new target is set, so a weight just raised from zero is heard in this
        // piece, and one falling to zero is faded out before its shaper is skipped.
        if (!weight.isSmoothing() && weight.getCurrentValue() <= 0.0f)
            continue;
        // The shaper works in place, so each one gets a fresh copy of the saturated signal instead
        // of the previous shaper's output.
        for (int c = 0; c < 2; ++c)
            shaped.copyFrom (c, 0, work, c, 0, n);
        shapers[(size_t) k].process (shaped);
        const float* s0 = shaped.getReadPointer (0);
        const float* s1 = shaped.getReadPointer (1);
        float* h0 = harmonics.getWritePointer (0);
        float* h1 = harmonics.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const float w = weight.getNextValue();
            h0[i] += w * s0[i];
            h1[i] += w * s1[i];
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        // The high pass runs on the sum, ahead of the equaliser and compressor, so neither has to
        // act on a constant offset. Each channel has its own filter because the filter remembers
        // past samples.
        work.addFrom (c, 0, harmonics, c, 0, n);
        dcBlockers[(size_t) c].processSamples (work.getWritePointer (c), n);
    }

    // Equalising first means the band gains also change the level the compressor reacts to.
    equaliser.processBlock (work, midi);
    compressor.processBlock (work, midi);

    const float postDb = getParam (postGainIndex)->getCurrentValue();
    work.applyGain (postDb <= silenceDb ? 0.0f : std::pow (10.0f, 0.05f * postDb));

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, work, c, 0, n);
}

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    compressor.setPlayHead (playHead);
    equaliser.setPlayHead (playHead);
}

void OverdriveProcessor::saveExtraState (juce::ValueTree tree)
{
    // Each member's session is a child named after it, so the two never overwrite each other.
    compressor.fillStateTree (tree);
    equaliser.fillStateTree (tree);
}

void OverdriveProcessor::loadExtraState (juce::ValueTree tree)
{
    equaliser.restoreFromTree (tree);
    // Drive's range, skew and reset position are put back to their fixed set-up after the restore.
    setUpDrive();
}
