/*
 * Generates a low-frequency wave into a buffer, or into channel pointers an owner hands over. Each
 * render call first turns the parameters into ramp targets for step, phase offset and amplitude,
 * then reads the generator's table sample by sample at a running phase. That phase persists
 * between calls and is set anew when the transport starts in beat mode. Changes that alter the
 * wave's shape go another way, through changeListenerCallback to the generator, which redraws its
 * table. prepareInternal settles the ramps before rendering begins.
 */
#include "effects/WaveGenProcessor.h"

#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
const juce::Identifier generatorChildID ("WaveGenProcessor");

constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double stereoOffset = juce::MathConstants<double>::halfPi;
constexpr double fallbackRate = 44100.0;
constexpr double defaultTempo = 120.0;

// Into 0..2pi; the common cases (one turn either way) without a library call.
inline double wrapPhase (double x) noexcept
{
    if (x >= twoPi)
        x -= twoPi;
    else if (x < 0.0)
        x += twoPi;
    // Still out of range after one turn, as with 14, or rounded up to exactly 2pi from a tiny
    // negative: both need fmod, which gives about 1.43 and 0.
    if (x >= 0.0 && x < twoPi)
        return x;
    x = std::fmod (x, twoPi);
    return x < 0.0 ? x + twoPi : x;
}

MidiParam* makeWholeStepParam (WaveGenProcessor& owner, const char* name, float start, float end)
{
    auto* p = owner.addParam (new MidiParam (name, juce::NormalisableRange<float> (start, end, 1.0f)));
    p->getValueObject()->setIntegerValued (true);
    return p;
}

// At least one step, so a very low rate cannot produce an empty ramp.
int rampSteps (double rate) noexcept
{
    return juce::jmax (1, (int) std::floor (rate * WaveGenProcessor::rampSeconds));
}
} // namespace

// Turns a cycle length in bars into a rate. At 120 bpm with 4 beats a bar lasts 2 s, so 1 bar
// gives 0.5 Hz and a quarter bar 2 Hz. A zero tempo or beat count is replaced by 120 or 4. Lengths
// below 1/256, zero included, return a fixed rate before the division.
double measuresToHz (double measures, double bpm, double beatsPerMeasure) noexcept
{
    if (bpm == 0.0)
        bpm = defaultTempo;
    if (beatsPerMeasure == 0.0)
        beatsPerMeasure = 4.0;
    if (measures < 1.0 / 256.0)
        return 1.0 / 256.0;
    return bpm / (beatsPerMeasure * 60.0) / measures;
}

// Writes the plain value and its normalised counterpart together, because rendering reads both
// forms: the rate from the plain one, the amplitude usually from the normalised one.
void WaveGenProcessor::setInitialValue (MidiParam& p, float plainValue)
{
    auto* vo = p.getValueObject();
    vo->setValue (plainValue, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (plainValue));
}

// Makes the plain amplitude equal to its normalised value, for owners that use the LFO as a bare
// factor. Clearing the units matters as well, since "dB" there would send readAmplitude down its
// decibel path. Once done, further calls change nothing.
void WaveGenProcessor::useUnitAmplitude()
{
    const auto amp = ampParam->getFullRange();
    if (amp.start == 0.0f && amp.end == 1.0f && ampParam->getUnits().isEmpty())
        return;
    ampParam->setRange (0.0f, 1.0f);
    ampParam->setCurrentRange (0.0f, 1.0f);
    ampParam->setUnits ({});
}

WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , generator (std::make_shared<WaveGenerator>())
{
    typeId = waveGenEffectType;
    outputBuffer.clear();

    freqParam = addParam (new MidiParam ("Freq", juce::NormalisableRange<float> (0.1f, 10.0f)));
    freqParam->setUnits ("Hz");
    freqParam->setSkew (0.5f);
    {
        juce::NormalisableRange<float> bars (1.0f / 64.0f, 2.0f);
        // Puts a quarter bar at the middle of the control's travel, giving the short lengths more
        // room than an even spread up to 2 bars would.
        bars.setSkewForCentre (0.25f);
        freqParam->setModeRange (ParameterValueObject::beatModeIndex, bars, 0, false);
    }
    freqParam->setDefaultValue (0.5f, true);
    setInitialValue (*freqParam, 1.0f);

    ampParam = addParam (new MidiParam ("Amp", juce::NormalisableRange<float> (0.0f, 100.0f)));
    ampParam->setUnits ("%");
    ampParam->setDefaultValue (0.9f, true);
    setInitialValue (*ampParam, 100.0f);

    skewParam = addParam (new MidiParam ("Warp", juce::NormalisableRange<float> (-100.0f, 100.0f)));
    // Changes the shown name, while states keep the value under the ID "Warp".
    skewParam->setName ("Skew");
    skewParam->setUnits ("%");
    skewParam->setDefaultValue (0.5f, true);
    setInitialValue (*skewParam, 0.0f);

    phaseParam = makeWholeStepParam (*this, "Phase", -180.0f, 180.0f);
    phaseParam->setUnits (juce::String::fromUTF8 ("\xc2\xb0"));
    phaseParam->setDefaultValue (0.5f, true);
    setInitialValue (*phaseParam, 0.0f);

    toneParam = makeWholeStepParam (*this, "Tone", 0.0f, 24.0f);
    toneParam->setDefaultValue (0.0f, true);
    setInitialValue (*toneParam, 0.0f);

    toneDepthParam = makeWholeStepParam (*this, "Tone Depth", 4.0f, 128.0f);
    toneDepthParam->setSkew (0.5f);
    toneDepthParam->setDefaultValue (0.5f, true);
    setInitialValue (*toneDepthParam, 4.0f);

    pitchOffsetParam = makeWholeStepParam (*this, "Pitch Offset", -24.0f, 24.0f);
    pitchOffsetParam->setUnits ("semis");
    pitchOffsetParam->setDefaultValue (0.5f, true);
    setInitialValue (*pitchOffsetParam, 0.0f);

    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    // An LFO reads only its full-band table.
    generator->octaveTables = false;
    generator->setWaveType (WaveShape::sineWave);
    // Parameter changes reach the generator through these listeners; the destructor removes them
    // from the same list.
    for (auto* p : params)
        p->addChangeListener (this);
    presetsEnabled = false;
    registerParametersAndUser();
}

WaveGenProcessor::~WaveGenProcessor()
{
    // Comes before anything is torn down, as a load still running may be using the parameters and
    // the generator.
    waitForLoadSaveThread();
    for (auto* p : params)
        if (p != nullptr)
            p->removeChangeListener (this);
}

// ---- Preparation -------------------------------------------------------------------------------

void WaveGenProcessor::prepareInternal (double rate, int blockSize)
{
    // A block size of 0 or less still leaves a buffer of one sample.
    const int n = juce::jmax (1, blockSize);
    if (outputBuffer.getNumChannels() != 2 || outputBuffer.getNumSamples() != n)
        outputBuffer.setSize (2, n, false, true);
    setPlayConfigDetails (2, 2, rate, n);
    generator->setSampleRate ((float) rate);

    // The units are compared here and on changes of "Amp", so that rendering reads a flag and not
    // a string.
    isAmpInDecibels.store (ampParam->getUnits() == "dB");

    // Nothing runs on the audio thread now: the ramps start at what the parameters say, so a
    // freshly prepared LFO neither glides up from rate 0 nor fades in.
    updateRate();
    // The targets are set before the resets below, which take them over as the starting values.
    offsetRamp.setTargetValue (readPhaseOffset());
    for (auto& ramp : ampRamps)
        ramp.setTargetValue (readAmplitude());
    const int steps = rampSteps (rate > 0.0 ? rate : fallbackRate);
    for (auto* ramp : { &stepRamp, &offsetRamp, &ampRamps[0], &ampRamps[1] })
        ramp->reset (steps); // keeps the target, with no ramp in flight
}

// ---- Rate --------------------------------------------------------------------------------------

double WaveGenProcessor::readRateHz (double bpm, int beatsPerBar) const noexcept
{
    const double v = freqParam->getCurrentValue();
    switch (freqParam->getValueObject()->getActiveMode())
    {
        case ParameterValueObject::beatModeIndex:
            return measuresToHz (v, bpm, beatsPerBar);
        case ParameterValueObject::pitchModeIndex:
        {
            // A pitch range of offsets (none above two octaves) counts from middle C.
            const int note = (int) (v <= 24.0 ? v + 60.0 : v);
            // The cast drops any fraction of the note. An offset of 9 becomes note 69, 440 Hz.
            return juce::MidiMessage::getMidiNoteInHertz (note, 440.0);
        }
        default:
            return v;
    }
}

// Works out the phase step in radians per sample from the parameter and the host's tempo, and
// hands it to the ramp, the stored target and the generator alike. Without a sample rate it leaves
// the step as it was.
void WaveGenProcessor::updateRate() noexcept
{
    if (sharedData->getSampleRate() <= 0.0)
        return;

    const auto position = sharedData->playHead.getPosition();
    double bpm = defaultTempo;
    int beats = 4;
    if (position.hasValue())
    {
        bpm = position->getBpm().orFallback (defaultTempo);
        beats = getBeatsPerBar (*position);
    }
    if (!std::isfinite (bpm) || bpm <= 0.0)
        bpm = defaultTempo;

    const double rate = readRateHz (bpm, beats > 0 ? beats : 4);
    // A NaN would pass through the clamp and then spoil the running phase for good, so the last
    // step stays in force. An infinite rate needs no such check, as the clamp bounds it.
    if (std::isnan (rate))
        return;

    const double sr = sampleRate > 0.0 ? sampleRate : fallbackRate;
    // Within the limits, 1 Hz at 44100 samples per second is a step of about 0.000142.
    const auto step = (float) (juce::jlimit (minRateHz, maxRateHz, rate) / sr * twoPi);
    stepRamp.setTargetValue (step);
    targetStep.store (step, std::memory_order_relaxed);
    generator->setPhaseIncrement (step);
}

// Lines the cycle up with the song position at the moment playback starts, in beat mode; in the
// other modes the phase runs on freely.
void WaveGenProcessor::followTransport() noexcept
{
    const auto position = sharedData->playHead.getPosition();
    const bool isPlaying = position.hasValue() && position->getIsPlaying();
    if (isPlaying != wasPlaying && isPlaying &&
        freqParam->getValueObject()->getActiveMode() == ParameterValueObject::beatModeIndex)
    {
        // The cycles completed since the transport's zero: time x rate. The step is in radians per
        // sample, so time x sample rate x step is the phase in radians.
        const double seconds = position->getTimeInSeconds().orFallback (0.0);
        const double sr = sampleRate > 0.0 ? sampleRate : fallbackRate;
        // Uses the ramp's target, since a value still gliding would give the phase of a rate that
        // is about to pass. At 0.5 Hz a start at 3 s is 1.5 cycles, so the phase becomes pi.
        const double newPhase = std::fmod (seconds * sr * (double) stepRamp.getTargetValue(), twoPi);
        if (std::isfinite (newPhase))
            phase = newPhase < 0.0 ? newPhase + twoPi : newPhase;
    }
    // Stored in every mode, so switching to beat mode during playback causes no jump; the next
    // start does the alignment.
    wasPlaying = isPlaying;
}

// Degrees to radians, -pi to pi over the parameter's range; wrapPhase takes care of negative sums
// later.
float WaveGenProcessor::readPhaseOffset() const noexcept
{
    const float radians = phaseParam->getCurrentValue() * juce::MathConstants<float>::pi / 180.0f;
    return std::isfinite (radians) ? radians : 0.0f;
}

// Gives a factor from 0 to 1. Without decibels the normalised value serves directly, so 50 on a
// 0..100 % range is 0.5. In decibels -6 gives about 0.5, -100 and below give exactly 0, and values
// above 0 dB are held at 1.
float WaveGenProcessor::readAmplitude() const noexcept
{
    float a = ampParam->getNormalisedValue();
    if (isAmpInDecibels.load (std::memory_order_relaxed))
    {
        const float db = ampParam->getCurrentValue();
        a = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    }
    return std::isfinite (a) ? juce::jlimit (0.0f, 1.0f, a) : 0.0f;
}

// ---- Rendering ---------------------------------------------------------------------------------

void WaveGenProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, 0, buffer.getNumSamples());
}

// Leaves the buffer alone if the span does not fit inside it. A mono buffer passes a null right
// pointer, which the sample loop skips.
void WaveGenProcessor::render (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const int channels = buffer.getNumChannels();
    if (channels == 0 || n <= 0 || start < 0 || start + n > buffer.getNumSamples())
        return;
    render (buffer.getWritePointer (0, start), channels > 1 ? buffer.getWritePointer (1, start) : nullptr, n);
}

void WaveGenProcessor::render (float* left, float* right, int n) noexcept
{
    if (left == nullptr || n <= 0)
        return;

    // Must precede followTransport, which computes the start phase from the step target set here.
    updateRate();
    followTransport();

    offsetRamp.setTargetValue (readPhaseOffset());
    const float a = readAmplitude();
    for (auto& ramp : ampRamps)
        if (ramp.getTargetValue() != a)
            ramp.setTargetValue (a);

    renderSamples (left, right, n);

    // Published once per call, after the loop: other readers see the phase at the end of the
    // block.
    phaseForReaders.store ((float) phase, std::memory_order_relaxed);
    generator->displayPhase = (float) phase;
}

// Replaces the samples in left and right with the wave.
void WaveGenProcessor::renderSamples (float* left, float* right, int n) noexcept
{
    const bool isStereo = generator->stereo.load (std::memory_order_relaxed);
    const WaveGenerator::ScopedReader reader (*generator);
    for (int i = 0; i < n; ++i)
    {
        // The offset is added for the lookup and never stored in phase, so turning "Phase" back
        // returns the wave to where it would have been.
        const double theta = wrapPhase (offsetRamp.getNextValue() + phase);
        // In stereo the right channel reads a quarter cycle ahead of the left.
        const double theta1 = isStereo ? wrapPhase (theta + stereoOffset) : theta;
        const float g0 = ampRamps[0].getNextValue();
        // Advanced even when there is no right channel, which keeps both amplitude ramps in step.
        const float g1 = ampRamps[1].getNextValue();
        const float w0 = reader.getSample ((float) theta, 1.0f);
        left[i] = g0 * w0;
        if (right != nullptr)
            right[i] = g1 * (isStereo ? reader.getSample ((float) theta1, 1.0f) : w0);
        // Wrapping at each sample keeps the phase small, so its precision does not fall as the LFO
        // runs on.
        phase = wrapPhase (phase + stepRamp.getNextValue());
    }
}

// ---- Parameter reactions -----------------------------------------------------------------------

void WaveGenProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (source == skewParam)
    {
        // The -100..100 % range becomes -1..1. The table is drawn from this value, so it takes
        // effect with the rerender that follows.
        generator->skew = skewParam->getCurrentValue() / 100.0f;
        generator->rerender();
    }
    else if (source == phaseParam)
    {
        generator->setPhaseAngleTarget (phaseParam->getCurrentValue() * juce::MathConstants<float>::pi / 180.0f);
    }
    else if (source == toneParam || source == pitchOffsetParam)
    {
        // The two add up as semitones: "Pitch Offset" moves whatever ratio "Tone" chose.
        generator->hardSync = true;
        // "Tone" 12 with "Pitch Offset" -5 gives 7 semitones.
        generator->setToneOffset (toneParam->getCurrentValue() + pitchOffsetParam->getCurrentValue());
        generator->rerender();
    }
    else if (source == toneDepthParam)
    {
        generator->setOvertoneLimit (toneDepthParam->getCurrentValue());
    }
    else if (source == ampParam)
    {
        // Checked again here because the units can change, as in useUnitAmplitude.
        isAmpInDecibels.store (ampParam->getUnits() == "dB");
    }
    sendChangeMessage();
}

// ---- State -------------------------------------------------------------------------------------

void WaveGenProcessor::loadExtraState (juce::ValueTree tree)
{
    // A state from before the generator was saved keeps the shape the owner configured; damaged
    // values in a saved child fall back inside the generator.
    const auto child = tree.getChildWithName (generatorChildID);
    if (child.isValid())
        generator->restoreState (child);
    sendChangeMessage();
}

void WaveGenProcessor::saveExtraState (juce::ValueTree tree)
{
    // An existing child is reused, so saving twice into one tree does not add a second generator
    // state.
    auto child = tree.getOrCreateChildWithName (generatorChildID, nullptr);
    generator->saveState (child);
}
