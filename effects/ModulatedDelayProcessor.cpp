/*
 * Delays the incoming audio by an amount an embedded LFO keeps moving, then hands the delayed copy
 * to the subclass to join with the input. Preparation sizes the line from the ring length and the
 * block size. Processing cuts a block into pieces that fit the prepared buffers, and each piece is
 * written to the line, read back at the swept position and passed to combine. The subclass must
 * have set delayParam and depthParam before the first block, since they are read without a check.
 */
#include "effects/ModulatedDelayProcessor.h"

#include "dsp/BlockPieces.h"
#include "effects/EffectParameters.h"

#include <cmath>

namespace
{
// The read position trails the write position by this much at zero depth.
constexpr double restingDelaySamples = 1.0;
} // namespace

ModulatedDelayProcessor::ModulatedDelayProcessor (double seconds, bool withRightLine)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , ringSeconds (seconds)
    , hasRightLine (withRightLine)
{
    lfo.generator->setWaveType (WaveShape::sineWave);
    workBuffer.clear();
    rightWorkBuffer.clear();
}

ModulatedDelayProcessor::~ModulatedDelayProcessor()
{
    // A load on the loader thread writes into lfo, so it has to finish while the members still
    // exist.
    waitForLoadSaveThread();
}

void ModulatedDelayProcessor::addMixMirror()
{
    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
}

void ModulatedDelayProcessor::addDelay()
{
    using S = EffectParameters::Spec;
    delayParam = EffectParameters::add (
        *this, S{ "Delay", nullptr, minDelayMs, maxDelayMs, 0.0f, "ms", EffectParameters::unset, 0.5f, true });
}

void ModulatedDelayProcessor::addFreq (float shortestBars, float centreBars)
{
    freqParam = addParam (new MidiParam ("Freq", *lfo.freqParam));
    juce::NormalisableRange<float> bars (shortestBars, 2.0f);
    // The skew comes before the conversion below, because the normalised default depends on it:
    // with centreBars at 0.25, a quarter bar converts to 0.5.
    bars.setSkewForCentre (centreBars);
    freqParam->setModeRange (ParameterValueObject::beatModeIndex, bars, 0, false);
    // Snapping to the nearest musical fraction puts it in its beat mode.
    freqParam->setQuantiseType (5);
    freqParam->setDefaultValue (bars.convertTo0to1 (0.25f), true);
    freqParam->setPlainValue (0.25f);
}

void ModulatedDelayProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void ModulatedDelayProcessor::prepareInternal (double rate, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, n);
    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n);
    workBuffer.clear();
    // The deepest sweep reaches twice the longest delay behind the write position.
    const int reach = (int) std::ceil (2.0 * maxDelayMs * rate / 1000.0) + 2 * n + 2;
    // At 48 kHz with 512-sample blocks reach is 3840 + 1024 + 2 = 4866 samples, which wins over
    // any ring shorter than about 0.1 s.
    line.prepare (rate, juce::jmax ((int) (ringSeconds * rate), reach), n);
    line.clear();
    if (hasRightLine)
    {
        if (rightWorkBuffer.getNumSamples() != n)
            rightWorkBuffer.setSize (2, n);
        rightWorkBuffer.clear();
        // Takes its length from the first line, which must therefore be prepared before it.
        rightLine.prepare (rate, line.getLength(), n);
        rightLine.clear();
        rightLineRunning = false;
    }
    lfo.prepareToPlay (rate, n);
}

void ModulatedDelayProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int piece = juce::jmin (workBuffer.getNumSamples(), lfo.outputBuffer.getNumSamples(), line.getMaxBlock());
    // A line of zero length stops here, which also keeps the fmod divisor in processPiece above
    // zero.
    if (enabledParam->getCurrentValue() == 0.0f || channels == 0 || piece <= 0 || line.getLength() == 0)
        return;
    BlockPieces::forEach (buffer, buffer.getNumChannels(), piece,
                          [this] (juce::AudioBuffer<float>& p) { processPiece (p); });
}

void ModulatedDelayProcessor::processPiece (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const double delayMs = delayParam->getCurrentValue();
    const float fraction = depthParam->getNormalisedValue();
    // The finite test comes first because jlimit would let a NaN through; a bad value gives zero
    // depth, leaving only the resting delay.
    const double delaySamples =
        std::isfinite (delayMs) ? juce::jlimit ((double) minDelayMs, (double) maxDelayMs, delayMs) * sampleRate / 1000.0
                                : 0.0;
    // For example, 20 ms at 48 kHz is 960 samples; a fraction of 0.5 makes depth 480, so the read
    // trails by 1 to 961 samples as the LFO goes from 1 to -1.
    const float depth = (float) delaySamples * (std::isfinite (fraction) ? juce::jlimit (0.0f, 1.0f, fraction) : 0.0f);

    line.write (buffer, 0, n);
    lfo.render (lfo.outputBuffer, 0, n);
    workBuffer.clear (0, n);
    line.read (lfo.outputBuffer.getReadPointer (0), restingDelaySamples, depth, workBuffer, n);

    const bool apart = hasRightLine && sweepsChannelsApart() && lfo.outputBuffer.getNumChannels() > 1 &&
                       rightLine.getLength() > 0 && n <= rightWorkBuffer.getNumSamples();
    if (apart)
    {
        // Silence behind the write position when the right line starts again: it holds nothing of
        // the audio that passed while it stood still.
        if (!rightLineRunning)
            rightLine.clear();
        rightLineRunning = true;
        rightLine.write (buffer, 0, n);
        rightWorkBuffer.clear (0, n);
        rightLine.read (lfo.outputBuffer.getReadPointer (1), restingDelaySamples, depth, rightWorkBuffer, n);
        // Only channel 1 is taken from the right line; channel 0 keeps the first line's sweep.
        workBuffer.copyFrom (1, 0, rightWorkBuffer, 1, 0, n);
    }
    else
    {
        rightLineRunning = false;
    }
    const double length = line.getLength();
    // Adding the length keeps the difference positive after the write position wraps: write 100,
    // read 4000 and length 4866 give 966.
    const double behind = std::fmod (line.getWritePosition() - line.getReadPosition() + length, length);
    currentDelay.store (std::isfinite (behind) ? (int) behind : 0, std::memory_order_relaxed);
    // Comes last because both lines must take in the input before the subclass changes the block.
    combine (buffer, workBuffer);
}

void ModulatedDelayProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    restoreRanges();
}
