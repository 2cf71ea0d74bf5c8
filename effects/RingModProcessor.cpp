/*
 * Multiplies the input by a generated carrier wave and passes the product through optional flanger
 * and chorus sections. A third section, the stereo one, works on the carrier before the
 * multiplication. The carrier and the sections are complete processors held as members; the
 * constructor sets their starting values and links a choice of their parameters into this effect's
 * list, so the sections' switches can be worked from here. Blocks are processed in pieces no
 * longer than the prepared size, using buffers set up beforehand. Saving and loading hand each
 * member its part of one state tree.
 */
#include "effects/RingModProcessor.h"

#include "dsp/BlockPieces.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    ringModEffectType, [] { return std::unique_ptr<InternalPlugin> (new RingModProcessor()); });

// These names are part of the saved state. After a rename, existing states would no longer match
// and sectionState would fall back to the whole tree.
const juce::Identifier flangerChildID ("Flanger"), chorusChildID ("Chorus");
constexpr float carrierOvertoneLimit = 8.0f;

// The section's own child for its settings; a state from before the children held them in the
// tree itself.
juce::ValueTree sectionState (const juce::ValueTree& tree, const juce::Identifier& child)
{
    const auto own = tree.getChildWithName (child);
    return own.isValid() ? own : tree;
}

void resetCurrentRange (MidiParam& p)
{
    const auto full = p.getFullRange();
    p.setCurrentRange (full.start, full.end);
}
} // namespace

RingModProcessor::RingModProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = ringModEffectType;

    carrier.generator->setWaveType (WaveShape::sineWave);
    carrier.generator->stereo = true;
    carrier.generator->setOvertoneLimit (carrierOvertoneLimit);
    {
        juce::NormalisableRange<float> bars (1.0f / 256.0f, 2.0f);
        // Without the skew the middle of the travel would be about 1; with it, the lower half
        // covers 1/256 to 1/4 and gives the short values finer control.
        bars.setSkewForCentre (0.25f);
        carrier.freqParam->setModeRange (ParameterValueObject::beatModeIndex, bars, 0, false);
    }
    // Nearest power of two: this puts "Freq" in its beat mode.
    carrier.freqParam->setQuantiseType (3);

    flanger.mixMirror->setNormalisedValue (1.0f, false, 0.0);
    flanger.feedbackParam->setNormalisedValue (0.2f, false, 0.0);
    flanger.depthParam->setNormalisedValue (0.03f, false, 0.0);
    EffectParameters::setExactValue (*flanger.spreadParam, 1.0f);
    flanger.hostedInSlot = true;
    stereo.mixMirror->setNormalisedValue (1.0f, false, 0.0);
    EffectParameters::setExactValue (*stereo.widthParam, 0.5f);
    EffectParameters::setExactValue (*chorus.stereoParam, 1.0f);
    chorus.depthParam->setNormalisedValue (1.0f, false, 0.0);
    // The casts give the list a single element type, which a braced list in a range-for needs.
    for (InternalPlugin* section : { (InternalPlugin*) &stereo, (InternalPlugin*) &flanger, (InternalPlugin*) &chorus })
    {
        section->presetsEnabled = false;
        // Each section blends its own dry and wet by its own "Mix".
        section->mixWhenNested = true;
        // The sections start switched off, so a new effect is a plain ring modulation until one is
        // turned on.
        section->enabledParam->setNormalisedValue (0.0f, false, 0.0);
    }

    // The order of the additions sets the parameter indices: 0 and 1 are the frame's, 2..6 the
    // carrier's, 7..10 the flanger's, 11..14 the chorus's and 15..19 the stereo section's. One
    // inserted in between shifts all that follow.
    addParam (new MidiParam ({}, *enabledParam));
    addParam (new MidiParam ({}, *mixParam));
    for (auto* p :
         { carrier.freqParam, carrier.skewParam, carrier.phaseParam, carrier.toneParam, carrier.toneDepthParam })
        addParam (new MidiParam ({}, *p));

    addLink ("Flanger Enable", *flanger.enabledParam);
    addLink ("Flanger Mix", *flanger.mixParam);
    flangerFreqParam = addLink ("Flanger F", *flanger.freqParam);
    flangerFreqParam->setQuantiseType (3);
    addLink ("Flanger Feedback", *flanger.feedbackParam);
    addLink ("Chorus Enable", *chorus.enabledParam);
    addLink ("Chorus Mix", *chorus.mixParam);
    chorusFreqParam = addLink ("Chorus F", *chorus.freqParam);
    addLink ("Chorus Depth", *chorus.depthParam);
    addLink ("Stereo Enable", *stereo.enabledParam);
    addLink ("Stereo Mix", *stereo.mixParam);
    addLink ("Stereo Width", *stereo.widthParam);
    addLink ("Stereo Min", *stereo.minFreqParam);
    addLink ("Stereo Max", *stereo.maxFreqParam);

    // Comes after the wave type, stereo flag and overtone limit are set, so that the rendered wave
    // reflects them.
    carrier.generator->rerender();
    carrierBuffer.clear();
    workBuffer.clear();
    registerParametersAndUser();
}

RingModProcessor::~RingModProcessor()
{
    // The loader thread may be restoring the carrier or a section, and these members are destroyed
    // right after this body.
    waitForLoadSaveThread();
}

MidiParam* RingModProcessor::addLink (const char* name, MidiParam& source)
{
    auto* p = addParam (new MidiParam (name, source));
    p->setName (name);
    return p;
}

bool RingModProcessor::isLoading()
{
    // True while any one part is still loading, so the effect counts as loaded only when the
    // frame, the carrier and the three sections are all done.
    return InternalPlugin::isLoading() || flanger.isLoading() || chorus.isLoading() || stereo.isLoading() ||
           carrier.isLoading();
}

void RingModProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    carrier.setPlayHead (newPlayHead);
    stereo.setPlayHead (newPlayHead);
    flanger.setPlayHead (newPlayHead);
    chorus.setPlayHead (newPlayHead);
}

void RingModProcessor::prepareInternal (double rate, int blockSize)
{
    // Never 0 after this, as processInternal reads 0 as unprepared and then leaves the audio
    // alone.
    preparedBlock = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, preparedBlock);
    stereo.prepareToPlay (rate, preparedBlock);
    carrierBuffer.setSize (2, preparedBlock);
    workBuffer.setSize (2, preparedBlock);
    carrierBuffer.clear();
    workBuffer.clear();
    carrier.prepareToPlay (rate, preparedBlock);
    flanger.prepareToPlay (rate, preparedBlock);
    chorus.prepareToPlay (rate, preparedBlock);
}

void RingModProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // At most two channels are processed; further ones keep their input.
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (preparedBlock == 0 || channels == 0)
        return;
    BlockPieces::forEach (buffer, channels, preparedBlock, [this] (juce::AudioBuffer<float>& p) { processPiece (p); });
}

void RingModProcessor::runSection (InternalPlugin& section, juce::AudioBuffer<float>& buffer) noexcept
{
    // A section that is off is not run at all, and the buffer goes on unchanged to the next step.
    if (section.enabledParam->getCurrentValue() == 0.0f)
        return;
    // The MIDI buffer is shared by the sections, so events left by one must not reach the next.
    sectionMidi.clear();
    section.processBlock (buffer, sectionMidi);
}

void RingModProcessor::processPiece (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // Both are views of the first n samples of the prepared buffers, so a piece must not be longer
    // than preparedBlock.
    juce::AudioBuffer<float> wave (carrierBuffer.getArrayOfWritePointers(), 2, 0, n);
    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, 0, n);

    carrier.render (wave, 0, n);
    // Run before the multiplication, so this section changes the carrier's stereo image and never
    // sees the input.
    runSection (stereo, wave);

    // For a mono piece channel 1 is not written below; clearing it hands the flanger and chorus
    // silence there instead of an earlier piece's samples.
    work.clear();
    for (int c = 0; c < channels; ++c)
    {
        juce::FloatVectorOperations::multiply (work.getWritePointer (c), buffer.getReadPointer (c),
                                               wave.getReadPointer (c), n);
        // The product of two sines holds their sum and difference frequencies at half level each,
        // and doubling makes up for it. A 440 Hz tone with a full-scale 100 Hz carrier gives 340
        // and 540 Hz, each at the tone's own level.
        juce::FloatVectorOperations::multiply (work.getWritePointer (c), 2.0f, n);
    }

    runSection (flanger, work);
    runSection (chorus, work);

    const float* left = work.getReadPointer (0);
    const float* carrierLeft = wave.getReadPointer (0);
    int i = decimationPhase;
    for (; i < n; i += displayDecimation)
    {
        const float v = left[i] + carrierLeft[i];
        displayQueue->push (&v, 1);
    }
    decimationPhase = (decimationPhase + n) % displayDecimation;

    // Replaces the input; nothing of the dry signal is added back at this point.
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, work, c, 0, n);
}

void RingModProcessor::saveExtraState (juce::ValueTree tree)
{
    carrier.fillStateTree (tree);
    // Flanger and chorus each write to a child of their own, so settings with the same name cannot
    // overwrite each other. The stereo section writes to the shared tree itself, and
    // loadExtraState reads it from there.
    flanger.saveExtraState (tree.getOrCreateChildWithName (flangerChildID, nullptr));
    chorus.saveExtraState (tree.getOrCreateChildWithName (chorusChildID, nullptr));
    stereo.saveExtraState (tree);
}

void RingModProcessor::loadExtraState (juce::ValueTree tree)
{
    carrier.restoreFromTree (tree);
    flanger.loadExtraState (sectionState (tree, flangerChildID));
    chorus.loadExtraState (sectionState (tree, chorusChildID));
    stereo.loadExtraState (tree);
    // Done after the sections are loaded, so both frequency controls end up with their full range
    // whatever the restore left as the current one.
    resetCurrentRange (*flangerFreqParam);
    resetCurrentRange (*chorusFreqParam);
    // JUCE delivers this later on the message thread, so listeners are not called from inside the
    // load.
    sendChangeMessage();
}
