#include "effects/StutterProcessor.h"

#include "dsp/BlockPieces.h"
#include "dsp/RingBuffer.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>
#include <limits>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    stutterEffectType, [] { return std::unique_ptr<InternalPlugin> (new StutterProcessor()); });

// The longest grain the parameters allow: half a bar in bars mode, 500 ms in milliseconds mode.
constexpr double longestGrainBars = 0.5;
constexpr double longestGrainSeconds = 0.5;

juce::NormalisableRange<float> rangeWithCentre (float start, float end, float centre)
{
    juce::NormalisableRange<float> range (start, end);
    range.setSkewForCentre (centre);
    return range;
}

// A view of the first length samples of storage (no allocation: JUCE keeps the channel pointers
// of up to 32 channels inside the buffer object).
juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& storage, int length)
{
    return juce::AudioBuffer<float> (storage.getArrayOfWritePointers(), storage.getNumChannels(), length);
}

// The bar's phase 0..1 from the shared position: the quarter-note position within a bar of the
// same length the shared transport's bar has (numerator x 4 / denominator quarter notes).
double barPhaseOf (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (!position.hasValue())
        return 0.0;
    if (auto bpm = position->getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;
    double quarters = 4.0;
    if (auto sig = position->getTimeSignature())
        quarters =
            (double) juce::jlimit (2, 20, sig->numerator) * 4.0 / (double) juce::jlimit (1, 64, sig->denominator);
    const double q = position->getPpqPosition().orFallback (0.0);
    if (!std::isfinite (q))
        return 0.0;
    const double phase = std::fmod (q, quarters) / quarters;
    return phase < 0.0 || phase >= 1.0 ? 0.0 : phase;
}

float rmsOf (const juce::AudioBuffer<float>& b, int n)
{
    if (b.getNumChannels() <= 0 || n <= 0)
        return 0.0f;
    const float left = b.getRMSLevel (0, 0, n);
    return b.getNumChannels() >= 2 ? 0.5f * b.getRMSLevel (1, 0, n) + 0.5f * left : left;
}
} // namespace

StutterProcessor::StutterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = stutterEffectType;
    requestedPosition.store (std::numeric_limits<float>::quiet_NaN());

    auto* enabled = addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    enabled->setTriggerMode (0);
    EffectParameters::setExactValue (*enabled, 1.0f);
    addParam (new MidiParam ("Mix", *mixParam));

    // Size and Window work in bars (the beat mode) after construction; their millisecond ranges
    // stay for the unquantised mode.
    const std::pair<const char*, const char*> grainSizes[] = { { "Grain Length", "Size" },
                                                               { "Grain Window", "Window" } };
    for (const auto& [name, displayName] : grainSizes)
    {
        auto* p = addParam (new MidiParam (name, rangeWithCentre (0.01f, 500.0f, 50.0f)));
        p->setName (displayName);
        p->setUnits ("ms");
        p->setModeRange (ParameterValueObject::beatModeIndex, rangeWithCentre (1.0f / 256.0f, 0.5f, 1.0f / 16.0f), 0,
                         false);
        p->setQuantiseType (juce::String (name) == "Grain Length" ? 5 : 3);
        p->setDefaultValue (0.125f, false);
        EffectParameters::setExactValue (*p, 0.125f);
    }

    // A new stutter loops at speed 1: the pitch mode's 0 semitones, its default.
    auto* freq = addParam (new MidiParam ("Grain Freq", juce::NormalisableRange<float> (50.0f, 200.0f)));
    freq->setName ("Freq");
    freq->setUnits ("%");
    freq->setModeRange (ParameterValueObject::pitchModeIndex, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, false);
    freq->setUnitsMode (4095);
    freq->setDefaultValue (0.0f, false);
    EffectParameters::setExactValue (*freq, 0.0f);

    auto* move = addParam (new MidiParam ("Grain Move", juce::NormalisableRange<float> (-4.0f, 4.0f)));
    move->setName ("Move");
    move->setUnits ("%");
    juce::NormalisableRange<float> moveBars (-4.0f, 4.0f);
    moveBars.skew = 0.25f;
    moveBars.symmetricSkew = true;
    move->setModeRange (ParameterValueObject::beatModeIndex, moveBars, 0, false);
    move->setQuantiseType (5);
    move->setDefaultValue (0.0f, false);
    EffectParameters::setExactValue (*move, 0.0f);

    using S = EffectParameters::Spec;
    EffectParameters::add (
        *this, S{ "Grain Position", "Position", 0.0f, 100.0f, 0.0f, "%", EffectParameters::unset, 0.0f, true, 0.0f });
    EffectParameters::add (
        *this, S{ "Fade Length", "Fade", 0.0f, 100.0f, 0.0f, "%", EffectParameters::unset, 0.0f, true, 0.0f });
    addParam (new MidiParam ("Thru", *thruNode.volume));
    addParam (new MidiParam ("Stutters", *stutterNode.volume));

    registerParametersAndUser();
}

StutterProcessor::~StutterProcessor()
{
    stopLoadSaveThread();
}

void StutterProcessor::prepareInternal (double rate, int blockSize)
{
    setPlayConfigDetails (2, 2, rate, juce::jmax (1, blockSize));
    preparedBlock = juce::jmax (1, blockSize);
    resampler.prepare ((int) rate, preparedBlock);
    tailGrains.setGrainLength ((int) (rate / 20.0));

    // The shared transport's bar follows the shared rate, which another processor may have set
    // higher than ours.
    const double barRate = juce::jmax (44100.0, rate, sharedData->getSampleRate());
    ringCapacity = (int) std::ceil (longestBarSeconds * barRate);
    const double longestGrain = juce::jmax (longestGrainBars * ringCapacity, longestGrainSeconds * rate);
    grainCapacity = (int) std::ceil (longestGrain * maxSpeed) + 2;

    captureRing.setSize (2, ringCapacity);
    ringSnapshot.setSize (2, ringCapacity);
    grainAudio.setSize (2, grainCapacity);
    // A block of speeds up to maxSpeed reads this many grain samples, with the interpolation pair.
    resamplerInput.setSize (2, (int) std::ceil (maxSpeed * preparedBlock) + 3);
    stutterBuffer.setSize (2, preparedBlock);
    for (auto* b : { &captureRing, &ringSnapshot, &grainAudio, &resamplerInput, &stutterBuffer })
        b->clear();
    ringLevels.prepare (2, ringCapacity);
    speedList.clearQuick();
    speedList.ensureStorageAllocated (preparedBlock);

    speedSmoother.reset ((int) std::floor (rate * 0.01));
    speedSmoother.setCurrentAndTargetValue (getSpeedTarget());
    dynamicsSmoother.reset ((int) std::floor (rate * 0.05));
    dynamicsSmoother.setCurrentAndTargetValue (1.0f);
    gateSmoother.reset ((int) std::floor (rate * 0.01));
    gateSmoother.setCurrentAndTargetValue (currentGateTarget());

    ringLength.store (getBarSamples());
    grainLength.store (0);
    writePosition.store (0);
    grainStart.store (RingBuffer::wrap (grainStart.load(), ringLength.load()));
    grainReadPosition.store (0.0f);
    lastSpeed = 0.0f;
}

int StutterProcessor::getBarSamples() const noexcept
{
    const int bar = juce::jmax (1, sharedData->getSamplesPerBar());
    return ringCapacity > 0 ? juce::jmin (bar, ringCapacity) : bar;
}

double StutterProcessor::toSamples (int index) const noexcept
{
    const auto* p = getParam (index);
    const double v = p->getCurrentValue();
    switch (p->getValueObject()->getActiveMode())
    {
        case ParameterValueObject::beatModeIndex:
            return v * getBarSamples();
        case ParameterValueObject::unquantisedModeIndex:
            return v * sampleRate / 1000.0;
        default:
            return v;
    }
}

double StutterProcessor::getGrainLengthSamples() const noexcept
{
    return toSamples (grainLengthIndex);
}

double StutterProcessor::getGrainWindowSamples() const noexcept
{
    return toSamples (grainWindowIndex);
}

float StutterProcessor::speedRatioOf (float v) const noexcept
{
    const int mode = getParam (grainFreqIndex)->getValueObject()->getActiveMode();
    // The unquantised range is a percentage of the original speed.
    const float r = mode == ParameterValueObject::pitchModeIndex ? std::exp2 (v / 12.0f) : v / 100.0f;
    return std::isfinite (r) ? juce::jlimit (minSpeed, maxSpeed, r) : 1.0f;
}

void StutterProcessor::parameterMoved (int index, float)
{
    switch (index)
    {
        case enabledIndex:
            if (liveParam->getCurrentValue() == 1.0f)
            {
                if (isEnabled())
                    requestedStart.store (-1);
                else
                    gateTarget.store (1.0f);
            }
            break;
        case grainPositionIndex:
            requestedPosition.store (getParam (grainPositionIndex)->getNormalisedValue());
            break;
        case fadeLengthIndex:
            rebuildRequested.store (true);
            break;
        default:
            break;
    }
}

void StutterProcessor::takeRequests() noexcept
{
    const float position = requestedPosition.exchange (std::numeric_limits<float>::quiet_NaN());
    if (std::isfinite (position))
        setGrainStart (RingBuffer::wrap ((juce::int64) ((double) ringLength.load() * position), ringLength.load()));

    // Enabled switched on in Live mode: the loop starts at once from the write head.
    if (const int start = requestedStart.exchange (noStart); start != noStart)
    {
        setGrainStart (start);
        grainReadPosition.store (0.0f);
        reloadGrain (false);
    }
    if (rebuildRequested.exchange (false))
        grainPending = true;
}

void StutterProcessor::resizeRing (int length) noexcept
{
    ringLength.store (length);
    for (auto* ring : { &captureRing, &ringSnapshot })
        ring->clear (0, juce::jmin (length, ring->getNumSamples()));
    ringLevels.clear();
    grainAudio.clear();
    grainLength.store (0);
    grainStart.store (RingBuffer::wrap (grainStart.load(), length));
    grainReadPosition.store (0.0f);
}

void StutterProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (preparedBlock == 0 || channels <= 0 || buffer.getNumSamples() <= 0)
        return;

    const int bar = getBarSamples();
    if (bar != ringLength.load())
        resizeRing (bar);
    takeRequests();

    // The nearest sample: a position the host counted in whole samples must not land one short.
    const double phase = barPhaseOf (sharedData->playHead.getPosition());
    int write = RingBuffer::wrap ((juce::int64) std::floor ((double) bar * phase + 0.5), bar);
    BlockPieces::forEach (buffer, channels, preparedBlock,
                          [&] (juce::AudioBuffer<float>& piece)
                          {
                              processPiece (piece, write);
                              write = RingBuffer::wrap (write + piece.getNumSamples(), bar);
                          });
}

void StutterProcessor::processPiece (juce::AudioBuffer<float>& buffer, int writeStart) noexcept
{
    const int n = buffer.getNumSamples();
    const int ring = ringLength.load();

    speedSmoother.setTargetValue (getSpeedTarget());
    const int needed = juce::jmin (grainCapacity, (int) std::ceil (getScaledGrainLength()) + 1);
    if (needed != grainLength.load())
        reloadGrain (true);

    const float inLevel = rmsOf (buffer, n);

    // The ring always holds the last bar: the write head sits at the musical position.
    auto ringView = viewOf (captureRing, ring);
    RingBuffer::copyIntoRingWithRamp (ringView, writeStart, buffer, 1.0f, 1.0f);
    ringLevels.measure (captureRing, ring, writeStart, n);
    const int end = RingBuffer::wrap (writeStart + n, ring);
    writePosition.store (end);

    // When the write head passes the middle or the end, the half just finished is kept whole, for
    // grains that the write head would otherwise overwrite while they are cut. A stopped
    // transport rewrites the same stretch every block and finishes nothing.
    const int half = ring / 2;
    const bool crossedMiddle = writeStart < half && writeStart + n >= half;
    const bool crossedEnd = writeStart + n >= ring;
    if (half > 0 && writeStart != lastWriteStart && (crossedMiddle || crossedEnd))
    {
        const int from = crossedEnd ? half : 0;
        for (int c = 0; c < 2; ++c)
            ringSnapshot.copyFrom (c, from, captureRing, c, from, crossedEnd ? ring - half : half);
    }
    lastWriteStart = writeStart;

    thruNode.process (buffer);
    applyGate (buffer, n);

    auto stutter = viewOf (stutterBuffer, n);
    stutter.clear();
    if (isEnabled())
        readLoop (n);
    else
        // Nothing is read while off; the speeds still glide to their target.
        speedSmoother.skip (n);
    tailGrains.renderNextBlock (stutter);

    if (dynamicsEnabled.load (std::memory_order_relaxed))
        applyDynamics (inLevel, n);

    stutterNode.process (stutter);
    for (int c = 0; c < buffer.getNumChannels() && c < 2; ++c)
        buffer.addFrom (c, 0, stutter, c, 0, n);
}

void StutterProcessor::readLoop (int n) noexcept
{
    int length = grainLength.load();
    if (length <= 0)
        return;

    const double start = juce::jlimit (0.0, (double) length, (double) grainReadPosition.load());
    const float f = (float) (start - std::floor (start));
    speedList.clearQuick();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float v = speedSmoother.getNextValue();
        speedList.add (v);
        sum += v;
    }
    lastSpeed = speedList.getLast();

    const int needed = juce::jmin (resamplerInput.getNumSamples(), (int) std::ceil (sum + f) + 1);
    // The position at the end of the block, in the coordinates of the grain being read.
    double endPosition = start + sum;
    int j = (int) start;
    for (int filled = 0; filled < needed;)
    {
        const int take = juce::jmin (needed - filled, length - j);
        for (int c = 0; c < 2; ++c)
            resamplerInput.copyFrom (c, filled, grainAudio, c, j, take);
        filled += take;
        j += take;
        if (j < length)
            continue;
        j = 0;
        // Only the interpolation's look-ahead runs past the end: it reads on from the start of the
        // same grain.
        if (endPosition < length)
            continue;

        // The loop wraps: a moving grain walks on by Move grain lengths, and a pending start or
        // fade takes effect, both in a grain cut afresh. The old grain has played to its end, so
        // it leaves no tail.
        endPosition -= length;
        const float move = getParam (grainMoveIndex)->getCurrentValue();
        if (move != 0.0f)
        {
            const auto step = (juce::int64) std::llround (getGrainLengthSamples() * move);
            grainStart.store (RingBuffer::wrap (grainStart.load() + step, ringLength.load()));
        }
        if (move != 0.0f || grainPending)
            reloadGrain (false);
        length = grainLength.load();
        if (length <= 0)
        {
            resamplerInput.clear (filled, needed - filled);
            break;
        }
    }

    auto input = viewOf (resamplerInput, needed);
    auto output = viewOf (stutterBuffer, n);
    resampler.processWithSpeedArray (input, output, speedList, f);
    grainReadPosition.store (length > 0 ? (float) std::fmod (juce::jmax (0.0, endPosition), (double) length) : 0.0f);
}

float StutterProcessor::currentGateTarget() const noexcept
{
    const float target = gateTarget.load (std::memory_order_relaxed);
    return gateEnabled.load (std::memory_order_relaxed) && std::isfinite (target) ? juce::jlimit (0.0f, 1.0f, target)
                                                                                  : 1.0f;
}

void StutterProcessor::applyGate (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    gateSmoother.setTargetValue (currentGateTarget());
    const float from = gateSmoother.getCurrentValue();
    const float to = gateSmoother.skip (n);
    if (from != 1.0f || to != 1.0f)
        buffer.applyGainRamp (0, n, from, to);
}

void StutterProcessor::applyDynamics (float inLevel, int n) noexcept
{
    const float outLevel = rmsOf (stutterBuffer, n);
    // Both silent: no level to follow, so the gain holds.
    if (outLevel > 0.0f)
        dynamicsSmoother.setTargetValue (juce::jlimit (minDynamicsGain, maxDynamicsGain, inLevel / outLevel));
    else if (inLevel > 0.0f)
        dynamicsSmoother.setTargetValue (maxDynamicsGain);
    if (!std::isfinite (dynamicsSmoother.getTargetValue()))
        dynamicsSmoother.setCurrentAndTargetValue (1.0f);

    const float from = dynamicsSmoother.getCurrentValue();
    const float to = dynamicsSmoother.skip (n);
    stutterBuffer.applyGainRamp (0, n, from, to);
}

void StutterProcessor::reloadGrain (bool keepTail) noexcept
{
    grainPending = false;
    if (!isEnabled() || grainCapacity <= 0)
        return;

    const int old = grainLength.load();
    const float position = grainReadPosition.load();
    if (keepTail && position != 0.0f && old > 0)
    {
        // The rest of the replaced grain plays on, fading out over the tail length.
        tailGrains.addGrain (position, viewOf (grainAudio, old), 1.0f, lastSpeed);
    }
    grainReadPosition.store (0.0f);

    const int e = juce::jmin (grainCapacity, (int) std::ceil (getScaledGrainLength()) + 1);
    const int ring = ringLength.load();
    if (e <= 0 || ring <= 0)
        return;

    // While the write head is inside the grain the ring is being overwritten there: cut the grain
    // from the half-bar snapshot instead.
    const int begin = RingBuffer::wrap (grainStart.load(), ring);
    const int head = writePosition.load();
    const bool isHeadOutside = head < begin || head > begin + e;
    auto grain = viewOf (grainAudio, e);
    auto source = viewOf (isHeadOutside ? captureRing : ringSnapshot, ring);
    RingBuffer::copyFromRingWithRamp (grain, source, begin, 1.0f, 1.0f);

    // Fades at both ends: at least 1 ms, at most half the grain (a triangle).
    const float fadeShare = getParam (fadeLengthIndex)->getNormalisedValue();
    const int fade = (int) (fadeShare * (float) e * 0.5f);
    const int ramp = juce::jmin (e / 2, juce::jmax (fade, (int) (sampleRate / 1000.0)));
    if (ramp > 0)
    {
        grain.applyGainRamp (0, ramp, 0.0f, 1.0f);
        grain.applyGainRamp (e - ramp, ramp, 1.0f, 0.0f);
    }
    grainLength.store (e);
}

void StutterProcessor::setGrainStart (int index) noexcept
{
    const int ring = ringLength.load();
    const double length = getGrainLengthSamples();
    if (ring <= 0 || length <= (double) (ring / 256))
        return;

    int a = index == -1 ? writePosition.load() : RingBuffer::wrap (index, ring);
    const int current = grainStart.load();
    if (current <= a && a <= current + (int) (length * getSpeedTarget()))
        return;

    // Snap to the window grid, to the next point when 80 % of the way there. A window under one
    // sample has no grid.
    const double w = getGrainWindowSamples();
    if (w >= 1.0)
    {
        const int r = a % (int) w;
        a -= r;
        if ((double) r / w > 0.8)
            a = RingBuffer::wrap ((juce::int64) ((double) a + w), ring);
    }
    grainStart.store (a);
    // Not notified: the change would come back here as a new start.
    getParam (grainPositionIndex)->setNormalisedValue ((float) a / (float) ring, false, 0.0);
    grainPending = true;
    if (gateEnabled.load())
        gateTarget.store (0.0f);
}

void StutterProcessor::loadExtraState (juce::ValueTree)
{
    getParam (grainMoveIndex)->getValueObject()->resetCurrentRange();
}
