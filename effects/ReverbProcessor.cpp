/*
 * Adds a filtered, delayed reverberation of the input to the input itself. For each block the
 * parameters are turned into engine settings, the input is copied to a separate wet buffer, and
 * that buffer passes through the reverb engine, the filter member and the pre-delay before half of
 * it is added back. The constructor links the filter's parameters into this effect's list and
 * points four of them at an LFO owned by the reverb. The engine is given new settings only when
 * they differ from the last ones, so the stored copy has to match what the engine holds.
 */
#include "effects/ReverbProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

namespace
{
// Sets a parameter's value exactly as given (see AutoFilterProcessor).
void setExactValue (MidiParam& p, float plainValue)
{
    // The plain value and its normalised position are held separately, so both are written to keep
    // them in agreement.
    auto* vo = p.getValueObject();
    vo->setValue (plainValue, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (plainValue));
}

// Returns a bare new object; each caller here passes it straight to addParam.
MidiParam* makeRanged (const juce::String& name, float start, float end)
{
    auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setRange (start, end);
    p->setCurrentRange (start, end);
    return p;
}

// Scales to 0..1, so 50 % with a scale of 0.01 gives 0.5. NaN and infinity become 0: a NaN would
// pass through the clamp, reach the engine and, being unequal to itself, make the settings look
// changed on every block.
float unitValue (const MidiParam& p, float scale) noexcept
{
    const float v = p.getCurrentValue() * scale;
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

bool operator!= (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b) noexcept
{
    return a.roomSize != b.roomSize || a.damping != b.damping || a.wetLevel != b.wetLevel || a.dryLevel != b.dryLevel ||
           a.width != b.width || a.freezeMode != b.freezeMode;
}

const bool isRegistered = InternalEffectFactory::registerBuilder (
    reverbEffectType, [] { return std::unique_ptr<InternalPlugin> (new ReverbProcessor()); });
} // namespace

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = reverbEffectType;
    presetsEnabled = false;

    mixParam->setSkewForCentre (20.0f);
    // Defaults are normalised positions, so with the skew above 0.5 means 20, not half of the
    // range.
    mixParam->setDefaultValue (0.5f, true);
    addParam (new MidiParam ("Mix", *mixParam));

    preDelayParam = addParam (makeRanged ("PreDelay", 0.0f, 200.0f));
    preDelayParam->setUnits ("ms");
    preDelayParam->setSkewForCentre (15.0f);
    // Stored as the skewed share of 50 ms, so a reset lands on 50 ms.
    preDelayParam->setDefaultValue (preDelayParam->getValueObject()->convertTo0to1 (50.0f), true);
    setExactValue (*preDelayParam, 50.0f);

    for (auto [slot, name] :
         { std::pair{ &sizeParam, "Size" }, std::pair{ &dampingParam, "Damping" }, std::pair{ &widthParam, "Width" } })
    {
        auto* p = addParam (makeRanged (name, 0.0f, 100.0f));
        p->setUnits ("%");
        p->setNormalisedValue (0.5f, false, 0.0);
        p->setDefaultValue (0.5f, true);
        *slot = p;
    }
    freezeParam = addParam (makeRanged ("Freeze", 0.0f, 1.0f));
    freezeParam->setNormalisedValue (0.0f, false, 0.0);
    freezeParam->setDefaultValue (0.0f, true);

    std::array<MidiParam*, 9> filterLinks{};
    // Filter parameter i becomes this effect's parameter 6 + i, which makes filterLinks[2], the
    // cut-off, number 8.
    for (int i = 0; i < 9; ++i)
    {
        auto* source = filter.getParam (i);
        const auto name = "Filter " + source->getName();
        filterLinks[(size_t) i] = addParam (new MidiParam (name, *source));
        filterLinks[(size_t) i]->setName (name);
    }
    filterLinks[2]->setName ("Freq");
    filterLinks[3]->setName ("Q");
    filterLinks[5]->setName ("LFO F");
    filterLinks[6]->setName ("LFO %");

    // The reverb's own LFO sweeps the filter's cut-off; the four LFO controls drive it instead of
    // the filter's LFO.
    auto lfo = getOrCreateModulator (lfoModulator, filterLinks[2]);
    // If the modulator is of another type, the four links stay on the filter's own LFO.
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        wave->setTypeLocked (true);
        MidiParam* targets[4] = { wave->freqParam, wave->ampParam, wave->skewParam, wave->phaseParam };
        // Links 5..8, the reverb's parameters 11..14, now control the LFO's frequency, amplitude,
        // skew and phase in that order.
        for (int i = 0; i < 4; ++i)
            filterLinks[(size_t) (5 + i)]->linkTo (targets[i], false);
        // Set after the relinking, so that these values go to the reverb's LFO and not to the
        // filter's.
        for (auto [index, normalised] : { std::pair{ 5, 0.0f }, std::pair{ 6, 0.0f }, std::pair{ 7, 0.5f } })
        {
            filterLinks[(size_t) index]->setDefaultValue (normalised, true);
            filterLinks[(size_t) index]->setNormalisedValue (normalised, false, 0.0);
        }
        // A negative position means the modulator was not found, and there is then no slot whose
        // depth could be set.
        const int position = indexOfModulator (wave);
        if (position >= 0)
            filterLinks[2]->getValueObject()->setModScalar (position, 0.5f);
    }
    addParamGroup (7, 14, "Filter");

    mixWhenNested = true;
    filter.mixWhenNested = true;
    filter.presetsEnabled = false;

    // Reverberated signal only, from the start: a preset restored without touching an engine
    // parameter must sound the same as one that did.
    engineParameters = getRequestedParameters();
    // Engine and stored copy start out equal; processInternal relies on this when it sends only
    // changes.
    reverb.setParameters (engineParameters);
    reverb.setSampleRate (44100.0);

    registerParametersAndUser();
}

ReverbProcessor::~ReverbProcessor()
{
    // The loader thread may still be restoring the filter, a member that is destroyed as soon as
    // this body ends.
    waitForLoadSaveThread();
}

juce::Reverb::Parameters ReverbProcessor::getRequestedParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = unitValue (*sizeParam, 0.01f);
    p.damping = unitValue (*dampingParam, 0.01f);
    p.width = unitValue (*widthParam, 0.01f);
    // JUCE's engine counts 0.5 and above as frozen, so this continuous parameter acts as a switch
    // at its middle.
    p.freezeMode = unitValue (*freezeParam, 1.0f);
    p.wetLevel = 1.0f;
    // The dry part must stay at 0 here, since processInternal adds the wet signal to a buffer that
    // still holds the input.
    p.dryLevel = 0.0f;
    return p;
}

void ReverbProcessor::prepareInternal (double rate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, blockSize);
    filter.prepareToPlay (rate, blockSize);
    // The comb and all-pass lengths follow the rate, so a room keeps its size and decay at every
    // device rate.
    reverb.setSampleRate (rate);
    preDelay.prepare (rate, maxPreDelaySeconds);
    if (wetBuffer.getNumSamples() != blockSize || wetBuffer.getNumChannels() != 2)
        wetBuffer.setSize (2, blockSize);
    wetBuffer.clear();
}

void ReverbProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;
    // The last argument keeps the allocated memory when the block gets shorter, so smaller blocks
    // cost no allocation.
    if (wetBuffer.getNumSamples() != n || wetBuffer.getNumChannels() != 2)
        wetBuffer.setSize (2, n, false, false, true);

    const auto requested = getRequestedParameters();
    if (requested != engineParameters)
    {
        engineParameters = requested;
        reverb.setParameters (engineParameters);
    }

    // Only the copy is processed. For a mono block the right side is silent; the engine sums both
    // inputs, so the left output still carries the full stereo room's response to channel 0.
    for (int c = 0; c < 2; ++c)
        if (c < buffer.getNumChannels())
            wetBuffer.copyFrom (c, 0, buffer, c, 0, n);
        else
            wetBuffer.clear (c, 0, n);

    reverb.processStereo (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);

    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);
    filter.processBlock (wet, midi);
    // Milliseconds to samples: 50 ms at 48 kHz is 48 x 50 = 2400. Running last, the delay shifts
    // only the reverberation, while the input in the buffer stays on time.
    preDelay.process (wet, (float) (sampleRate / 1000.0 * preDelayParam->getCurrentValue()));

    // The input keeps its full level: 0.4 with a wet sample of 0.6 gives 0.7. Channels beyond the
    // second are not touched.
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.addFrom (c, 0, wet, c, 0, n, 0.5f);
}

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
}

void ReverbProcessor::saveExtraState (juce::ValueTree tree)
{
    filter.fillStateTree (tree);
}

void ReverbProcessor::loadExtraState (juce::ValueTree tree)
{
    filter.restoreFromTree (tree);
}
