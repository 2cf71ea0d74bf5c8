/*
 * Turns stereo input, with an optional side-chain pair, into compressed or expanded output one
 * piece at a time. For each piece, processPiece stores the pre-gained input in a ring, derives a
 * two-channel detector signal from the undelayed audio, obtains per-sample gains from the
 * detector, and multiplies them into audio read back later from the ring. Make-up or post gain
 * follows. Settings reach the audio thread through parameters and atomics, while latency changes
 * travel the other way through wantedLatency to a timer. prepareInternal must run first, because
 * it sizes the buffers and the ring.
 */
#include "effects/CompressorProcessor.h"

#include "dsp/BlockPieces.h"
#include "dsp/BufferRamps.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
// Initialising this constant is what registers the builder, so the factory can create the effect
// without any other code naming the class.
const bool isRegistered = InternalEffectFactory::registerBuilder (
    compressorEffectType, [] { return std::unique_ptr<InternalPlugin> (new CompressorProcessor()); });

// These names are the keys in saved state: renaming one would leave the values in existing presets
// unread.
const juce::Identifier compressorModeID ("compressorMode");
const juce::Identifier midCompByID ("midCompBy");
const juce::Identifier sideCompByID ("sideCompBy");
const juce::Identifier useMidSideModeID ("useMidSideMode");
// The detector equaliser's parameter values (its band keys sit beside the compressor's own).
const juce::Identifier eqParametersID ("TarnwellEQ");

constexpr float silenceDb = -100.0f;
const juce::Colour purple (0xff800080);

// Levels at or below -100 dB and non-finite values give exact silence; a NaN fails the comparison
// and also ends as 0. For example 20 dB gives 10, and -80 dB still gives 0.0001.
float dbToGain (float db) noexcept
{
    return db > silenceDb && std::isfinite (db) ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

// The squares are summed in double so that long blocks lose little precision. An empty block
// returns 0 instead of dividing by zero.
float channelRms (const float* x, int n) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? (float) std::sqrt (sum / n) : 0.0f;
}
} // namespace

CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = compressorEffectType;

    using S = EffectParameters::Spec;
    constexpr float unset = EffectParameters::unset;
    addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    addParam (new MidiParam ("Mix", *mixParam))->setDefaultValue (1.0f, true);
    // Entry order sets the parameter index: two parameters are added before this table, so its
    // first entry becomes index 2 and its seventeenth index 18.
    const S specs[] = {
        { "PreGain", "Pre", 0.0f, 20.0f, 0.0f, "dB" },
        { "Threshold", nullptr, -60.0f, 0.0f, 0.0f, "dB", unset, -12.0f, false, -15.0f },
        { "Ratio", nullptr, 0.1f, 1.0f, 0.0f, "", unset, unset, false, 0.5f },
        { "Attack", nullptr, 0.01f, 400.0f, 0.0f, "ms", unset, 5.0f, false, 1.0f },
        { "Release", nullptr, 0.1f, 5000.0f, 0.0f, "ms", 500.0f, 100.0f, false, 50.0f },
        { "Knee", nullptr, 0.0f, 1.0f, 0.0f, "", unset, 0.5f, true, 0.5f },
        { "Lookahead", nullptr, 0.0f, 10.0f, 0.0f, "ms", unset, unset, false, 0.0f },
        { "PostGain", "Post", -80.0f, 24.0f, 0.0f, "dB", 0.0f, 0.0f },
        { "AutoMakeup", "Auto", 0.0f, 1.0f, 1.0f, "", unset, 0.0f },
        { "Sidechain", nullptr, 0.0f, 1.0f, 1.0f, "", unset, 0.0f, false, 0.0f },
        { "Mid Side Mode", nullptr, 0.0f, 4.0f, 1.0f, "", unset, 0.0f },
        { "Stereo Link", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, 0.0f },
        { "AutoRelease", "Auto", 0.0f, 1.0f, 1.0f, "", unset, 0.0f },
        { "Use Peak", "Peak", 0.0f, 1.0f, 1.0f, "", unset, 1.0f, true },
        { "Soft Clip", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, 0.0f },
        { "Saturation", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, 0.0f },
        { "TanH Saturation", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, 0.0f },
    };
    for (const auto& spec : specs)
        EffectParameters::add (*this, spec);
    // "Attack" spreads its travel with a fixed skew rather than a centre value.
    auto* attack = getParam (attackIndex);
    attack->setSkew (0.1f);
    // Converted after the skew is set, because the normalised position of 5 ms depends on it. The
    // default is thus 5 ms, while the next line starts the parameter at 1 ms.
    attack->setDefaultValue (attack->getValueObject()->convertTo0to1 (5.0f), true);
    EffectParameters::setExactValue (*attack, 1.0f);

    getParam (autoMakeupIndex)->setColour (purple);
    getParam (autoReleaseIndex)->setColour (purple);
    getParam (usePeakIndex)->setColour (juce::Colour (0xfff5f5f5));
    getParam (softClipIndex)->setColour (juce::Colour (0xffffff00));
    for (int i : { softClipIndex, saturationIndex, tanhSaturationIndex })
        getParam (i)->setEnabled (false);

    eq.presetsEnabled = false;
    eq.bandLimiter.setEnabled (false);
    // Wraps the equaliser's own switch instead of creating a second one, so both processors share
    // one state. It is added after the table to land on index 19.
    addParam (new MidiParam ("Enable EQ", *eq.enabledParam))->setName ("Enable EQ");

    settingsChanged.store (true);
    registerParametersAndUser();
}

CompressorProcessor::~CompressorProcessor()
{
    // The timer goes first, since its callback uses this object. The wait then lets a running load
    // or save finish before the members it touches are destroyed.
    latencyPoller.stopTimer();
    waitForLoadSaveThread();
}

// ---- Preparation --------------------------------------------------------------------------------

void CompressorProcessor::prepareInternal (double rate, int blockSize)
{
    // Half a second is 22050 samples at 44.1 kHz, far above the 441 that the longest look-ahead of
    // 10 ms needs. The minimum of 1 keeps the modulo in processPiece from dividing by zero.
    const int ringLength = juce::jmax (1, (int) (rate * lookaheadRingSeconds));
    if (lookaheadRing.getNumSamples() != ringLength)
        lookaheadRing.setSize (2, ringLength);
    // Clearing keeps audio from before the preparation out of the first delayed samples.
    lookaheadRing.clear();
    lookaheadWritePos = 0;

    preparedBlock = juce::jmax (1, blockSize);
    for (auto* b : { &detectorBuffer, &delayedInput, &midSideBuffer })
        b->setSize (2, preparedBlock);
    detector.prepare (rate, preparedBlock);
    // Two display periods, 882 samples at 44.1 kHz: the same window that updateMeters sets on the
    // audio thread.
    const int meterWindow = 2 * juce::jmax (1, (int) (rate / CompressorDetector::displayRate));
    inputMeter.reserve (meterWindow);
    outputMeter.reserve (meterWindow);

    makeUp.setLengthAndJump ((int) std::floor (rate * 0.2));
    eq.prepareToPlay (rate, preparedBlock);
    // The look-ahead is computed from getSampleRate(), not from the rate argument, so the
    // processor's rate must already be set here.
    setLatencySamples (getLookaheadSamples());
    latencyPoller.startTimer (100);
}

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    eq.setPlayHead (playHead);
}

// Truncates to whole samples: 1.5 ms at 44.1 kHz is 66.15 and gives 66. The reported latency and
// the delay in processPiece both come from here, which keeps them equal.
int CompressorProcessor::getLookaheadSamples() const noexcept
{
    return (int) (getParam (lookaheadIndex)->getCurrentValue() * getSampleRate() / 1000.0);
}

void CompressorProcessor::parameterMoved (int index, float)
{
    // Runs on the audio thread too (automation, modulation): only atomics here; the host hears of a
    // new latency from the message thread.
    if (index == thresholdIndex || index == ratioIndex || index == kneeIndex)
        settingsChanged.store (true);
    // The audio path reads the new look-ahead by itself with its next piece; only the report to
    // the host waits for the timer.
    if (index == lookaheadIndex)
        wantedLatency.store (getLookaheadSamples());
}

void CompressorProcessor::LatencyPoller::timerCallback()
{
    // -1 means no request. The exchange takes the value and empties the slot in one step, so a
    // change arriving just afterwards stays for the next tick, and several changes between ticks
    // collapse into the last.
    const int wanted = owner.wantedLatency.exchange (-1);
    if (wanted >= 0 && wanted != owner.getLatencySamples())
    {
        owner.setLatencySamples (wanted);
        owner.sendChangeMessage();
    }
}

void CompressorProcessor::setCompressorMode (int mode)
{
    compressorMode.store (juce::jlimit (0, 3, mode));
    settingsChanged.store (true);
}

// Takes one snapshot per piece, so the detector works with the same values for all of its samples.
CompressorDetector::Settings CompressorProcessor::readSettings() const noexcept
{
    CompressorDetector::Settings s;
    s.mode = compressorMode.load (std::memory_order_relaxed);
    s.thresholdDb = getParam (thresholdIndex)->getCurrentValue();
    s.ratio = getParam (ratioIndex)->getCurrentValue();
    s.knee = getParam (kneeIndex)->getCurrentValue();
    s.attackMs = getParam (attackIndex)->getCurrentValue();
    s.releaseMs = getParam (releaseIndex)->getCurrentValue();
    // The normalised value turns the parameter's 0..100 % into the 0..1 the detector expects.
    s.link = getParam (stereoLinkIndex)->getNormalisedValue();
    s.usePeak = getParam (usePeakIndex)->getCurrentValue() != 0.0f;
    s.autoRelease = getParam (autoReleaseIndex)->getCurrentValue() != 0.0f;
    s.isMidSide = useMidSideMode.load (std::memory_order_relaxed);
    s.historyRate = historyRate.load (std::memory_order_relaxed);
    // Without a position from the play head, isPlaying keeps its default of false, and the level
    // meters then stand still.
    if (auto position = sharedData->playHead.getPosition())
        s.isPlaying = position->getIsPlaying();
    return s;
}

float CompressorProcessor::getOutputLevelDb (float level) const
{
    return CompressorDetector::getGainDb (readSettings(), level);
}

// ---- Processing ---------------------------------------------------------------------------------

void CompressorProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A preparedBlock of 0 means prepareInternal has not run, so the gains and work buffers have
    // no size yet.
    if (enabledParam->getNormalisedValue() == 0.0f || preparedBlock == 0)
        return;

    // The detector's gains hold only preparedBlock samples, so no piece may be longer than that.
    BlockPieces::forEach (buffer, juce::jmin (buffer.getNumChannels(), maxPreparedChannels), preparedBlock,
                          [this] (juce::AudioBuffer<float>& piece) { processPiece (piece); });
}

// The detector sees the undelayed piece while its gains act on the delayed one. With 10 ms of
// look-ahead, the gain therefore starts to move 10 ms before a peak reaches the output.
void CompressorProcessor::processPiece (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    if (n <= 0 || c <= 0)
        return;

    // The side-chain needs a third channel; without one the main input drives the detector. The
    // limit on s1 makes a lone channel serve as both, so mono input has a side signal of 0.
    const int s = c > 2 && getParam (sidechainIndex)->getCurrentValue() != 0.0f ? 2 : 0;
    const int s1 = juce::jmin (s + 1, c - 1);
    // Measured before the pre-gain, so the automatic make-up also counteracts level added there.
    inputRms = channelRms (buffer.getReadPointer (s), n);

    // Applies to the side-chain channels too, so pre-gain raises the level the detector sees. The
    // ring is written after it and thus holds pre-gained audio.
    buffer.applyGain (dbToGain (getParam (preGainIndex)->getCurrentValue()));
    BufferRamps::writeCircularWithRamp (lookaheadRing, lookaheadWritePos, buffer, 1.0f, 1.0f);

    const auto settings = readSettings();
    const float link = getParam (stereoLinkIndex)->getNormalisedValue();
    // The last argument keeps the existing storage when it is large enough, which avoids
    // allocating on the audio thread.
    detectorBuffer.setSize (2, n, false, false, true);
    for (int i = 0; i < n; ++i)
    {
        const float a = buffer.getSample (s, i), b = buffer.getSample (s1, i);
        // Side is right minus left, halved. The decoding further down relies on the same sign;
        // changing only one place would swap the channels.
        const float mid = (a + b) * 0.5f, side = (b - a) * 0.5f;
        if (settings.isMidSide)
        {
            detectorBuffer.setSample (0, i, mid);
            detectorBuffer.setSample (1, i, side);
        }
        else
        {
            // Linking shrinks the difference between the two detector channels. With a = 0.8, b =
            // 0.2 and link 0.5, mid is 0.5, side -0.3 and t -0.15, giving 0.65 and 0.35. At link 1
            // both equal mid and so does their gain.
            const float t = side * (1.0f - link);
            detectorBuffer.setSample (0, i, mid - t);
            detectorBuffer.setSample (1, i, mid + t);
        }
    }

    if (getParam (enableEqIndex)->getCurrentValue() != 0.0f)
        eq.processBlock (detectorBuffer, eqMidi);
    detector.process (detectorBuffer, n, settings);

    const int ringLength = lookaheadRing.getNumSamples();
    // A piece of n samples has just overwritten the oldest part of the ring, so at most ringLength
    // - n samples of delay can still be read.
    const int delay = juce::jlimit (0, ringLength - n, getLookaheadSamples());
    // Adding ringLength keeps the index from going negative: write position 0 with a delay of 441
    // in a ring of 22050 reads from 21609. The write position advances only after both reads, so a
    // delay of 0 returns the piece just written.
    const int readIndex = (lookaheadWritePos - delay + ringLength) % ringLength;
    {
        juce::AudioBuffer<float> main (buffer.getArrayOfWritePointers(), juce::jmin (2, c), n);
        BufferRamps::readFromRing (main, lookaheadRing, readIndex, 1.0f, 1.0f);
    }
    // A separate copy of the delayed input, because the gains are applied to the buffer in place
    // and the input meter needs the level before them.
    delayedInput.setSize (2, n, false, false, true);
    BufferRamps::readFromRing (delayedInput, lookaheadRing, readIndex, 1.0f, 1.0f);
    lookaheadWritePos = (lookaheadWritePos + n) % ringLength;

    const float* gains[2] = { detector.gains[0].data(), detector.gains[1].data() };
    if (settings.isMidSide && c >= 2)
    {
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        // The value indexes a two-entry array, and the atomics are public, so it is limited again
        // here. Reading it once keeps the routing constant within a piece.
        const int midBy = juce::jlimit (0, 2, midCompBy.load (std::memory_order_relaxed));
        const int sideBy = juce::jlimit (0, 2, sideCompBy.load (std::memory_order_relaxed));
        for (int i = 0; i < n; ++i)
        {
            float mid = (right[i] + left[i]) * 0.5f, side = (right[i] - left[i]) * 0.5f;
            // 2 routes no detector to that signal: it passes at its level.
            if (midBy < 2)
                mid *= gains[midBy][i];
            if (sideBy < 2)
                side *= gains[sideBy][i];
            left[i] = mid - side;
            right[i] = side + mid;
        }
    }
    else
    {
        // Even channels take the first detector channel's gains, odd ones the second's. A mono
        // buffer in mid/side mode also comes here and takes the mid gain.
        for (int k = 0; k < c; ++k)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (k), gains[k % 2], n);
    }

    // Metered before make-up and audition, so the output meter shows the effect of the gain
    // computer alone.
    if (settings.isPlaying)
        updateMeters (buffer, n);

    if (getParam (autoMakeupIndex)->getNormalisedValue() == 1.0f)
    {
        if (!buffer.hasBeenCleared())
        {
            // The square root makes up half of the lost level in dB: output at a quarter of the
            // input (-12 dB) asks for a gain of 2 (+6 dB). Silent output keeps the previous target
            // and avoids a division by zero.
            const float rmsOut = channelRms (buffer.getReadPointer (s), n);
            // Capped: nearly silent output (expansion, gating) would ask for +60 dB and more.
            if (rmsOut > 0.0f)
                makeUp.setTargetValue (juce::jmin (maxMakeUpGain, std::sqrt (inputRms / rmsOut)));
        }
    }
    else
    {
        makeUp.setTargetValue (dbToGain (getParam (postGainIndex)->getCurrentValue()));
    }
    // The ramp advances by the whole piece and its end value is applied to all samples, so the
    // gain moves in steps of one piece.
    makeUp.skip (n);
    buffer.applyGain (makeUp.getCurrentValue());

    // Done last, so the detector signal is heard after its equaliser but without compression or
    // make-up. In mid/side mode the left output carries mid and the right one side.
    if (audition.load (std::memory_order_relaxed))
        for (int k = 0; k < juce::jmin (2, c); ++k)
            buffer.copyFrom (k, 0, detectorBuffer, k, 0, n);
}

void CompressorProcessor::updateMeters (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // At 44.1 kHz this is 441 samples, so each two-period window overlaps the previous one by
    // half. The minimum of 1 protects the modulo below.
    const int period = juce::jmax (1, (int) (getSampleRate() / CompressorDetector::displayRate));
    inputMeter.setWindowSize (2 * period);
    outputMeter.setWindowSize (2 * period);
    const int c1 = juce::jmin (1, buffer.getNumChannels() - 1);
    // The logarithm is taken only of positive values; silence reads as -60 dB, the bottom of the
    // range.
    auto toDb = [] (float v) { return v > 0.0f ? juce::jlimit (-60.0f, 20.0f, 20.0f * std::log10 (v)) : -60.0f; };
    for (int i = 0; i < n; ++i)
    {
        // Magnitudes are averaged rather than samples, so channels in opposite phase do not cancel
        // on the meter.
        inputMeter.pushSample (0.5f * std::abs (delayedInput.getSample (0, i)) +
                               0.5f * std::abs (delayedInput.getSample (1, i)));
        outputMeter.pushSample (0.5f * std::abs (buffer.getSample (0, i)) + 0.5f * std::abs (buffer.getSample (c1, i)));
        if (meterCounter == 0)
        {
            float in = toDb (inputMeter.getRms()), out = toDb (outputMeter.getRms());
            inputLevelQueue->push (&in, 1);
            outputLevelQueue->push (&out, 1);
        }
        // The counter carries over between pieces, so the spacing of the values does not depend on
        // the block size. One counter serves both queues, which keeps input and output values
        // paired.
        meterCounter = (meterCounter + 1) % period;
    }
}

// ---- State and panel ----------------------------------------------------------------------------

void CompressorProcessor::loadExtraState (juce::ValueTree tree)
{
    // Stored values pick arrays on the audio thread: a damaged or crafted preset must not reach
    // past them.
    const auto readClampedInt = &EffectParameters::readClampedInt;
    compressorMode.store (readClampedInt (tree, compressorModeID, 0, 3, CompressorDetector::compressDown));
    midCompBy.store (readClampedInt (tree, midCompByID, 0, 2, 0));
    sideCompBy.store (readClampedInt (tree, sideCompByID, 0, 2, 2));
    useMidSideMode.store (readClampedInt (tree, useMidSideModeID, 0, 1, 0) != 0);

    eq.loadExtraState (tree);
    // Repeated after the load so that the limiter stays off whatever the stored state contained.
    eq.bandLimiter.setEnabled (false);
    // The equaliser's values sit in a child tree, where their names cannot collide with the
    // compressor's. If the child is absent, the equaliser's parameters keep their present values.
    const auto eqParameters = tree.getChildWithName (eqParametersID);
    if (eqParameters.isValid())
        for (int i = 0; i < eq.getNumParams(); ++i)
            eq.getParam (i)->loadValueState (eqParameters);
    settingsChanged.store (true);
}

// A ValueTree is a reference to shared data, so writing to this by-value argument reaches the
// caller's tree. Passing nullptr leaves the changes out of any undo history.
void CompressorProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty (compressorModeID, compressorMode.load(), nullptr);
    tree.setProperty (midCompByID, midCompBy.load(), nullptr);
    tree.setProperty (sideCompByID, sideCompBy.load(), nullptr);
    tree.setProperty (useMidSideModeID, useMidSideMode.load(), nullptr);

    eq.saveExtraState (tree);
    // Saving again into the same tree reuses the child instead of adding a second one.
    auto eqParameters = tree.getOrCreateChildWithName (eqParametersID, nullptr);
    for (int i = 0; i < eq.getNumParams(); ++i)
        eq.getParam (i)->saveValueState (eqParameters);
}
