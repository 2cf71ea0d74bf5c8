/*
 * Replays short pieces of recent input on top of the live signal, decided step by step as the
 * record head moves through a ring of two bars. Each block is split to fit the prepared storage; a
 * piece is recorded while the transport plays, may trigger a draw, renders the running glitch, and
 * passes it through filter, envelope and wet strip before it joins the dry input. These stages
 * share the write position, the segment's two ends, the play position and sequence.currentStep,
 * where -1 means nothing is being replayed. Until prepareInternal has run, blocks return
 * untouched.
 */
#include "effects/GlitchProcessor.h"

#include "dsp/BlockPieces.h"
#include "dsp/RingBuffer.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    glitchEffectType, [] { return std::unique_ptr<InternalPlugin> (new GlitchProcessor()); });

constexpr float silenceDb = -100.0f;

// The floor gives exactly 0 rather than 0.00001, so a fade that reaches -100 dB is true silence.
// As an example, -20 dB gives 0.1.
float dbToGain (float db)
{
    return db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// x reduced into [0, length).
double wrapPosition (double x, double length)
{
    // fmod keeps the sign of x, so negative results are moved up by one length: -3 in a ring of 10
    // becomes 7.
    const double r = std::fmod (x, length);
    return r < 0.0 ? r + length : r;
}

// The result refers to the storage's own samples and owns nothing, so it must not outlive the
// storage, and length must not exceed the storage's size.
juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& storage, int length)
{
    return juce::AudioBuffer<float> (storage.getArrayOfWritePointers(), storage.getNumChannels(), length);
}
} // namespace

GlitchProcessor::GlitchProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = glitchEffectType;
    mixParam->setNormalisedValue (1.0f, false, 0.0);

    filter.presetsEnabled = false;
    // The filter's Enabled and Mix are controls of this effect: its own dry/wet stage applies them.
    filter.mixWhenNested = true;
    filter.enabledParam->setNormalisedValue (1.0f, false, 0.0);
    filter.setFilterType (MultiModeFilter::bandPass);

    // The order of these additions makes the parameter indices, so it must stay in step with
    // ParameterIndex in the header; inserting one here shifts every later getParam lookup.
    addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    addParam (new MidiParam ("Dry", *dryNode.volume));
    addParam (new MidiParam ("Wet", *wetNode.volume));

    auto* length = addParam (new MidiParam ("Length", juce::NormalisableRange<float> (1.0f / 64.0f, 1.0f)));

    using S = EffectParameters::Spec;
    constexpr float unset = EffectParameters::unset;
    EffectParameters::add (*this, S{ "Repeats", nullptr, 1.0f, 16.0f, 1.0f, "", unset, 0.5f, true, 8.0f });
    EffectParameters::add (*this, S{ "Decay", nullptr, 0.0f, 3.0f, 0.0f, "dB", unset, 0.5f, true, 0.2f });
    addParam (new MidiParam ("Pan", *wetNode.pan))->getValueObject()->resetCurrentRange();
    EffectParameters::add (*this, S{ "Reverse Chance", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, 0.5f, true, 0.0f });
    EffectParameters::add (*this, S{ "Pitch Chance", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, 0.5f, true, 0.0f });
    auto* shift = EffectParameters::add (
        *this, S{ "Pitch Shift", nullptr, -12.0f, 12.0f, 0.0f, "semis", unset, 0.5f, true, 0.0f });
    EffectParameters::add (*this, S{ "Pitch Ramp", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, 0.0f, true, 50.0f });
    setUpRanges();
    // The starting values, half a bar and no shift, come after setUpRanges because that call still
    // changes both parameters' ranges.
    EffectParameters::setExactValue (*length, 0.5f);
    EffectParameters::setExactValue (*shift, 0.0f);

    // The filter's nine parameters land on indices 11 to 19; i == 5 is therefore lfoFreqIndex, 11
    // + 5 = 16.
    for (int i = 0; i < 9; ++i)
    {
        auto* source = filter.getParam (i);
        const auto name = "Filter " + source->getName();
        addParam (new MidiParam (name, *source))->setName (i == 5 ? juce::String ("Filter LFO F") : name);
    }
    // The sweep is this effect's own LFO, on the filter's frequency; its type stays an LFO.
    auto lfo = getOrCreateModulator (lfoModulator, getParam (filterFreqIndex));
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        wave->setTypeLocked (true);
        // The array follows the index order from lfoFreqIndex: k = 2 links parameter 18 to the
        // skew. Reordering one side alone would cross the controls.
        MidiParam* const sources[] = { wave->freqParam, wave->ampParam, wave->skewParam, wave->phaseParam };
        for (int k = 0; k < 4; ++k)
            getParam (lfoFreqIndex + k)->linkTo (sources[k], true);
    }

    const std::pair<MidiParam*, float> envelopeLinks[] = { { envelope.attackParam, 0.0f },
                                                           { envelope.decayParam, 0.5f },
                                                           { envelope.sustainParam, 1.0f },
                                                           { envelope.releaseParam, 1.0f } };
    for (const auto& [source, defaultNormalised] : envelopeLinks)
    {
        auto* p = addParam (new MidiParam ("ADSR " + source->getName(), *source));
        // The envelope is no modulator of the list, so its times travel as this effect's own.
        p->persistence = 0;
        p->setDefaultValue (defaultNormalised, true);
        // A new glitch machine starts from its reset position: a full sustain.
        p->setNormalisedValue (defaultNormalised, false, 0.0);
    }
    // The values above were set without notification, so the envelope is brought up to date once,
    // after all four.
    envelope.sendChangeMessage();
    envelope.updateTimes();

    registerParametersAndUser();
}

GlitchProcessor::~GlitchProcessor()
{
    // Done here and not left to the base class: loading and saving use the filter and the
    // sequence, which are destroyed as soon as this destructor ends.
    stopLoadSaveThread();
}

// Runs in the constructor and again after each load, so it must be repeatable and must not set the
// parameters' current values itself.
void GlitchProcessor::setUpRanges()
{
    auto* repeats = getParam (repeatsIndex);
    repeats->setCurrentRange (1.0f, 16.0f);
    repeats->getValueObject()->setIntegerValued (true);

    auto* shift = getParam (pitchShiftIndex);
    shift->setCurrentRange (-12.0f, 12.0f);
    shift->setUnits ("semis");
    shift->setModeRange (ParameterValueObject::pitchModeIndex, juce::NormalisableRange<float> (-12.0f, 12.0f), 0,
                         false);
    shift->setUnitsMode (4095);
    // The default is a normalised position: the middle of -12..12 is 0 semitones.
    shift->setDefaultValue (0.5f, true);
    auto* length = getParam (lengthIndex);
    length->setQuantiseType (3);
    juce::NormalisableRange<float> bars (1.0f / 64.0f, 1.0f);
    // In beat mode the middle of the travel is 0.2 bar; without the skew it would be about 0.51.
    bars.setSkewForCentre (0.2f);
    length->setModeRange (ParameterValueObject::beatModeIndex, bars, 0, false);
    length->setCurrentRange (1.0f / 64.0f, 1.0f);
    length->prefix = "1/";
    length->setDefaultValue (0.5f, true);
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    filter.setPlayHead (playHead);
}

void GlitchProcessor::prepareInternal (double rate, int blockSize)
{
    setPlayConfigDetails (2, 2, rate, juce::jmax (1, blockSize));
    preparedBlock = juce::jmax (1, blockSize);
    blockBuffer.setSize (2, preparedBlock);
    blockBuffer.clear();

    // The shared transport's bar follows the shared rate, which another processor may have set
    // higher than ours.
    const double barRate = juce::jmax (44100.0, rate, sharedData->getSampleRate());
    // Doubling after the rounding keeps the capacity even, so half of it is a whole bar. At 48 kHz
    // this is 2 * 576000 = 1152000 samples per channel.
    ringCapacity = 2 * (int) std::ceil (longestBarSeconds * barRate);
    captureRing.setSize (2, ringCapacity);
    captureRing.clear();
    ringLevels.prepare (2, ringCapacity);
    // Must follow the new ringCapacity, against which getBarSamples cuts the bar.
    ringLength.store (2 * getBarSamples());
    writePosition.store (0);
    segmentStart.store (0);
    segmentEnd.store (0);
    playPosition.store (0.0f);
    sequence.currentStep.store (-1);
    lastStep = 0;

    filter.prepareToPlay (rate, preparedBlock);
    envelope.setSampleRate ((int) rate);
}

int GlitchProcessor::getBarSamples() const noexcept
{
    // At least 16 samples, so each of the sixteen steps has one. The cut to half the capacity
    // makes two bars fit the storage; before preparation there is no capacity to cut to.
    const int bar = juce::jmax (16, sharedData->getSamplesPerBar());
    return ringCapacity > 0 ? juce::jmin (bar, ringCapacity / 2) : bar;
}

double GlitchProcessor::getTailLengthSeconds() const
{
    const double rate = sharedData->getSampleRate();
    const int ring = ringLength.load();
    if (!(rate > 0.0) || ring <= 0)
        return 0.0;
    // The wrapped difference also measures a piece that runs over the ring's end. The result
    // covers all repeats, without subtracting those already played: 24000 samples, 4 repeats and
    // 48 kHz give 2 seconds.
    const int piece = RingBuffer::wrap (segmentEnd.load() - segmentStart.load(), ring);
    return getParam (repeatsIndex)->getCurrentValue() * piece / rate;
}

float GlitchProcessor::getMeasurePosition() const noexcept
{
    const auto position = sharedData->playHead.getPosition();
    if (!(sharedData->getSampleRate() > 0.0))
        return 0.0f;
    if (position.hasValue())
        if (auto bpm = position->getBpm(); bpm.hasValue() && *bpm <= 0.0)
            return 0.0f;
    const double bar = getBarSamples();
    // Both bars of the ring map onto one: with a bar of 96000, position 120000 gives 24000 / 96000
    // = 0.25.
    return (float) (wrapPosition (playPosition.load(), bar) / bar);
}

void GlitchProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (preparedBlock == 0 || channels <= 0 || buffer.getNumSamples() <= 0)
        return;

    const auto position = sharedData->playHead.getPosition();
    const bool isPlaying = position.hasValue() && position->getIsPlaying();

    // A new tempo or metre empties the ring: its content no longer lies on the grid. A tempo ramp
    // does so on every block, so the ring is not wiped (megabytes): its levels' stretches are marked
    // empty at once, the ring reads as silence there, and each stretch is cleared when it is next
    // written.
    const int ring = 2 * getBarSamples();
    if (ring != ringLength.load())
    {
        ringLength.store (ring);
        ringLevels.clear();
        // The head keeps its place where it can, but must lie inside the new length before
        // anything is written.
        writePosition.store (RingBuffer::wrap (writePosition.load(), ring));
        segmentStart.store (0);
        segmentEnd.store (0);
        playPosition.store (0.0f);
        sequence.currentStep.store (-1);
    }

    BlockPieces::forEach (buffer, channels, preparedBlock,
                          [&] (juce::AudioBuffer<float>& piece) { processPiece (piece, midi, isPlaying); });
}

void GlitchProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool isPlaying) noexcept
{
    const int n = buffer.getNumSamples();
    const int ring = ringLength.load();
    const double ringSamples = ring;
    const float barSamples = (float) (ring / 2);

    auto glitch = viewOf (blockBuffer, n);
    // Cleared first, so that samples the replay loop doesn't reach, with no glitch running or
    // after the last repeat, are silent.
    glitch.clear();

    if (isPlaying)
    {
        auto ringView = viewOf (captureRing, ring);
        // Has to come before the write, which would otherwise be wiped, and before measure updates
        // the levels that tell which stretches are empty. The input is captured here ahead of the
        // dry strip, so the Dry volume doesn't colour the recording.
        clearEmptyStretchesAround (writePosition.load(), n, ring);
        RingBuffer::copyIntoRingWithRamp (ringView, writePosition.load(), buffer, 1.0f, 1.0f);
        ringLevels.measure (captureRing, ring, writePosition.load(), n);
        writePosition.store (RingBuffer::wrap (writePosition.load() + n, ring));
    }
    else
    {
        // While stopped nothing is recorded and the ring keeps its content; the next start records
        // from the ring's beginning.
        writePosition.store (0);
    }

    decideStep();

    if (sequence.currentStep.load() >= 0)
    {
        const int start = segmentStart.load();
        int end = segmentEnd.load();
        const double pieceLength = RingBuffer::wrap (end - start, ring);
        const float dir = startSpeed < 0.0f ? -1.0f : 1.0f;
        const float ramp = juce::jlimit (0.0f, 1.0f, getParam (pitchRampIndex)->getNormalisedValue());
        const float decayDb = getParam (decayIndex)->getCurrentValue();
        const int repeats = juce::jmax (1, (int) getParam (repeatsIndex)->getCurrentValue());
        const float lengthBars = getParam (lengthIndex)->getCurrentValue();
        // A tenth of the piece, at most 20 ms.
        const double window = juce::jmin (pieceLength / 10.0, sampleRate / 50.0);
        double pos = playPosition.load();
        float current = speed;
        const float* in[] = { captureRing.getReadPointer (0), captureRing.getReadPointer (1) };

        for (int i = 0; i < n; ++i)
        {
            // Worked out per sample because repeatCount can rise inside the block. With a Decay of
            // 3 dB the third pass (repeatCount 2) plays at -6 dB, about half.
            decayGain = repeatCount == 0 ? 1.0f : dbToGain (-decayDb * (float) repeatCount);
            // The speed glides from the block's start speed toward the glitch's direction.
            const double v =
                juce::jlimit (-(double) maxSpeed, (double) maxSpeed,
                              (double) speed + (double) (dir - speed) * (double) ramp * 0.02 * (double) i / (double) n);
            current = (float) v;
            const double previous = pos;
            pos = wrapPosition (pos + v, ringSamples);

            const double d = juce::jmin (std::abs (pos - end), std::abs (pos - start));
            // The fade is linear in dB: halfway into the window it is -50 dB, at the edge silence.
            // A piece of zero length has a zero window and takes the first branch, which avoids
            // dividing by zero.
            const float fade = d >= window ? 1.0f : dbToGain ((float) (1.0 - d / window) * silenceDb);

            // The piece's far end passed in this sample (measured around the ring, so a piece that
            // wraps ends too).
            const bool passed = v >= 0.0 ? wrapPosition (end - previous, ringSamples) <= v
                                         : wrapPosition (previous - start, ringSamples) > 0.0 &&
                                               wrapPosition (previous - start, ringSamples) <= -v;
            // Taken before the jump below, so the sample that jumps back still has the faded gain
            // of the piece's edge.
            float gain = fade * decayGain;
            if (passed)
            {
                ++repeatCount;
                const int len = (int) (lengthBars * barSamples);
                const float w = (dir - speed) * ramp + speed;
                current = w;
                // Length is applied afresh at each repeat, so a turned control takes effect here
                // while start stays put. With speed 2, dir 1 and ramp 0.5, w is 1.5, and a len of
                // 24000 gives a piece of 36000 samples.
                end = RingBuffer::wrap ((juce::int64) start + (juce::int64) (std::abs (w) * (float) len), ring);
                segmentEnd.store (end);
                pos = startSpeed > 0.0f ? start : end;
                if (repeatCount >= repeats)
                {
                    sequence.currentStep.store (-1);
                    break;
                }
            }

            // Linear interpolation between neighbours: position 10.25 takes a quarter of the way
            // from sample 10 to 11. The ring's last sample has no right neighbour in the view and
            // holds its own value.
            const int k = juce::jlimit (0, ring - 1, (int) pos);
            const float f = (float) (pos - k);
            // A stretch not written since the ring was emptied is silence.
            const bool holdsA = ringLevels.holdsSamples (k);
            const bool holdsB = k + 1 < ring ? ringLevels.holdsSamples (k + 1) : holdsA;
            for (int c = 0; c < 2; ++c)
            {
                const float a = holdsA ? in[c][k] : 0.0f;
                const float b = k + 1 < ring ? (holdsB ? in[c][k + 1] : 0.0f) : a;
                glitch.setSample (c, i, (a + (b - a) * f) * gain);
            }
        }
        speed = current;
        playPosition.store ((float) pos);
    }

    // Runs without a glitch too, so the filter and envelope go on over silence. The dry strip must
    // act before the sum at the end, or the Dry volume would scale the glitch as well.
    filter.processBlock (glitch, midi);
    dryNode.process (buffer);
    envelope.applyToBuffer (glitch);
    wetNode.process (glitch);
    for (int c = 0; c < buffer.getNumChannels() && c < 2; ++c)
        buffer.addFrom (c, 0, glitch, c, 0, n);
}

void GlitchProcessor::clearEmptyStretchesAround (int start, int n, int ring) noexcept
{
    // The writes cover every stretch between the first and the last they touch; those two may keep
    // samples from before the ring was emptied.
    constexpr int stretch = RingLevels::chunkSamples;
    for (const int index : { start, RingBuffer::wrap ((juce::int64) start + juce::jmin (n, ring) - 1, ring) })
    {
        if (ringLevels.holdsSamples (index))
            continue;
        // Rounds down to the stretch's first sample; the ring's last stretch may be shorter, so
        // the count is cut at the ring's end.
        const int begin = index - index % stretch;
        const int count = juce::jmin (stretch, ring - begin);
        for (int c = 0; c < captureRing.getNumChannels(); ++c)
            captureRing.clear (c, begin, count);
    }
}

void GlitchProcessor::decideStep() noexcept
{
    // The modulo folds the ring's second bar onto the same sixteen steps: with a bar of 96000 a
    // step is 6000, and position 102000 gives 17, hence step 1. Only the step where the head now
    // stands is drawn; steps jumped over within one piece are not.
    const int q = (writePosition.load() / stepLengthOf (ringLength.load() / 2)) % gridSteps;
    if (q == lastStep)
        return;
    lastStep = q;
    if (sequence.draw (q))
        startGlitch (q);
    else
        envelope.noteOff (true);
}

void GlitchProcessor::startGlitch (int step) noexcept
{
    const int ring = ringLength.load();
    const float bar = (float) (ring / 2);
    sequence.currentStep.store (step);
    const int len = (int) (getParam (lengthIndex)->getCurrentValue() * bar);
    envelope.noteOn (true);

    // A draw fires when its probability is above the uniform draw, so 0 % never reverses.
    float sp = getParam (reverseChanceIndex)->getNormalisedValue() > drawRandom.nextFloat() ? -1.0f : 1.0f;
    // A successful pitch draw replaces the direction as well, so a pitched piece always runs
    // forward. +12 semitones give speed 2, -12 give 0.5.
    if (getParam (pitchChanceIndex)->getNormalisedValue() > drawRandom.nextFloat())
        sp = (float) juce::jmin ((double) maxSpeed,
                                 std::pow (2.0, (double) getParam (pitchShiftIndex)->getCurrentValue() / 12.0));
    speed = startSpeed = sp;

    int start = (int) ((float) step * bar * 0.0625f);
    // The piece is scaled by the speed so that it lasts about len output samples: at speed 2 it
    // spans twice as many ring samples.
    int end = RingBuffer::wrap ((juce::int64) (std::abs (startSpeed) * (float) len) + start, ring);
    // The write head inside the piece would overwrite it while it plays: take it from the other
    // bar of the ring.
    const int head = writePosition.load();
    // The second form is for a piece that wraps. With a bar of 96000, step 4 and Length 0.25, the
    // piece is 24000..48000; a head at 24300 is inside, so 120000..144000 is played instead. A
    // head at 120300 leaves it in place.
    const bool isHeadInside = start < end ? (start < head && head < end) : (head > start || head < end);
    if (isHeadInside)
    {
        start = RingBuffer::wrap ((juce::int64) ((float) start + bar), ring);
        end = RingBuffer::wrap ((juce::int64) ((float) end + bar), ring);
    }
    segmentStart.store (start);
    segmentEnd.store (end);
    repeatCount = 0;
    // A reversed piece starts at its end and runs down to its start.
    playPosition.store ((float) (startSpeed > 0.0f ? start : end));
}

void GlitchProcessor::loadExtraState (juce::ValueTree tree)
{
    filter.restoreFromTree (tree);
    sequence.load (tree);
    setUpRanges();
}

void GlitchProcessor::saveExtraState (juce::ValueTree tree)
{
    // The filter and the sequence write into the same tree, so the names they store must not
    // clash.
    filter.fillStateTree (tree);
    sequence.save (tree);
}
