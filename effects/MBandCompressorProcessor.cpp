/*
 * Cuts the input into three bands with cascaded filters, compresses each in its own member and
 * adds the results back into the host's buffer. The crossover member supplies only the two split
 * frequencies and the Mix value; its own audio processing is not used. Splits are checked once per
 * host block, then the block runs in pieces no longer than the work buffers. In each piece a
 * delayed copy of every band stands ready beside the compressed one, and a ramped Mix weighs the
 * two.
 */
#include "effects/MBandCompressorProcessor.h"

#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
constexpr float butterworthQ = 0.70710677f;
// Two Butterworth stages per section make a fourth-order Linkwitz-Riley slope.
constexpr int sectionStages = 2;
// A Mix change is spread over this long.
constexpr double mixRampSeconds = 0.05;

const bool isRegistered = InternalEffectFactory::registerBuilder (
    multibandCompressorEffectType, [] { return std::unique_ptr<InternalPlugin> (new MBandCompressorProcessor()); });
} // namespace

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = multibandCompressorEffectType;
    // The casts give the list one element type, which the differing member classes would not yield
    // by themselves.
    for (InternalPlugin* member :
         { (InternalPlugin*) &hi, (InternalPlugin*) &mid, (InternalPlugin*) &lo, (InternalPlugin*) &crossover })
        member->presetsEnabled = false;

    // All three wrap the crossover's parameter 0. Adding them first gives them indices 0 to 2 and
    // puts the band parameters from 3 on.
    for (const char* name : { "Lo Mix", "Mid Mix", "Hi Mix" })
        addParam (new MidiParam (name, *crossover.getParam (0)))->setName (name);

    // The compressor parameter behind each of a band's seven.
    const int sources[parametersPerBand] = { CompressorProcessor::thresholdIndex, CompressorProcessor::ratioIndex,
                                             CompressorProcessor::attackIndex,    CompressorProcessor::releaseIndex,
                                             CompressorProcessor::lookaheadIndex, CompressorProcessor::postGainIndex,
                                             CompressorProcessor::kneeIndex };
    // Must stay in step with the sources above: entry k names the parameter that entry k
    // addresses.
    const char* const names[parametersPerBand] = { "Threshold", "Ratio", "Attack", "Release",
                                                   "Lookahead", "Gain",  "Knee" };
    const char* const bandNames[numBands] = { "Lo ", "Mid ", "Hi " };
    // The index comes out as 3 + 7 * band + k, so "Mid Release" (band 1, k 3) is 13 and "Hi Knee"
    // is 23. Reordering either loop or the tables moves the indices.
    for (int band = 0; band < numBands; ++band)
        for (int k = 0; k < parametersPerBand; ++k)
        {
            const auto name = juce::String (bandNames[band]) + names[k];
            addParam (new MidiParam (name, *getCompressor (band).getParam (sources[k])))->setName (name);
        }

    for (auto* f : { &loLowPass, &midLowPass })
        f->setFilterType (MultiModeFilter::lowPass);
    for (auto* f : { &restHighPass, &hiHighPass })
        f->setFilterType (MultiModeFilter::highPass);
    // At the edge each Butterworth stage passes 0.7071 and two in a row pass 0.5, so the low and
    // high sides, in phase there, add up to 1.
    for (auto* f : { &loLowPass, &midLowPass, &restHighPass, &hiHighPass })
        f->setOrder (sectionStages);
    // One all-pass stage at Q 1/sqrt 2 is what a Linkwitz-Riley pair sums to.
    loAllPass.setOrder (1);

    registerParametersAndUser();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    stopLoadSaveThread();
}

CompressorProcessor& MBandCompressorProcessor::getCompressor (int band) noexcept
{
    // There is no range check: any index other than loBand or midBand yields the high band.
    return band == loBand ? lo : (band == midBand ? mid : hi);
}

void MBandCompressorProcessor::prepareInternal (double rate, int blockSize)
{
    // The negated test also refuses NaN, and the earlier preparation is then kept.
    if (!(rate > 0.0) || !std::isfinite (rate))
        return;

    setPlayConfigDetails (2, 2, rate, blockSize);
    preparedRate = rate;
    preparedBlock = juce::jmax (1, blockSize);
    for (auto& b : bandBuffers)
        b.setSize (2, preparedBlock);
    dryBuffer.setSize (2, preparedBlock);
    // As long as the compressors' own look-ahead rings, so a dry band can wait as long as they do.
    for (auto& d : dryDelays)
        d.prepare (rate, CompressorProcessor::lookaheadRingSeconds);
    // At 48 kHz the ramp takes 2400 steps. The next line puts it on the present Mix, so playback
    // doesn't open with a blend sliding in.
    mixRamp.setLengthAndJump ((int) (mixRampSeconds * rate));
    mixRamp.setCurrentAndTargetValue (mixShare());
    for (auto* member : { &hi, &mid, &lo })
        member->prepareToPlay (rate, preparedBlock);
    crossover.prepareToPlay (rate, preparedBlock);

    for (auto* f : { &loLowPass, &loAllPass, &restHighPass, &midLowPass, &hiHighPass })
        f->setSampleRate ((float) rate);
    // Forgetting the old edges gets updateSplits past its "unchanged" test. Otherwise a new rate
    // with the same frequencies would keep coefficients made for the old rate.
    designedLoHz = designedHiHz = 0.0f;
    updateSplits (crossover.freqLoParam->getCurrentValue(), crossover.freqHiParam->getCurrentValue());
    // Comes after the design, so that the first block starts on the finished filters instead of
    // gliding towards them.
    for (auto* f : { &loLowPass, &loAllPass, &restHighPass, &midLowPass, &hiHighPass })
        f->settle();
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    for (InternalPlugin* member :
         { (InternalPlugin*) &hi, (InternalPlugin*) &mid, (InternalPlugin*) &lo, (InternalPlugin*) &crossover })
        member->setPlayHead (playHead);
}

void MBandCompressorProcessor::updateSplits (float loHz, float hiHz) noexcept
{
    // NaN has to be stopped here, as it never compares equal and would cause a redesign at each
    // block. The last good splits stay in use.
    if (!std::isfinite (loHz) || !std::isfinite (hiHz) || preparedRate <= 0.0)
        return;
    // Crossed edges are taken in order rather than leaving a band with a negative width.
    const float lower = juce::jmin (loHz, hiHz), upper = juce::jmax (loHz, hiHz);
    // This runs for each block, so unchanged edges must cost no more than a comparison. It looks
    // at the ordered pair: swapping 200 and 3000 Hz between the two parameters changes nothing.
    if (lower == designedLoHz && upper == designedHiHz)
        return;
    designedLoHz = lower;
    designedHiHz = upper;

    const auto rate = (float) preparedRate;
    loLowPass.design (rate, lower, butterworthQ, 1.0f);
    restHighPass.design (rate, lower, butterworthQ, 1.0f);
    midLowPass.design (rate, upper, butterworthQ, 1.0f);
    hiHighPass.design (rate, upper, butterworthQ, 1.0f);
    // The middle and high bands are turned in phase by the split at the upper edge, which the low
    // band never passes. The all-pass gives it the same turn.
    loAllPass.design (rate, upper, butterworthQ, 1.0f);
}

void MBandCompressorProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || preparedBlock <= 0)
        return;

    // Done ahead of the split into pieces, so one host block uses one pair of edges.
    updateSplits (crossover.freqLoParam->getCurrentValue(), crossover.freqHiParam->getCurrentValue());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += preparedBlock)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start,
                                        juce::jmin (preparedBlock, total - start));
        processPiece (piece, midi);
    }
}

float MBandCompressorProcessor::mixShare() const noexcept
{
    const float percent = crossover.mixParam->getCurrentValue();
    // 50 gives 0.5 and 150 is held at 1. A value that isn't finite counts as fully compressed.
    return std::isfinite (percent) ? juce::jlimit (0.0f, 1.0f, percent / 100.0f) : 1.0f;
}

void MBandCompressorProcessor::processPiece (juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi) noexcept
{
    const int n = piece.getNumSamples();
    const int channels = piece.getNumChannels();
    std::array<juce::AudioBuffer<float>, numBands> views;
    for (int band = 0; band < numBands; ++band)
    {
        // The views borrow the prepared band buffers, trimmed to this piece, which is why n must
        // not exceed preparedBlock.
        views[(size_t) band].setDataToReferTo (bandBuffers[(size_t) band].getArrayOfWritePointers(), channels, n);
        for (int c = 0; c < channels; ++c)
            views[(size_t) band].copyFrom (c, 0, piece, c, 0, n);
    }

    auto& loView = views[loBand];
    loLowPass.processBlock (loView);
    loAllPass.processAllPass (loView);
    restHighPass.processBlock (views[midBand]);
    // The high band branches off here, after the shared high pass and before the middle band's low
    // pass, which filters its view in place and would take away what the high band needs.
    for (int c = 0; c < channels; ++c)
        views[hiBand].copyFrom (c, 0, views[midBand], c, 0, n);
    midLowPass.processBlock (views[midBand]);
    hiHighPass.processBlock (views[hiBand]);

    mixRamp.setTargetValue (mixShare());
    const float wet0 = mixRamp.getCurrentValue();
    // Moves the ramp on by the whole piece and returns where it ends. With Mix going from 100 to 0
    // % at 48 kHz, a first piece of 480 samples runs from 1 to 0.8, and the dry share from 0 to
    // 0.2.
    const float wet1 = mixRamp.skip (n);
    const bool blendsDry = wet0 < 1.0f || wet1 < 1.0f;
    juce::AudioBuffer<float> dry (dryBuffer.getArrayOfWritePointers(), channels, n);

    // The bands hold their own copies by now, so the piece can be emptied and used as the sum.
    piece.clear();
    for (int band = 0; band < numBands; ++band)
    {
        auto& view = views[(size_t) band];
        auto& compressor = getCompressor (band);
        // The delay line is fed every block, so that a Mix moved below 100 % finds the band's past.
        for (int c = 0; c < channels; ++c)
            dry.copyFrom (c, 0, view, c, 0, n);
        // Has to come before the compressor, which overwrites the view.
        dryDelays[(size_t) band].process (dry, (float) compressor.getLookaheadSamples());

        compressor.processInternal (view, midi);
        for (int c = 0; c < channels; ++c)
        {
            // The wet and dry weights add up to 1 at both ends of the piece, and so all along the
            // straight ramps between them.
            piece.addFromWithRamp (c, 0, view.getReadPointer (c), n, wet0, wet1);
            if (blendsDry)
                piece.addFromWithRamp (c, 0, dry.getReadPointer (c), n, 1.0f - wet0, 1.0f - wet1);
        }
    }
}
