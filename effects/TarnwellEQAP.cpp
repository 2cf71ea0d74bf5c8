/*
 * Shapes the first two channels with a chain of filter bands in series, then applies a ramped post
 * gain and the band limiter. Once per piece the audio thread lets each active band's frequency,
 * gain and Q glide towards the parameters, and redesigns its filter when a glide moved or a
 * redesign was requested. A finished design marks the band's response dirty; refreshResponseCurves
 * turns dirty responses into magnitudes, from which getResponseCurve builds cached paths.
 * prepareInternal supplies the piece length and the design rate, so it comes before processing.
 */
#include "effects/TarnwellEQAP.h"

#include "base/SharedFolders.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
// Levels at or below this count as silence: the post gain becomes 0 there and a band's gain 0.001.
constexpr float silenceDb = -100.0f;
constexpr float highestQ = 12.0f;
// The initial Freq positions of bands 1..4; the others start at 800 Hz (0.5).
constexpr float initialFrequencyPositions[] = { 0.2f, 0.4f, 0.6f, 0.8f };

// Relies on the order of the filter type constants: the types that take a gain are numbered from
// lowShelf upwards, and a new type has to keep to that.
bool usesGain (int type) noexcept
{
    return type >= MultiModeFilter::lowShelf;
}

bool isPass (int type) noexcept
{
    return type == MultiModeFilter::lowPass || type == MultiModeFilter::highPass;
}

// Steep passes multiply their resonance peaks (Q to the power of the order), so their Q range
// shrinks with the order.
float getHighestQ (int type, int order) noexcept
{
    // A low pass of order 4 gets at most 12 / 4 = 3, a peak of the same order the full 12. The
    // lower limit of 1 keeps an order of 0 from dividing by zero.
    return isPass (type) ? highestQ / (float) juce::jmax (1, order) : highestQ;
}

// State keys count bands from 0 ("enabled0"), while the parameter names count from 1 ("Freq 1").
juce::Identifier bandKey (const char* name, int band)
{
    return juce::Identifier (juce::String (name) + juce::String (band));
}

// A magnitude of 0.5 gives about -6 dB. Zero has no logarithm, so it goes straight to the -100 dB
// floor that also bounds very small magnitudes.
double toDisplayDb (double magnitude) noexcept
{
    return magnitude > 0.0 ? juce::jmax (20.0 * std::log10 (magnitude), -100.0) : -100.0;
}

// Registration is a side effect of initialising this constant, so the type can be built before any
// instance exists.
const bool isRegistered = InternalEffectFactory::registerBuilder (
    tarnwellEQEffectType, [] { return std::unique_ptr<InternalPlugin> (new TarnwellEQAP()); });
} // namespace

TarnwellEQAP::TarnwellEQAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = tarnwellEQEffectType;
    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        analyser->presetsEnabled = false;

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
    mixMirror->setDefaultValue (1.0f, true);
    mixMirror->setNormalisedValue (1.0f, false, 0.0);
    postGainParam = EffectParameters::add (
        *this, { "Post Gain", nullptr, -12.0f, 12.0f, 0.0f, "", EffectParameters::unset, 0.0f, false, 0.0f });

    for (int j = 0; j < numBands; ++j)
    {
        auto& band = bands[(size_t) j];
        const juce::String number (j + 1);

        // Display names count from 1, so band index 0 owns "Freq 1", "Gain 1" and "Q 1".
        band.freqParam = addParam (new MidiParam ("Freq " + number, melSpectrumRange()));
        band.freqParam->setUnits ("Hz");
        const float position = j < 4 ? initialFrequencyPositions[j] : 0.5f;
        band.freqParam->setDefaultValue (position, true);
        band.freqParam->setNormalisedValue (position, false, 0.0);

        // The name pointer belongs to a temporary string that dies at the end of this statement,
        // so it is valid just for the duration of the call.
        band.gainParam = EffectParameters::add (*this, { ("Gain " + number).toRawUTF8(), nullptr, -30.0f, 30.0f, 0.0f,
                                                         "dB", EffectParameters::unset, 0.0f, false, 0.0f });
        // The upper limit of 10 holds until setQRange replaces it with one that depends on type
        // and order, such as 12 for a peak.
        band.qParam = EffectParameters::add (*this, { ("Q " + number).toRawUTF8(), nullptr, 0.1f, 10.0f, 0.0f, "",
                                                      EffectParameters::unset, 0.70710677f, false, 2.0f });

        // The first four bands start switched on; the others wait until selectBand or a loaded
        // state puts them into use.
        const bool isInUse = j < 4;
        band.filter.setFilterType (MultiModeFilter::peakDefault);
        band.filter.setOrder (1);
        band.filter.setEnabled (isInUse);
        band.filter.setInUse (isInUse);
        // Rotating the hue by j / numBands spreads the band colours evenly round the colour
        // circle, starting from red.
        band.colour = juce::Colour (0xffff0000).withRotatedHue ((float) j / (float) numBands);
    }

    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    registerParametersAndUser();
}

// The thread has to stop here rather than in the base destructor, because the bands are members of
// this class and are gone by the time the base destructor runs.
TarnwellEQAP::~TarnwellEQAP()
{
    // A load pass reaches the bands through loadExtraState.
    stopLoadSaveThread();
}

// ---- Preparation --------------------------------------------------------------------------------

double TarnwellEQAP::getDesignRate() const noexcept
{
    // The real rate: designing at 44.1 kHz for a slower device would mistune every band.
    const double own = preparedRate.load (std::memory_order_relaxed);
    // Before the first successful preparation the shared rate stands in. It can be zero too, which
    // is why designBand checks the result.
    return own > 0.0 ? own : sharedData->getSampleRate();
}

void TarnwellEQAP::prepareInternal (double rate, int blockSize)
{
    // Written as a negation so that NaN is rejected along with zero and negative rates. A rejected
    // call leaves the previous preparation in force.
    if (!(rate > 0.0) || !std::isfinite (rate))
        return;

    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        analyser->prepareToPlay (rate, blockSize);

    // Stored before the designs below, which read it back through getDesignRate.
    preparedRate.store (rate);
    preparedBlock = juce::jmax (1, blockSize);
    // Room for one piece: processInternal cuts longer blocks to preparedBlock, so the copy in
    // processPiece fits without allocating.
    inputCopy.setSize (2, preparedBlock);

    // The glide length in samples: 50 ms at 48 kHz makes 2400 steps.
    const int steps = (int) std::floor (rate * glideSeconds);
    for (int j = 0; j < numBands; ++j)
    {
        auto& band = bands[(size_t) j];
        for (auto* ramp : { &band.frequency, &band.gain, &band.q })
            ramp->setLengthAndJump (steps);
        band.filter.setSampleRate ((float) rate);
    }
    // The first design starts where the glides stand; the bands reach their parameters by gliding
    // over the following blocks.
    for (int j = 0; j < numBands; ++j)
    {
        auto& band = bands[(size_t) j];
        // With zero samples the ramps get their targets but do not advance. designBand then pins
        // an active band's ramps where they stand, and the next processed piece sets the targets
        // again.
        followParameters (band, j, 0);
        designBand (band);
        band.filter.settle();
    }
}

// The analysers are members that this processor drives itself, so the play head has to be handed
// on to them.
void TarnwellEQAP::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    for (auto* analyser : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        analyser->setPlayHead (playHead);
}

// ---- Designs ------------------------------------------------------------------------------------

void TarnwellEQAP::followParameters (Band& band, int bandIndex, int numSamples) noexcept
{
    const float f = band.freqParam->getCurrentValue();
    const float d = band.gainParam->getCurrentValue();
    const float q = band.qParam->getCurrentValue();

    // A gain of 30 dB becomes about 31.6 and -30 dB about 0.032. A NaN fails the comparison and
    // ends up at 0.001.
    const float linearGain = d > silenceDb ? juce::jlimit (0.001f, 100.0f, std::pow (10.0f, 0.05f * d)) : 0.001f;
    const float values[] = { f, linearGain, juce::jlimit (0.01f, 20.0f, q) };
    LinearRamp* ramps[] = { &band.frequency, &band.gain, &band.q };
    // A NaN or infinite value leaves the ramp's old target in place. The 0.001 tolerance ends the
    // approach: as each design pins the target to the current value, a ramp sets out again on each
    // piece until it is this close to its parameter.
    for (int k = 0; k < 3; ++k)
        if (std::isfinite (values[k]) && std::abs (values[k] - ramps[k]->getTargetValue()) > 0.001f)
            ramps[k]->setTargetValue (values[k]);

    // A band at rest returns here without asking for a redesign, so steady parameters cost no
    // filter design.
    const bool isGliding = band.frequency.isRamping() || band.gain.isRamping() || band.q.isRamping();
    if (numSamples <= 0 || !isGliding)
        return;

    // The ramps move in one step per piece. With 480 samples of a 2400-step glide, a gain going
    // from 1 to 2 reaches 1.2, then 1.36, then 1.488, as each piece covers a fifth of what
    // remains.
    for (auto* ramp : ramps)
        ramp->skip (numSamples);
    // Band 1's frequency has always moved twice per block; presets are voiced with that glide.
    if (bandIndex == 0)
        band.frequency.skip (numSamples);
    // Relaxed order is enough, because processPiece takes this request up on the same thread
    // straight after the call.
    band.redesignRequested.store (true, std::memory_order_relaxed);
}

void TarnwellEQAP::designBand (Band& band) noexcept
{
    const double rate = getDesignRate();
    if (rate <= 0.0 || !band.isActive())
        return;
    const float f = band.frequency.getCurrentValue();
    const float q = band.q.getCurrentValue();
    // A zero frequency or Q yields no design. Returning before the ramps are pinned leaves the
    // glide running, so a later piece can design from a usable value.
    if (f == 0.0f || q == 0.0f)
        return;

    // A design ends the glide where it stands: each block sets out again from there, so a change
    // is approached by blockSize / (0.05 x rate) of the remaining distance per block.
    const float g = band.gain.getCurrentValue();
    band.frequency.setCurrentAndTargetValue (f);
    band.gain.setCurrentAndTargetValue (g);
    band.q.setCurrentAndTargetValue (q);

    // The band's switches are the panel's and the state's: a design leaves them alone, or a switch
    // turned off between the look at it above and this design would be turned on again.
    const int type = band.filter.getFilterType();
    // Q is limited again here because type or order may have changed since the ramp got its value:
    // a ramp at 10 on a low pass of order 4 is designed with 3. The ramp itself keeps 10.
    band.filter.redesign ((float) rate, f, juce::jmin (q, getHighestQ (type, band.filter.getOrder())), g);
    // The release pairs with the acquiring exchange in refreshResponseCurves, so a reader that
    // sees the flag also sees the design written before it.
    band.responseDirty.store (true, std::memory_order_release);
}

// Has to follow a change of type or order, since the upper limit comes from both: a high pass of
// order 2 gets 0.1 to 6.
void TarnwellEQAP::setQRange (Band& band)
{
    const float top = getHighestQ (band.filter.getFilterType(), band.filter.getOrder());
    band.qParam->setCurrentRange (0.1f, top);
    band.qParam->setRange (0.1f, top);
}

// Changes no coefficients itself. It sets the parameter ranges and leaves a request, so that the
// design happens on the audio thread between two pieces.
void TarnwellEQAP::updateBand (int index)
{
    if (index < 0 || index >= numBands || sharedData->getSampleRate() <= 0.0)
        return;
    auto& band = bands[(size_t) index];
    if (band.isActive())
        setQRange (band);
    band.gainParam->setEnabled (usesGain (band.filter.getFilterType()));
    band.redesignRequested.store (true, std::memory_order_release);
}

// Unlike updateBand, this sets the Q range of an inactive band as well, and turns a type of 0 or
// less into low pass first so that the range is worked out for a real type.
void TarnwellEQAP::updateBandRanges (int index)
{
    if (index < 0 || index >= numBands || sharedData->getSampleRate() <= 0.0)
        return;
    auto& band = bands[(size_t) index];
    if (band.filter.getFilterType() <= 0)
        band.filter.setFilterType (MultiModeFilter::lowPass);
    setQRange (band);
    updateBand (index);
}

// ---- Processing ---------------------------------------------------------------------------------

void TarnwellEQAP::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The test of preparedBlock also protects the loop below, which would not advance with a step
    // of zero.
    const int total = buffer.getNumSamples();
    if (total <= 0 || buffer.getNumChannels() <= 0 || preparedBlock <= 0)
        return;

    // The analysers only read the block: their feeds are called directly rather than through
    // frames of their own.
    inputAnalyser.processInternal (buffer, midi);

    // The dry copy the frame blends against gets the bands' phase shift (through their all-pass
    // twins), so that a Mix below 100 % does not comb.
    auto& dry = getDryBuffer();
    // The dry copy is shifted just where the frame blends it in, and when it matches the block in
    // length and has the channels needed, because its pieces use the same offsets and channel
    // count as the wet ones.
    const bool shiftsDry = (mixWhenNested || isTopLevel()) && dry.getNumSamples() == total &&
                           dry.getNumChannels() >= juce::jmin (2, buffer.getNumChannels());
    const int channels = juce::jmin (2, buffer.getNumChannels());

    // With 512 samples prepared, a block of 1200 runs as 512, 512 and 176. Each piece refers to
    // the buffer's own memory, so the bands work in place.
    for (int start = 0; start < total; start += preparedBlock)
    {
        const int n = juce::jmin (preparedBlock, total - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, n);
        if (shiftsDry)
        {
            juce::AudioBuffer<float> dryPiece (dry.getArrayOfWritePointers(), channels, start, n);
            processPiece (piece, &dryPiece);
        }
        else
        {
            processPiece (piece, nullptr);
        }
    }

    // Runs once over the whole block after the last piece, and gets the full buffer, including
    // channels beyond the two that the bands filter.
    bandLimiter.process (buffer);
}

void TarnwellEQAP::processPiece (juce::AudioBuffer<float>& piece, juce::AudioBuffer<float>* dry) noexcept
{
    const int n = piece.getNumSamples();
    const int channels = piece.getNumChannels();
    // The bands overwrite the piece, so the unfiltered input is kept for the difference analyser.
    for (int c = 0; c < channels; ++c)
        inputCopy.copyFrom (c, 0, piece, c, 0, n);
    juce::AudioBuffer<float> input (inputCopy.getArrayOfWritePointers(), channels, n);

    for (int j = 0; j < numBands; ++j)
    {
        auto& band = bands[(size_t) j];
        // Skipping comes before the request is taken, so a redesign asked of an inactive band
        // stays pending until the band becomes active.
        if (!band.isActive())
            continue;
        followParameters (band, j, n);
        // The exchange clears the request before the design starts. One that arrives during the
        // design is therefore kept for the next piece instead of being lost.
        if (band.redesignRequested.exchange (false, std::memory_order_acq_rel))
            designBand (band);
        band.filter.processBlock (piece);
        // The dry signal passes the same active bands in the same order, directly after each
        // redesign, so both paths use the same settings.
        if (dry != nullptr)
            band.filter.processAllPass (*dry);
    }

    juce::MidiBuffer noMidi;
    // Both analysers take the bands' result here, before the post gain and the band limiter.
    outputAnalyser.processInternal (piece, noMidi);
    differenceAnalyser.pushInputAndOutput (input, piece);

    const float d = postGainParam->getCurrentValue();
    // Doubles the gain for each 6.0206 dB, which equals the usual 10^(d / 20): 12 dB gives about
    // 3.98. Silence and non-finite values give 0.
    const float g = d > silenceDb && std::isfinite (d) ? std::pow (2.0f, d / 6.0206f) : 0.0f;
    if (!piece.hasBeenCleared())
        for (int c = 0; c < channels; ++c)
            piece.applyGainRamp (c, 0, n, lastPostGain, g);
    // The next piece ramps from this value, so a gain change makes no step at the boundary between
    // pieces.
    lastPostGain = g;
}

// ---- Response curves ----------------------------------------------------------------------------

void TarnwellEQAP::refreshResponseCurves (int numPoints)
{
    // Requests for 1000 points or fewer use the default count; larger ones are taken as they are.
    JUCE_ASSERT_MESSAGE_THREAD
    const int points = numPoints <= 1000 ? defaultResponsePoints : numPoints;
    // The frequency table depends on the count alone. Point c sits at (c + 1) / points of the
    // range, so the last point lands on its upper end and the lower end itself is left out.
    if (displayFrequencies.size() != points)
    {
        displayFrequencies.resize (points);
        for (int c = 0; c < points; ++c)
            displayFrequencies.set (
                c, melSpectrumRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) (c + 1) / (float) points)));
    }

    const double rate = getDesignRate();
    for (auto& band : bands)
    {
        if (band.response.size() != points)
        {
            band.response.resize (points);
            band.response.fill (1.0);
        }
        // The activity test comes first, so an inactive band keeps its dirty flag and is measured
        // once it is active again. Clearing the flag before measuring lets a design that finishes
        // meanwhile mark the band anew.
        if (band.isActive() && band.responseDirty.exchange (false, std::memory_order_acq_rel))
            for (int c = 0; c < points; ++c)
                band.response.set (c, band.filter.getMagnitudeForFrequency (displayFrequencies[c], rate));
    }

    // Bands in series multiply: magnitudes of 2.0 and 0.5 at one point give 1.0, or 0 dB. A band
    // that works on one channel only is left out of the total.
    totalResponse.resize (points);
    totalResponse.fill (1.0);
    for (auto& band : bands)
        if (band.isActive() && band.filter.isUsingLeft() && band.filter.isUsingRight())
            juce::FloatVectorOperations::multiply (totalResponse.getRawDataPointer(), band.response.getRawDataPointer(),
                                                   points);

    juce::WeakReference<InternalPlugin> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            // The processor may be gone by the time the message runs.
            if (auto* self = dynamic_cast<TarnwellEQAP*> (weak.get()))
            {
                // Emptying the paths is what makes getResponseCurve rebuild them, so it comes
                // before listeners are told to redraw.
                for (auto& band : self->bands)
                    band.responseCurve.clear();
                self->totalCurve.clear();
                self->sendChangeMessage();
            }
        });
}

// A negative index asks for the total curve, one past the last band gives an empty path. The x
// axis counts response points and the y axis is in dB, so the caller has to scale both.
juce::Path TarnwellEQAP::getResponseCurve (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (index < 0)
    {
        if (totalCurve.isEmpty())
            for (int i = 0; i < totalResponse.size(); ++i)
                totalCurve.lineTo ((float) i, (float) toDisplayDb (totalResponse[i]));
        return totalCurve;
    }
    if (index >= numBands)
        return {};

    auto& band = bands[(size_t) index];
    if (band.responseCurve.isEmpty())
    {
        const int size = band.response.size();
        if (band.isActive())
            for (int d = 0; d < size; ++d)
                band.responseCurve.lineTo ((float) d, (float) toDisplayDb (band.response[d]));
        // Added for inactive bands too. Their path is then no longer empty, so it counts as cached
        // until the next refresh clears it.
        band.responseCurve.lineTo ((float) (size - 1), 1.0f);
    }
    return band.responseCurve;
}

// An index of -1 means no selection, and lower values are raised to it. Selecting a band that is
// not in use also puts it into use.
void TarnwellEQAP::selectBand (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    index = juce::jlimit (-1, numBands - 1, index);
    // Selecting the same band again sends no change message.
    if (index == selectedBand.load())
        return;
    if (index >= 0 && !bands[(size_t) index].filter.isInUse())
    {
        auto& band = bands[(size_t) index];
        band.freqParam->setValue (0.5f);
        band.filter.setEnabled (true);
        band.filter.setInUse (true);
        band.redesignRequested.store (true, std::memory_order_release);
    }
    selectedBand.store (index);
    sendChangeMessage();
}

// ---- State and panel ----------------------------------------------------------------------------

void TarnwellEQAP::loadExtraState (juce::ValueTree tree)
{
    using EP = EffectParameters;
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bands[(size_t) i];
        // A missing key reads as 0, so a band that the tree does not mention ends up switched off
        // and out of use.
        band.filter.setEnabled (EP::readClampedInt (tree, bandKey ("enabled", i), 0, 1, 0) != 0);
        band.filter.setInUse (EP::readClampedInt (tree, bandKey ("set", i), 0, 1, 0) != 0);
        // Type and order pick filter stages on the audio thread: clamped, so that no stored value
        // reaches past them. Type 0 reads as low pass, as the panel's type 0 does.
        band.filter.setOrder (EP::readClampedInt (tree, bandKey ("order", i), 1, MultiModeFilter::maxStages, 1));
        band.filter.setUseLeft (EP::readClampedInt (tree, bandKey ("use_L", i), 0, 1, 1) != 0);
        band.filter.setUseRight (EP::readClampedInt (tree, bandKey ("use_R", i), 0, 1, 1) != 0);
        band.filter.setFilterType (EP::readClampedInt (tree, bandKey ("filterType", i), MultiModeFilter::lowPass,
                                                       MultiModeFilter::peakDefault, MultiModeFilter::peakDefault));
        // Comes after the band's switches, type and order are set, because the Q range and the
        // gain parameter's enabling are derived from them.
        updateBand (i);
    }
    bandLimiter.loadState (tree);
    // One message after the loop covers the whole load.
    sendChangeMessage();
}

// Uses the same keys as loadExtraState, so a key changed in one has to change in the other. The
// Freq, Gain and Q values are not written here.
void TarnwellEQAP::saveExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < numBands; ++i)
    {
        const auto& f = bands[(size_t) i].filter;
        tree.setProperty (bandKey ("enabled", i), f.isEnabled(), nullptr);
        tree.setProperty (bandKey ("set", i), f.isInUse(), nullptr);
        tree.setProperty (bandKey ("filterType", i), f.getFilterType(), nullptr);
        tree.setProperty (bandKey ("order", i), f.getOrder(), nullptr);
        tree.setProperty (bandKey ("use_L", i), f.isUsingLeft(), nullptr);
        tree.setProperty (bandKey ("use_R", i), f.isUsingRight(), nullptr);
    }
    bandLimiter.saveState (tree);
}
