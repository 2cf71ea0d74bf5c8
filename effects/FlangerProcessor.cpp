#include "effects/FlangerProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "widgets/ColorShiftingComponent.h"

#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    flangerEffectType, [] { return std::unique_ptr<InternalPlugin> (new FlangerProcessor()); });

// The longest bar the shared transport reports: 20 beats at 20 bpm.
constexpr double longestBarSeconds = 60.0;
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
    restrictLfoRanges();
    WaveGenProcessor::setInitialValue (*lfo.ampParam, 1.0f);

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
    mixMirror->setPlainValue (100.0f);
    mixMirror->setDefaultValue (1.0f, true);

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

    grains.setGrainLength (fixedDelaySamples);
    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    registerParametersAndUser();
}

FlangerProcessor::~FlangerProcessor()
{
    waitForLoadSaveThread();
}

void FlangerProcessor::restrictLfoRanges()
{
    // Loads run beside the audio thread: ranges are only rewritten when a state changed them.
    const auto amp = lfo.ampParam->getFullRange();
    if (amp.start == 0.0f && amp.end == 1.0f && lfo.ampParam->getUnits().isEmpty())
        return;
    // The sweep always spans the whole depth: the LFO's amplitude is a plain 0..1 factor at 1.
    lfo.ampParam->setRange (0.0f, 1.0f);
    lfo.ampParam->setCurrentRange (0.0f, 1.0f);
    lfo.ampParam->setUnits ({});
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
    speeds.assign ((size_t) n, 0.0f);

    // Reads never reach further back than the fixed delay plus the whole depth, so two seconds
    // (and at least that reach plus a block) serve at every tempo.
    const int reach = fixedDelaySamples + (int) std::ceil (maxDepthMs * rate / 1000.0) + 2 * n;
    const int lineLength = juce::jmax ((int) (2.0 * rate), reach);
    if (delayLine.getNumSamples() != lineLength)
    {
        delayLine.setSize (2, lineLength);
        delayLine.clear();
        writePosition = std::fmod (writePosition, (double) lineLength);
        readPosition = std::fmod (readPosition, (double) lineLength);
    }

    const double ringRate = juce::jmax (rate, sharedData->getSampleRate());
    const int ringCapacity = juce::jmax (n, (int) std::ceil (longestBarSeconds * ringRate / 16.0));
    if (feedbackRing.getNumSamples() != ringCapacity)
    {
        feedbackRing.setSize (2, ringCapacity);
        feedbackRing.clear();
        ringLength.store (0);
    }
    growFeedbackRing (juce::jmax (n, sharedData->getSamplesPerBar() / 16));
    feedbackPosition %= juce::jmax (1, ringLength.load());

    resampler.prepare ((int) rate, n);
    lfo.prepareToPlay (rate, n);
}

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
    const int piece = juce::jmin (wetBuffer.getNumSamples(), lfo.outputBuffer.getNumSamples(), (int) speeds.size());
    if (n <= 0 || channels == 0 || piece <= 0 || delayLine.getNumSamples() == 0)
        return;

    // The LFO, the wet buffer and the speeds hold one prepared block: longer blocks are taken a
    // piece at a time.
    for (int start = 0; start < n; start += piece)
        processPiece (buffer, start, juce::jmin (piece, n - start), channels);
}

void FlangerProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int channels) noexcept
{
    const double lineLength = delayLine.getNumSamples();
    growFeedbackRing (sharedData->getSamplesPerBar() / 16);

    const float feedback = feedbackParam->getCurrentValue();
    const float fb = std::isfinite (feedback) ? juce::jlimit (0.0f, 0.5f, feedback / 100.0f) : 0.0f;
    const float depthMs = depthParam->getCurrentValue();
    const float depthSamples =
        std::isfinite (depthMs) ? juce::jlimit (0.0f, maxDepthMs, depthMs) * (float) (sampleRate / 1000.0) : 0.0f;
    const float halfDepth = depthSamples * 0.5f;

    lfo.render (lfo.outputBuffer, 0, n);
    const float* sweep = lfo.outputBuffer.getReadPointer (0);
    wetBuffer.clear (0, n);

    addFromFeedbackRing (buffer, start, n, channels);

    // The block (with feedback) goes into the line; a mono block fills both sides.
    const int lineSamples = delayLine.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        const float* in = buffer.getReadPointer (juce::jmin (c, channels - 1), start);
        float* line = delayLine.getWritePointer (c);
        int w = (int) writePosition;
        for (int i = 0; i < n; ++i)
        {
            line[w] = in[i];
            if (++w == lineSamples)
                w = 0;
        }
    }

    // Per-sample speeds that carry the read position to 2000 samples plus 0..depth behind the
    // write position, the half-depth gliding from its last value over the piece. The reader
    // outputs a sample before it moves by that sample's speed, so each target is set for the
    // sample after it: with no sweep the copy is the input exactly 2000 samples late.
    const double startRead = readPosition;
    double r = readPosition, w = writePosition;
    for (int i = 0; i < n; ++i)
    {
        if (r > w)
            r -= lineLength;
        const double d = previousHalfDepth + (double) i / n * (halfDepth - previousHalfDepth);
        const double next = (w + 1.0 - fixedDelaySamples - d) + d * sweep[i];
        speeds[(size_t) i] = (float) (next - r);
        r = next;
        w += 1.0;
    }
    readPosition = std::fmod (lineLength + r, lineLength);
    writePosition = std::fmod (lineLength + w, lineLength);
    previousHalfDepth = halfDepth;

    resampler.processWithSpeedBuffer (delayLine, wetBuffer, speeds.data(), (float) startRead, n);

    // Each jump is bridged by a grain read from where the position stood just before it, at the
    // speed it had; a jump on the first sample has no such speed and adds none.
    int previous = 0;
    double travelled = 0.0;
    for (const float jump : resampler.getJumps())
    {
        const int k = juce::jlimit (0, n, (int) jump);
        grains.renderBlock (juce::AudioSourceChannelInfo (&wetBuffer, previous, k - previous));
        for (int i = previous; i < k; ++i)
            travelled += speeds[(size_t) i];
        if (k > 0)
            grains.addGrain (std::fmod (travelled + startRead + lineLength, lineLength), delayLine, 1.0f,
                             speeds[(size_t) k - 1]);
        previous = k;
    }
    grains.renderBlock (juce::AudioSourceChannelInfo (&wetBuffer, previous, n - previous));

    writeFeedbackRing (n, previousFeedbackGain, fb);
    previousFeedbackGain = fb;

    applySpread (n);
    pushToDisplays (n);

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
    restrictLfoRanges();
    const auto feedback = feedbackParam->getFullRange();
    if (feedback.start != 0.0f || feedback.end != 50.0f || feedbackParam->getCurrentRange().end != 50.0f)
    {
        feedbackParam->setRange (0.0f, 50.0f);
        feedbackParam->setCurrentRange (0.0f, 50.0f);
    }
}

ColorShiftingComponent* FlangerProcessor::createInternalUI()
{
    // A plain panel until the effect panels land.
    return new ColorShiftingComponent();
}
