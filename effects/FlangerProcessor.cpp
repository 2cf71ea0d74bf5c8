/*
 * Turns its input into a flanged signal: the block is written to a delay line, and a copy read
 * back at a distance swept by the LFO is mixed with it half and half. The wet copy also goes into
 * a feedback ring about a sixteenth of a bar long, whose content is added to the input when the
 * position comes round again. Preparation sizes the buffers, the line and the ring, and has to
 * come before processing, which takes long blocks in pieces no longer than one prepared block. The
 * ring length and position, the previous feedback gain and the wet buffer are shared by the steps
 * of a piece, so their order matters.
 */
#include "effects/FlangerProcessor.h"

#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
// The builder is registered as a side effect of initialising this constant, before any instance
// exists; the constructor mentions it only to keep the compiler from reporting it unused.
const bool isRegistered = InternalEffectFactory::registerBuilder (
    flangerEffectType, [] { return std::unique_ptr<InternalPlugin> (new FlangerProcessor()); });

// The longest bar the shared transport reports: 20 beats at 20 bpm.
constexpr double longestBarSeconds = 60.0;
// One ceiling for the parameter's range, the line's length and the clamp in processPiece. Keeping
// them on the same constant means a depth can't ask for samples older than the line holds.
constexpr float maxDepthMs = 10.0f;
} // namespace

FlangerProcessor::FlangerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = flangerEffectType;

    lfo.generator->stereo = true;
    lfo.generator->rerender();
    // The sweep always spans the whole depth: the LFO's amplitude is a plain factor at 1.
    lfo.useUnitAmplitude();
    WaveGenProcessor::setInitialValue (*lfo.ampParam, 1.0f);

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
    mixMirror->setPlainValue (100.0f);
    mixMirror->setDefaultValue (1.0f, true);

    // A new instance starts at 8 ms, while the default is 3 ms. Feedback is the same in both, and
    // Spread starts at 150 % with its default at the middle of the range.
    depthParam = addParam (new MidiParam ("Amp", juce::NormalisableRange<float> (0.025f, maxDepthMs)));
    depthParam->setName ("Depth");
    depthParam->setUnits ("ms");
    depthParam->setDefaultValue (3.0f, false);
    depthParam->setPlainValue (8.0f);

    feedbackParam = addParam (new MidiParam ("Feedback", juce::NormalisableRange<float> (0.0f, 50.0f)));
    feedbackParam->setUnits ("%");
    feedbackParam->setDefaultValue (5.0f, false);
    feedbackParam->setPlainValue (5.0f);

    freqParam = addParam (new MidiParam ("Freq", *lfo.freqParam));
    {
        // The skew puts a quarter at the middle of the control's travel; a linear range would have
        // about 2 there and crowd the short values at the bottom.
        juce::NormalisableRange<float> bars (1.0f / 64.0f, 4.0f);
        bars.setSkewForCentre (0.25f);
        freqParam->setModeRange (ParameterValueObject::beatModeIndex, bars, 0, false);
    }
    freqParam->setDefaultValue (0.17f, false);
    freqParam->setNormalisedValue (0.1f, true, 0.0);

    warpParam = addParam (new MidiParam ({}, *lfo.skewParam));
    warpParam->setName ("Warp");
    phaseParam = addParam (new MidiParam ({}, *lfo.phaseParam));
    toneParam = addParam (new MidiParam ({}, *lfo.toneParam));

    spreadParam = addParam (new MidiParam ("Spread", juce::NormalisableRange<float> (0.0f, 200.0f)));
    spreadParam->setUnits ("%");
    spreadParam->setDefaultValue (0.5f, true);
    spreadParam->setPlainValue (150.0f);

    line.setGrainLength (fixedDelaySamples);
    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    registerParametersAndUser();
}

FlangerProcessor::~FlangerProcessor()
{
    // The members are destroyed as soon as this body ends, so the wait has to happen here and not
    // in a base class destructor.
    waitForLoadSaveThread();
}

void FlangerProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

// ---- Preparation -------------------------------------------------------------------------------

void FlangerProcessor::prepareInternal (double rate, int blockSize)
{
    const int n = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, n);

    if (wetBuffer.getNumSamples() != n)
        wetBuffer.setSize (2, n);
    wetBuffer.clear();

    // Reads never reach further back than the fixed delay plus the whole depth, so two seconds
    // (and at least that reach plus a block) serve at every tempo.
    const int reach = fixedDelaySamples + (int) std::ceil (maxDepthMs * rate / 1000.0) + 2 * n;
    line.prepare (rate, juce::jmax ((int) (2.0 * rate), reach), n);

    // The bar length comes from the shared data, whose rate can differ from the one passed in, so
    // the higher of the two sizes the ring. At 48000 Hz that is 60 * 48000 / 16 = 180000 samples.
    const double ringRate = juce::jmax (rate, sharedData->getSampleRate());
    const int ringCapacity = juce::jmax (n, (int) std::ceil (longestBarSeconds * ringRate / 16.0));
    if (feedbackRing.getNumSamples() != ringCapacity)
    {
        feedbackRing.setSize (2, ringCapacity);
        feedbackRing.clear();
        ringLength.store (0);
    }
    // The ring must hold at least one block: a piece longer than the ring would wrap onto cells it
    // has already used. With 96000 samples in a bar the length becomes 6000.
    growFeedbackRing (juce::jmax (n, sharedData->getSamplesPerBar() / 16));
    feedbackPosition %= juce::jmax (1, ringLength.load());

    lfo.prepareToPlay (rate, n);
}

// Safe to call while processing because it allocates nothing: the length moves only within the
// capacity made in preparation. It never shrinks here, so a faster tempo keeps the longer feedback
// delay.
void FlangerProcessor::growFeedbackRing (int wanted) noexcept
{
    const int current = ringLength.load (std::memory_order_relaxed);
    const int target = juce::jmin (wanted, feedbackRing.getNumSamples());
    if (target <= current)
        return;
    // The part in use keeps its content; the added stretch starts silent.
    feedbackRing.clear (current, target - current);
    ringLength.store (target, std::memory_order_relaxed);
}

// ---- Processing --------------------------------------------------------------------------------

void FlangerProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // Before preparation this is 0, and the block passes untouched; the loop below could not
    // advance with it. With 512 prepared, a block of 1200 is taken as 512, 512 and 176.
    const int piece = juce::jmin (wetBuffer.getNumSamples(), lfo.outputBuffer.getNumSamples(), line.getMaxBlock());
    if (n <= 0 || channels == 0 || piece <= 0 || line.getLength() == 0)
        return;

    // The LFO, the wet buffer and the speeds hold one prepared block: longer blocks are taken a
    // piece at a time.
    for (int start = 0; start < n; start += piece)
        processPiece (buffer, start, juce::jmin (piece, n - start), channels);
}

void FlangerProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int channels) noexcept
{
    growFeedbackRing (sharedData->getSamplesPerBar() / 16);

    const float feedback = feedbackParam->getCurrentValue();
    // Percent becomes gain, so 5 gives 0.05. The cap of 0.5 keeps each trip round the ring fading,
    // and a value that isn't finite turns feedback off.
    const float fb = std::isfinite (feedback) ? juce::jlimit (0.0f, 0.5f, feedback / 100.0f) : 0.0f;
    const float depthMs = depthParam->getCurrentValue();
    const float depthSamples =
        std::isfinite (depthMs) ? juce::jlimit (0.0f, maxDepthMs, depthMs) * (float) (sampleRate / 1000.0) : 0.0f;
    const float halfDepth = depthSamples * 0.5f;

    lfo.render (lfo.outputBuffer, 0, n);
    const float* sweep = lfo.outputBuffer.getReadPointer (0);
    wetBuffer.clear (0, n);

    // Goes into the buffer itself before the line is written, so feedback is delayed again and is
    // also heard in the dry half.
    addFromFeedbackRing (buffer, start, n, channels);

    // The block (with feedback) goes into the line; the copy trails it by 2000 samples plus
    // 0..depth as the sweep moves.
    line.write (buffer, start, n);
    line.read (sweep, fixedDelaySamples, halfDepth, wetBuffer, n);

    // Taken before the spread, so widening isn't compounded on each trip. The gain ramps from the
    // last piece's value to avoid a step when the control moves.
    writeFeedbackRing (n, previousFeedbackGain, fb);
    previousFeedbackGain = fb;

    applySpread (n);
    pushToDisplays (n);

    // Channels beyond the second are halved too but receive no wet signal.
    for (int c = 0; c < channels; ++c)
        buffer.applyGain (c, start, n, 0.5f);
    for (int c = 0; c < juce::jmin (2, channels); ++c)
        buffer.addFrom (c, start, wetBuffer, c, 0, n, 0.5f);
}

void FlangerProcessor::addFromFeedbackRing (juce::AudioBuffer<float>& buffer, int start, int n, int channels) noexcept
{
    const int length = ringLength.load (std::memory_order_relaxed);
    if (length <= 0)
        return;
    for (int c = 0; c < juce::jmin (2, channels); ++c)
    {
        const float* ring = feedbackRing.getReadPointer (c);
        float* out = buffer.getWritePointer (c, start);
        int p = feedbackPosition % length;
        for (int i = 0; i < n; ++i)
        {
            out[i] += ring[p];
            if (++p == length)
                p = 0;
        }
    }
}

// Overwrites exactly the cells addFromFeedbackRing has just read, as only this method advances the
// position. The feedback delay is therefore the whole ring length.
void FlangerProcessor::writeFeedbackRing (int n, float startGain, float endGain) noexcept
{
    const int length = ringLength.load (std::memory_order_relaxed);
    if (length <= 0)
        return;
    const float step = (endGain - startGain) / (float) n;
    for (int c = 0; c < 2; ++c)
    {
        const float* wet = wetBuffer.getReadPointer (c);
        float* ring = feedbackRing.getWritePointer (c);
        int p = feedbackPosition % length;
        for (int i = 0; i < n; ++i)
        {
            ring[p] = wet[i] * (startGain + step * (float) i);
            if (++p == length)
                p = 0;
        }
    }
    feedbackPosition = (feedbackPosition + n) % length;
}

void FlangerProcessor::applySpread (int n) noexcept
{
    // Half travel (100 %) gives a width of 1 and leaves the signal as it is; 0 makes it mono. At
    // 150 % the width is 1.5, and left 1, right 0 become 1.25 and -0.25.
    const float width = 2.0f * juce::jlimit (0.0f, 1.0f, spreadParam->getNormalisedValue());
    float* left = wetBuffer.getWritePointer (0);
    float* right = wetBuffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = 0.5f * (right[i] - left[i]) * width;
        left[i] = mid - side;
        right[i] = mid + side;
    }
}

void FlangerProcessor::pushToDisplays (int n) noexcept
{
    int i = decimationPhase;
    for (; i < n; i += displayDecimation)
    {
        leftQueue->push (wetBuffer.getReadPointer (0, i), 1);
        rightQueue->push (wetBuffer.getReadPointer (1, i), 1);
    }
    decimationPhase = (decimationPhase + n) % displayDecimation;
}

// ---- State and panel ---------------------------------------------------------------------------

void FlangerProcessor::loadExtraState (juce::ValueTree tree)
{
    lfo.loadExtraState (tree);
    // Applied again because the state just loaded into the LFO could bring another amplitude, and
    // the sweep would no longer span the whole depth.
    lfo.useUnitAmplitude();
    const auto feedback = feedbackParam->getFullRange();
    // A loaded state can carry another feedback range. It is put back to 0..50, since processPiece
    // caps the gain at 50 % and any travel above that would do nothing.
    if (feedback.start != 0.0f || feedback.end != 50.0f || feedbackParam->getCurrentRange().end != 50.0f)
    {
        feedbackParam->setRange (0.0f, 50.0f);
        feedbackParam->setCurrentRange (0.0f, 50.0f);
    }
}
