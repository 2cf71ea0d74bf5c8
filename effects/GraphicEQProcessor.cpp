/*
 * Splits a stereo block into parallel bands, scales each band by its own gain and sums them back
 * over the input. Gain parameters are read at the start of each host block and become ramp
 * targets; "Q" travels another way, through a flag that parameterMoved sets and a timer on the
 * message thread turns into new filter designs. Long blocks are cut into pieces that fit the work
 * buffers sized by prepareInternal, so nothing is filtered before a valid preparation. The
 * finished block then feeds the embedded analyser.
 */
#include "effects/GraphicEQProcessor.h"

#include "base/SharedFolders.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
// The bottom of the gain parameters' range, taken as full silence. dbToGain must give exactly 0
// here, because processPiece compares with 0 to decide whether a band can be skipped.
constexpr float silenceDb = -100.0f;
// Follows from the constructor adding "Mix" first and "Q" second; parameterMoved relies on that
// order.
constexpr int qIndex = 1;
constexpr int redesignPollMs = 30;

// 0 dB gives 1 and 20 dB gives 10. At -100 dB the formula alone would give 0.00001, which would
// keep the band running, so the limit itself maps to 0, as do NaN and infinities.
float dbToGain (float db) noexcept
{
    return db > silenceDb && std::isfinite (db) ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Runs during static initialisation, so the factory knows the type before an instance is asked
// for. The constructor mentions the constant only to keep it from counting as unused.
const bool isRegistered = InternalEffectFactory::registerBuilder (
    graphicEQEffectType, [] { return std::unique_ptr<InternalPlugin> (new GraphicEQProcessor (31)); });
} // namespace

// At least one band is kept, since getBandEdgeHz divides by numBands and the loop below already
// calls it.
GraphicEQProcessor::GraphicEQProcessor (int numberOfBands)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , numBands (juce::jmax (1, numberOfBands))
{
    juce::ignoreUnused (isRegistered);
    typeId = graphicEQEffectType;
    analyser.presetsEnabled = false;

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
    mixMirror->setDefaultValue (1.0f, true);
    mixMirror->setNormalisedValue (1.0f, false, 0.0);
    qParam = EffectParameters::add (*this, { "Q", nullptr, 0.1f, 20.0f, 0.0f, "", 0.7071f, 0.7071f, false, 0.7071f });

    for (int i = 0; i < numBands; ++i)
    {
        auto* band = bands.add (new Band());
        // The whole-number edge becomes part of the parameter's identifier, so another band count
        // or another mel range changes the identifiers. The temporary string behind toRawUTF8
        // lives only until the add call returns.
        const int edgeHz = (int) getBandEdgeHz (i);
        // The reset position is 0 dB, where the value starts too.
        band->gainParam =
            EffectParameters::add (*this, { (juce::String (i) + "Band " + juce::String (edgeHz)).toRawUTF8(), nullptr,
                                            -100.0f, 20.0f, 0.0f, "dB", 0.0f, 0.0f, false, 0.0f });
        band->gainParam->setName ("Freq " + juce::String (edgeHz));
        band->lowPass.setFilterType (MultiModeFilter::lowPass);
        band->highPass.setFilterType (MultiModeFilter::highPass);
    }

    registerParametersAndUser();
    // Started last, because a tick may call redesign, which indexes the bands and reads qParam.
    redesignPoller.startTimer (redesignPollMs);
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    // The poller's callback works on this object's filters, so it is stopped before anything is
    // torn down.
    redesignPoller.stopTimer();
    stopLoadSaveThread();
}

float GraphicEQProcessor::getBandEdgeHz (int band) const noexcept
{
    // With 31 bands, band 0 ends at 1/31 of the axis and band 30 at its very end. That last edge
    // only names the parameter: no filter is designed at it.
    return melSpectrumRange().convertFrom0to1 ((float) (band + 1) / (float) numBands);
}

// ---- Designs ------------------------------------------------------------------------------------

void GraphicEQProcessor::prepareInternal (double rate, int blockSize)
{
    // Written as a negation so that NaN is refused along with zero and negative rates. The
    // previous preparation then stays in force.
    if (!(rate > 0.0) || !std::isfinite (rate))
        return;

    setPlayConfigDetails (2, 2, rate, blockSize);
    preparedRate = rate;
    preparedBlock = juce::jmax (1, blockSize);
    bandBuffer.setSize (2, preparedBlock);
    sumBuffer.setSize (2, preparedBlock);

    // Every band glides its gain, the last one too: a gain that jumps at block starts zippers.
    for (auto* band : bands)
    {
        // At 48 kHz this is 480 steps.
        band->gain.setLengthAndJump ((int) std::floor (rate * gainGlideSeconds));
        band->lowPass.setSampleRate ((float) rate);
        band->highPass.setSampleRate ((float) rate);
    }
    redesign();
    // The first designs are taken at once: a glide from unfiltered sections would sum 31 copies of
    // the input for the first samples.
    for (auto* band : bands)
    {
        band->lowPass.settle();
        band->highPass.settle();
    }
    analyser.prepareToPlay (rate, blockSize);
}

void GraphicEQProcessor::redesign()
{
    // The poller runs from construction on and may get here before any preparation. Dropping the
    // request loses nothing, as prepareInternal designs with the "Q" of that moment.
    if (preparedRate <= 0.0)
        return;
    const float q = juce::jlimit (0.01f, 20.0f, qParam->getCurrentValue());
    const auto rate = (float) preparedRate;
    // Each inner edge serves two neighbours: it closes band i and opens band i + 1. A bank of n
    // bands has n - 1 such edges, and a single band has none and passes unfiltered.
    for (int i = 0; i + 1 < numBands; ++i)
    {
        const float edge = getBandEdgeHz (i);
        bands[i]->lowPass.design (rate, edge, q, 1.0f);
        bands[i + 1]->highPass.design (rate, edge, q, 1.0f);
    }
}

// Gains need no handling here, since processInternal reads them at each block.
void GraphicEQProcessor::parameterMoved (int index, float)
{
    if (index == qIndex)
        redesignWanted.store (true, std::memory_order_release);
}

void GraphicEQProcessor::RedesignPoller::timerCallback()
{
    // The flag is cleared before the design reads "Q", so a change arriving meanwhile raises it
    // again for the next tick. Several changes between two ticks cost one redesign.
    if (owner.redesignWanted.exchange (false, std::memory_order_acq_rel))
        owner.redesign();
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    analyser.setPlayHead (playHead);
}

// ---- Processing ---------------------------------------------------------------------------------

void GraphicEQProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int total = buffer.getNumSamples();
    if (total <= 0 || buffer.getNumChannels() <= 0 || preparedBlock <= 0)
        return;

    // Targets are set once per host block, ahead of the split, so the pieces continue one glide.
    for (auto* band : bands)
        band->gain.setTargetValue (dbToGain (band->gainParam->getCurrentValue()));

    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int start = 0; start < total; start += preparedBlock)
    {
        // The piece refers to the host's own memory, so what processPiece writes lands in the
        // buffer directly. With 512 prepared, 1200 samples run as 512, 512 and 176.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start,
                                        juce::jmin (preparedBlock, total - start));
        processPiece (piece);
    }
    // The analyser only reads the block: its feed is called directly rather than through a frame
    // of its own.
    analyser.processInternal (buffer, midi);
}

// Needs a piece of at most preparedBlock samples and two channels, the size of the work buffers.
// The piece keeps the input until the final copy, because each audible band starts from it afresh;
// the result therefore gathers in sumBuffer.
void GraphicEQProcessor::processPiece (juce::AudioBuffer<float>& piece) noexcept
{
    const int n = piece.getNumSamples();
    const int channels = piece.getNumChannels();
    float* bandChannels[2] = { bandBuffer.getWritePointer (0), bandBuffer.getWritePointer (1) };
    float* sum[2] = { sumBuffer.getWritePointer (0), sumBuffer.getWritePointer (1) };
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (sum[c], n);

    for (int i = 0; i < bands.size(); ++i)
    {
        auto& band = *bands[i];
        const float h = band.gain.getCurrentValue();
        // A silent band costs nothing, and its filters keep their state for when it returns.
        band.wasProcessed = h != 0.0f || band.gain.getTargetValue() != 0.0f;
        if (!band.wasProcessed)
            continue;

        // The filters work in place, so each band takes its own copy of the input.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (bandChannels[c], piece.getReadPointer (c), n);
        if (i + 1 < bands.size())
            band.lowPass.processBlock (bandChannels, channels, n);
        if (i > 0)
            band.highPass.processBlock (bandChannels, channels, n);

        // A settled gain is one factor for the whole piece, which allows the vector operation.
        if (!band.gain.isRamping())
        {
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::addWithMultiply (sum[c], bandChannels[c], h, n);
            continue;
        }
        // One glide step per sample, shared by both channels: the same output however the host
        // splits its blocks.
        for (int k = 0; k < n; ++k)
        {
            const float g = band.gain.getNextValue();
            for (int c = 0; c < channels; ++c)
                sum[c][k] += bandChannels[c][k] * g;
        }
    }

    for (int c = 0; c < channels; ++c)
        piece.copyFrom (c, 0, sum[c], n);
}

bool GraphicEQProcessor::wasBandProcessed (int band) const noexcept
{
    // An index outside the bank answers false.
    return juce::isPositiveAndBelow (band, bands.size()) && bands[band]->wasProcessed;
}
