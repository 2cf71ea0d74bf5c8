/*
 * Crushes audio by truncation and sample-and-hold, adds filtered Gaussian noise, sets the stereo
 * width and blends in the dry signal. prepareInternal has to run first: it sizes the buffers and
 * both delay lines, and until then processInternal returns without touching the audio. Each block
 * is cut into pieces; processPiece builds the result in workBuffer, which spread and then
 * mixWithDry go on changing before it is copied back. lastMix, lastExcess and displayPhase carry
 * the ramps and the display spacing from one piece to the next.
 */
#include "effects/BitCrusherProcessor.h"

#include "dsp/BlockPieces.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

namespace
{
// Registration happens as a side effect of initialising this constant, before any code asks the
// factory for the type.
const bool isRegistered = InternalEffectFactory::registerBuilder (
    bitCrusherEffectType, [] { return std::unique_ptr<InternalPlugin> (new BitCrusherProcessor()); });

const juce::Identifier filterID ("filter");
constexpr float lfoDepth = 0.5f;
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = bitCrusherEffectType;

    using S = EffectParameters::Spec;
    constexpr float unset = EffectParameters::unset;
    addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    addParam (new MidiParam ("Mix", *mixParam))->setDefaultValue (0.5f, true);
    noiseParam =
        EffectParameters::add (*this, S{ "Noise", nullptr, -100.0f, 0.0f, 0.0f, "dB", -20.0f, 0.5f, true, -60.0f });
    bitsParam = EffectParameters::add (*this, S{ "Bits", nullptr, minBits, maxBits, 1.0f, "", 16.0f, 0.5f, true });
    rateParam = EffectParameters::add (
        *this, S{ "Rate Reduction", "Rate Redux", 1.0f, 200.0f, 1.0f, "", 10.0f, 0.25f, true, 1.0f });
    noiseModeParam =
        EffectParameters::add (*this, S{ "Noise Mode", nullptr, 0.0f, 1.0f, 1.0f, "", unset, 1.0f, true, 1.0f });
    spreadParam =
        EffectParameters::add (*this, S{ "Spread", nullptr, 0.0f, 200.0f, 0.0f, "%", unset, 0.5f, true, 150.0f });

    // Handles 0 to 8 become parameters 7 to 15, so filterHandles[2] is the parameter at
    // filterFreqIndex (7 + 2 = 9). Adding a parameter above this loop would shift them and break
    // that constant and the group bounds below.
    std::array<MidiParam*, 9> filterHandles{};
    for (int i = 0; i < 9; ++i)
    {
        auto* source = filter.getParam (i);
        const auto name = "Filter " + source->getName().substring (0, 10);
        filterHandles[(size_t) i] = addParam (new MidiParam (name, *source));
        filterHandles[(size_t) i]->setName (name);
    }

    // The filter is embedded, so its own LFO never runs: the sweep is an LFO of the crusher's own on
    // the cut-off handle, at half depth, and the "Filter LFO" handles drive it. Their names stay as
    // hosts and stored sessions know them.
    auto lfo = getOrCreateModulator (lfoModulator, filterHandles[2]);
    // Handles 5 to 8 are moved from the filter's parameters to those of the wave modulator. If the
    // modulator is of another class they stay on the filter.
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        wave->setTypeLocked (true);
        const std::array<MidiParam*, 4> controls{ wave->freqParam, wave->ampParam, wave->skewParam, wave->phaseParam };
        for (size_t i = 0; i < controls.size(); ++i)
            filterHandles[5 + i]->linkTo (controls[i], false);
    }
    setSweepDepth();
    addParamGroup (8, 15, "Filter");

    widener.presetsEnabled = false;
    mixesItself = true;

    noiseBuffer.clear();
    workBuffer.clear();
    dryBuffer.clear();
    widenedBuffer.clear();
    registerParametersAndUser();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    // The loader thread calls loadExtraState, which uses the filter and the parameters, so it has
    // to finish before the members are destroyed.
    waitForLoadSaveThread();
}

void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    filter.setPlayHead (playHead);
    widener.setPlayHead (playHead);
}

// Finds the modulator by type and target instead of assuming a position, and leaves other
// modulators on the cut-off alone. It does nothing if there is no match, and can be called
// repeatedly.
void BitCrusherProcessor::setSweepDepth()
{
    auto* cutOff = getParam (filterFreqIndex);
    for (int i = 0; i < getNumModulators(); ++i)
        if (auto modulator = getModulator (i); modulator != nullptr && modulator->getModType() == lfoModulator &&
                                               modulator->targetParameter.get() == cutOff)
            cutOff->getValueObject()->setModScalar (i, lfoDepth);
}

void BitCrusherProcessor::prepareInternal (double rate, int blockSize)
{
    // At least one sample, so a zero preparedBlock can only mean that nothing has been prepared
    // yet.
    preparedBlock = juce::jmax (1, blockSize);
    filter.prepareToPlay (rate, preparedBlock);
    widener.prepareToPlay (rate, preparedBlock);
    // Read only after the widener is prepared, because the delay lines below are sized from it.
    // With a latency of 512 and blocks of 256 each line gets room for 769 samples, passed as
    // seconds.
    latency = widener.getLatencySamples();
    for (auto* line : { &crushedDelay, &dryDelay })
        line->prepare (rate, (double) (latency + preparedBlock + 1) / rate);
    for (auto* b : { &noiseBuffer, &workBuffer, &dryBuffer, &widenedBuffer })
    {
        // This is the largest size in use: processPiece later only shrinks within it and so does
        // not allocate.
        b->setSize (2, preparedBlock);
        b->clear();
    }
    noiseSamples.assign ((size_t) preparedBlock, 0.0f);
    // A negative share makes the next piece start at its own mix instead of ramping from a value
    // that belongs to earlier audio.
    lastMix = -1.0f;
    lastExcess = 0.0f;
    setLatencySamples (latency);
}

float BitCrusherProcessor::quantise (float x, float bits) noexcept
{
    // fmod keeps the sign of x, which is what makes the truncation go towards zero. With 2 bits q
    // is 0.25: 0.7 leaves 0.2 and gives 0.5, and -0.7 gives -0.5.
    const float q = 1.0f / std::exp2 (bits);
    return x - std::fmod (x, q);
}

void BitCrusherProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (sharedData->getSampleRate() == 0.0 || preparedBlock == 0 || buffer.getNumChannels() <= 0)
        return;

    BlockPieces::forEach (buffer, juce::jmin (2, buffer.getNumChannels()), preparedBlock,
                          [this] (juce::AudioBuffer<float>& piece) { processPiece (piece); });
}

void BitCrusherProcessor::processPiece (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const bool isStereo = buffer.getNumChannels() >= 2;
    for (auto* b : { &noiseBuffer, &workBuffer, &dryBuffer, &widenedBuffer })
        b->setSize (2, n, false, false, true);
    // A mono input fills both channels, so all later stages can assume stereo; only the left one
    // is written back in that case.
    workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    workBuffer.copyFrom (1, 0, buffer, isStereo ? 1 : 0, 0, n);
    // The dry copy has to be taken here, before the loops below overwrite workBuffer.
    dryBuffer.makeCopyOf (workBuffer, true);

    const float noiseDb = noiseParam->getCurrentValue();
    // The bottom of the range is true silence, not a very small gain: -100 dB gives 0, while -20
    // dB gives 0.1 and 0 dB gives 1.
    const float noiseGain = juce::jlimit (0.0f, 1.0f, noiseDb > -100.0f ? std::pow (10.0f, 0.05f * noiseDb) : 0.0f);
    const float bits = juce::jlimit (1.0f, 32.0f, bitsParam->getCurrentValue());
    const int hold = (int) rateParam->getCurrentValue();

    for (int c = 0; c < 2; ++c)
    {
        float* s = workBuffer.getWritePointer (c);
        for (int j = 0; j < n; ++j)
        {
            s[j] = quantise (s[j], bits);
            // Copies the first sample of the group, which is already quantised because it has a
            // lower index. With hold 10, sample 13 takes the value of sample 10. A hold of 1
            // leaves the samples alone.
            if (hold > 1 && j % hold != 0)
                s[j] = s[j - j % hold];
        }
    }

    noiseBuffer.clear();
    const bool followsSignal = noiseModeParam->getCurrentValue() != 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        // Box-Muller: two uniform draws give two independent normal values, one from the cosine
        // and one from the sine. For an odd n the last sine is dropped.
        for (int j = 0; j < n; j += 2)
        {
            float u1 = random.nextFloat();
            // Zero has to be redrawn, as its logarithm is infinite.
            while (u1 <= 1.1754944e-38f)
                u1 = random.nextFloat();
            const float u2 = random.nextFloat();
            const float r = (float) std::sqrt (-2.0 * std::log ((double) u1));
            const float angle = juce::MathConstants<float>::twoPi * u2;
            noiseSamples[(size_t) j] = r * std::cos (angle);
            if (j + 1 < n)
                noiseSamples[(size_t) j + 1] = r * std::sin (angle);
        }
        juce::FloatVectorOperations::multiply (noiseBuffer.getWritePointer (c), noiseSamples.data(), noiseGain, n);
        // Done before the filter, so the filter hears noise already shaped by channel 0 of the
        // crushed signal.
        if (followsSignal)
            juce::FloatVectorOperations::multiply (noiseBuffer.getWritePointer (c), workBuffer.getReadPointer (0), n);
    }
    // At zero gain the filter is not run at all, so its state stands still until noise returns.
    if (noiseGain > 0.0f)
    {
        filterMidi.clear();
        filter.processBlock (noiseBuffer, filterMidi);
        workBuffer.addFrom (0, 0, noiseBuffer, 0, 0, n);
        workBuffer.addFrom (1, 0, noiseBuffer, 1, 0, n);
    }

    spread (n);

    // Keeps the tenth-sample spacing across pieces. A piece of 64 from phase 0 pushes samples 0 to
    // 60 and leaves phase 4, so the next one starts at index 6, ten samples after the last. Taken
    // before the dry blend, so the display shows the effect signal alone.
    for (int j = (displayDecimation - displayPhase) % displayDecimation; j < n; j += displayDecimation)
        for (int c = 0; c < 2; ++c)
        {
            const float v = workBuffer.getSample (c, j);
            displayQueues[(size_t) c]->push (&v, 1);
        }
    displayPhase = (displayPhase + n) % displayDecimation;

    mixWithDry (n);

    buffer.copyFrom (0, 0, workBuffer, 0, 0, n);
    if (isStereo)
        buffer.copyFrom (1, 0, workBuffer, 1, 0, n);
}

void BitCrusherProcessor::spread (int n) noexcept
{
    // f runs from 0 to 2, and the part above 1 is the widener's share: a normalised 0.75 gives f =
    // 1.5 and an excess of 0.5.
    const float f = 2.0f * juce::jlimit (0.0f, 1.0f, spreadParam->getNormalisedValue());
    const float excess = juce::jmax (0.0f, f - 1.0f);
    const float startExcess = lastExcess;
    lastExcess = excess;

    // The widener hears every block, whether its output is used or not: a spread that moves above
    // 100 % then finds it current instead of holding audio from the last time it was used.
    if (widener.widthParam->getNormalisedValue() != excess)
        widener.widthParam->setNormalisedValue (excess, false, 0.0);
    // The widener has to get the undelayed signal, since it adds the latency itself; this copy
    // therefore comes before crushedDelay.
    widenedBuffer.makeCopyOf (workBuffer, true);
    widenerMidi.clear();
    widener.processBlock (widenedBuffer, widenerMidi);

    crushedDelay.process (workBuffer, (float) latency);

    // The two ramps add up to 1 at every sample. Testing the start share as well lets a piece that
    // drops to zero excess fade the widened copy out instead of cutting it.
    if (excess > 0.0f || startExcess > 0.0f)
        for (int c = 0; c < 2; ++c)
        {
            workBuffer.applyGainRamp (c, 0, n, 1.0f - startExcess, 1.0f - excess);
            workBuffer.addFromWithRamp (c, 0, widenedBuffer.getReadPointer (c), n, startExcess, excess);
        }

    // Up to 100 %: 0 mono, 1 unchanged.
    if (f >= 1.0f)
        return;
    float* left = workBuffer.getWritePointer (0);
    float* right = workBuffer.getWritePointer (1);
    for (int j = 0; j < n; ++j)
    {
        // Scales only the difference between the channels. With f = 0.5, left 1 and right 0 become
        // 0.75 and 0.25, and their sum is unchanged.
        const double mid = ((double) left[j] + right[j]) * 0.5, side = ((double) left[j] - right[j]) * 0.5;
        left[j] = (float) (mid + side * f);
        right[j] = (float) (mid - side * f);
    }
}

void BitCrusherProcessor::mixWithDry (int n) noexcept
{
    const bool isEnabled = enabledParam->getCurrentValue() != 0.0f;
    // Switching the effect off is a mix of 0: the dry signal still passes through the delay, so
    // the timing stays the same and the change is ramped over one piece.
    const float mix = isEnabled ? juce::jlimit (0.0f, 1.0f, mixParam->getCurrentValue() / 100.0f) : 0.0f;
    const float startMix = lastMix < 0.0f ? mix : lastMix;
    lastMix = mix;

    dryDelay.process (dryBuffer, (float) latency);
    for (int c = 0; c < 2; ++c)
    {
        workBuffer.applyGainRamp (c, 0, n, startMix, mix);
        workBuffer.addFromWithRamp (c, 0, dryBuffer.getReadPointer (c), n, 1.0f - startMix, 1.0f - mix);
    }
}

void BitCrusherProcessor::loadExtraState (juce::ValueTree tree)
{
    // Without the child the filter keeps its present settings.
    const auto child = tree.getChildWithName (filterID);
    if (child.isValid())
        filter.restoreFromTree (child);
    // "Bits" keeps the range it was built with: narrowing it here would move every host automation
    // point and clamp a stored depth above 24 bits.
    const auto bits = bitsParam->getFullRange();
    if (bits.start != minBits || bits.end != maxBits)
        bitsParam->setRange (minBits, maxBits);
    bitsParam->setCurrentRange (minBits, maxBits);
    rateParam->setRange (1.0f, 200.0f);
    rateParam->setCurrentRange (1.0f, 200.0f);
    // The filter's restored state carries depths of its own on the shared cut-off.
    setSweepDepth();
    // Sent last, so listeners see the restored filter, ranges and sweep depth together.
    sendChangeMessage();
}

void BitCrusherProcessor::saveExtraState (juce::ValueTree tree)
{
    // A ValueTree passed by value still refers to the caller's data, so the child added here
    // reaches the saved state.
    filter.fillStateTree (tree.getOrCreateChildWithName (filterID, nullptr));
}
