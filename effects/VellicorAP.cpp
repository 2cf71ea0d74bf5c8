/*
 * Shapes the level of one frequency band by input-to-output curves. Each piece of audio is split
 * at two crossover edges; the middle band is driven, its level followed and its gain read from
 * tables that blend two banks of control points, then the outer bands are added back before
 * make-up gain and limiting. Curves are turned into tables ahead of processing and published as
 * whole pairs, which the audio side reads under a scope. Parameter moves only raise flags, which a
 * timer turns into crossover corrections and change messages. Preparation must precede processing,
 * as it sizes the buffers and designs the filters.
 */
#include "effects/VellicorAP.h"

#include "base/SharedFolders.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>
#include <limits>

namespace
{
// The floor in both directions: levels of 0 read as -100 dB, and -100 dB or less becomes a gain of
// exactly 0.
constexpr float silenceDb = -100.0f;
constexpr float crossoverQ = 0.70710677f;
constexpr int crossoverOrder = 4;
// Measured on the normalised 0..1 scale of the crossover parameters, not in Hz.
constexpr float crossoverGap = 0.01f;
constexpr int pollMs = 30;

// These strings are the keys of saved sessions: with a changed spelling, an older session's value
// would count as missing and its default would be used.
const juce::Identifier midCompByID ("midCompBy");
const juce::Identifier sideCompByID ("sideCompBy");
const juce::Identifier useMidSideModeID ("useMidSideMode");
const juce::Identifier bandOnlyID ("bandOnly");
// State values of the panel's bank buttons and Morph switch, kept in the "state" tree and saved
// with the extra state under the same names, so that a loaded session holds them as state values.
const juce::Identifier bankBID ("bankB");
const juce::Identifier morphEnabledID ("morphEnabled");
const juce::Identifier activeID ("active");
const juce::Identifier curveXID ("curve_x");
const juce::Identifier curveYID ("curve_y");
const juce::Identifier curveTypeID ("curveType");
const char* const bankSuffixes[2] = { "", "B" };

float dbToGain (float db) noexcept
{
    // -20 dB gives 0.1 and 20 dB gives 10. A value that is not finite gives 0, so it silences
    // instead of spreading through the signal.
    return db > silenceDb && std::isfinite (db) ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

float levelToDb (float v) noexcept
{
    // The test also catches negative values and NaN, which fail the comparison and read as
    // silence.
    return v > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (v)) : silenceDb;
}

// A time constant's one-pole coefficient; 0 ms follows at once.
double onePole (double ms, double rate) noexcept
{
    // 10 ms at 48 kHz is 480 samples, so the result is exp(-1/480), about 0.998: the share of the
    // remaining distance that is kept from one sample to the next.
    return ms > 0.0 && rate > 0.0 ? std::exp (-1000.0 / (ms * rate)) : 0.0;
}

float readFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const double v = tree.getProperty (key, fallback);
    return std::isfinite (v) ? (float) v : fallback;
}

void push (LockFreeQueue& queue, float value) noexcept
{
    queue.push (&value, 1);
}

const bool isRegistered = InternalEffectFactory::registerBuilder (
    vellicorEffectType, [] { return std::unique_ptr<InternalPlugin> (new VellicorAP()); });
} // namespace

// ---- Control points -----------------------------------------------------------------------------

VellicorAP::ControlPoint::ControlPoint()
    : inDb (new MidiParam ("in_dB", juce::NormalisableRange<float> (minDb, 0.0f)))
    , outDb (new MidiParam ("out_dB", juce::NormalisableRange<float> (minDb, 0.0f)))
{
    for (auto* p : { inDb.get(), outDb.get() })
    {
        p->setUnits ("dB");
        EffectParameters::setExactValue (*p, 0.0f);
    }
}

void VellicorAP::ControlPoint::loadState (juce::ValueTree child)
{
    inDb->loadValueState (child);
    outDb->loadValueState (child);
    // The current value serves as the default, so a property absent from the tree leaves the field
    // as it was; the same holds for the fields below.
    active = (bool) child.getProperty (activeID, active);
    curveX = readFloat (child, curveXID, curveX);
    curveY = readFloat (child, curveYID, curveY);
    // The full integer range is allowed, so a type that evaluateCurve does not draw is still kept
    // and saved again unchanged.
    curveType = EffectParameters::readClampedInt (child, curveTypeID, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max(), curveType);
}

void VellicorAP::ControlPoint::saveState (juce::ValueTree child) const
{
    inDb->saveValueState (child);
    outDb->saveValueState (child);
    child.setProperty (activeID, active, nullptr);
    child.setProperty (curveXID, curveX, nullptr);
    child.setProperty (curveYID, curveY, nullptr);
    child.setProperty (curveTypeID, curveType, nullptr);
}

// ---- Construction -------------------------------------------------------------------------------

VellicorAP::VellicorAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = vellicorEffectType;
    analyser.presetsEnabled = false;

    using S = EffectParameters::Spec;
    constexpr float unset = EffectParameters::unset;
    // The order in which parameters are added from here on fixes the indices by which getParam
    // finds them, so a new one in between would shift those after it.
    addParam (new MidiParam ("intPlugEnabled", *enabledParam));
    auto* mix = addParam (new MidiParam ("Mix", *mixParam));
    mix->setDefaultValue (1.0f, true);
    mix->setNormalisedValue (1.0f, false, 0.0);

    EffectParameters::add (*this, S{ "PreGain", nullptr, -60.0f, 12.0f, 0.0f, "dB", unset, 0.5f, true, 0.0f });
    for (const auto& [name, hz] : { std::pair{ "Lo Crossover", 20.0f }, std::pair{ "Hi Crossover", 20000.0f } })
    {
        auto* p = addParam (new MidiParam (name, melSpectrumRange()));
        p->setUnits ("Hz");
        // The default is expected on the 0..1 scale, hence the conversion through the parameter's
        // own range. With 20 Hz and 20000 Hz the middle band starts out covering nearly the whole
        // audible range.
        p->setDefaultValue (p->getValueObject()->convertTo0to1 (hz), true);
        EffectParameters::setExactValue (*p, hz);
    }
    EffectParameters::add (*this, S{ "Morph", nullptr, 0.0f, 100.0f, 0.0f, "%", unset, unset, false, 0.0f });
    EffectParameters::add (*this, S{ "Drive", nullptr, -48.0f, 48.0f, 0.0f, "dB", unset, 0.5f, true, 0.0f });
    auto* attack =
        EffectParameters::add (*this, S{ "Attack", nullptr, 0.0f, 400.0f, 0.0f, "ms", unset, unset, false, 1.0f });
    attack->setSkew (0.1f);
    // Set after the skew, because the skew changes which normalised position stands for 1 ms.
    EffectParameters::setExactValue (*attack, 1.0f);
    EffectParameters::add (*this, S{ "Release", nullptr, 0.0f, 5000.0f, 0.0f, "ms", 50.0f, 50.0f, false, 10.0f });
    EffectParameters::add (*this, S{ "Smooth", nullptr, 0.0f, 10.0f, 0.0f, "ms", 1.0f, unset, false, 1.0f });
    EffectParameters::add (*this, S{ "PostGain", "Post", -80.0f, 24.0f, 0.0f, "dB", 0.0f, 0.0f, false, 0.0f });
    EffectParameters::add (*this, S{ "AutoMakeup", "Auto", 0.0f, 1.0f, 1.0f, "", unset, 0.0f, true, 0.0f });
    EffectParameters::add (*this, S{ "AutoRelease", "Auto", 0.0f, 1.0f, 1.0f, "", unset, 0.0f, true, 0.0f });
    EffectParameters::add (*this, S{ "Use Peak", "Peak", 0.0f, 1.0f, 1.0f, "", unset, 1.0f, true, 0.0f });
    const juce::Colour purple (0xff800080);
    getParam (autoMakeupIndex)->setColour (purple);
    getParam (autoReleaseIndex)->setColour (purple);
    getParam (usePeakIndex)->setColour (juce::Colour (0xfff5f5f5));

    // Both banks start with the same three points: an input of -40 dB comes out at -20 dB, a gain
    // of 20 dB, while 0 dB comes out at -3 dB.
    for (auto& bank : banks)
        for (const auto& [in, out] :
             { std::pair{ -60.0f, -60.0f }, std::pair{ -40.0f, -20.0f }, std::pair{ 0.0f, -3.0f } })
        {
            auto* point = bank.add (new ControlPoint());
            EffectParameters::setExactValue (*point->inDb, in);
            EffectParameters::setExactValue (*point->outDb, out);
        }
    // Built now: a Vellicor that processes before its first state load or panel layout would
    // otherwise treat every level as far below its curve and raise quiet material by up to 60 dB.
    rebuildTables();

    registerParametersAndUser();
    // Started last, since the callback uses the parameters and tables made above.
    poller.startTimer (pollMs);
}

VellicorAP::~VellicorAP()
{
    // The timer goes first, so that no callback reaches the tables or parameters during
    // destruction; then the load and save thread is stopped, as it works on the same members.
    poller.stopTimer();
    stopLoadSaveThread();
}

// ---- Curves -------------------------------------------------------------------------------------

float VellicorAP::evaluateCurve (float x, int bankIndex) const
{
    // Input and result are both normalised levels, 0 for the lowest and 1 for 0 dB. The lock keeps
    // a load from clearing the points while they are read here.
    const auto& bank = banks[(size_t) juce::jlimit (0, 1, bankIndex)];
    const juce::ScopedLock sl (bank.getLock());
    const int n = bank.size();
    // Without points the output equals the input, which becomes a gain of 0 dB.
    if (n == 0)
        return x;

    const auto position = [&bank] (int i) { return bank[i]->inDb->getNormalisedValue(); };
    const auto level = [&bank] (int i) { return bank[i]->outDb->getNormalisedValue(); };
    // Outside the outermost points the curve is flat: it holds the output level of the nearest
    // end.
    if (position (0) >= x)
        return level (0);
    if (x >= position (n - 1))
        return level (n - 1);

    // The search stops at the first point above x and takes the one before it as the left end. The
    // two tests above guarantee that x lies strictly between the first and last points, so both
    // ends exist.
    int lo = 0, hi = n - 1;
    for (int i = 0; i < n; ++i)
    {
        if (position (i) > x)
        {
            hi = i;
            break;
        }
        lo = i;
    }

    const float x0 = position (lo), x1 = position (hi), y0 = level (lo), y1 = level (hi);
    // Points stored out of order can meet end to end; a segment without width is a step.
    if (!(x1 > x0))
        return y1;
    // From (0.2, 0.4) to (0.6, 0.8), x = 0.3 gives d = 0.25, and a straight segment then yields
    // 0.5.
    const float d = (x - x0) / (x1 - x0);
    // The left point of a segment decides its shape; the type of the last point is therefore not
    // used while the points are in order.
    switch (bank[lo]->curveType)
    {
        case 0:
            return y0 + (y1 - y0) * d;
        case 1:
        {
            // A quadratic Bezier from (0, 0) to (1, 1) with control height curveY, at h.
            const float h = juce::jlimit (0.0f, 1.0f, d);
            // A curveY of 0.5 reduces the formula to h, a straight line. A curveY of 1 lifts the
            // middle, h = 0.5, to 0.75 of the rise.
            return y0 + (y1 - y0) * (2.0f * bank[lo]->curveY * h * (1.0f - h) + h * h);
        }
        default:
            // Any other type reads as full level, which the table stores as 0 dB.
            return 1.0f;
    }
}

void VellicorAP::rebuildTables()
{
    // Lock order: tableWriteLock is taken first and a bank's lock inside it, by evaluateCurve.
    // Code that holds a bank's lock must not call this, or two threads could wait for each other.
    const juce::ScopedLock sl (tableWriteLock);
    auto next = std::make_unique<GainTables>();
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < tableSize; ++i)
        {
            // Dividing by tableSize - 1 puts the first entry at x = 0 and the last at exactly x =
            // 1.
            const float y = evaluateCurve ((float) i / (float) (tableSize - 1), b);
            // Stores how far the output lies below 0 dB, as a positive number: y = 1 gives 0, y =
            // 0.5 gives 30, y = 0 gives 60. A curve value that is not finite is stored as an
            // output of 0 dB.
            next->table[(size_t) b][(size_t) i] = std::isfinite (y) ? 60.0f - 60.0f * y : 0.0f;
        }
    // Both banks go out as one object, so a reader sees either the old pair or the new one and
    // never a mixture.
    tables.publish (std::move (next));
}

// Replaces one bank's table and carries the other over, because publication works on whole pairs.
// The values must have the form rebuildTables writes, dB below 0 as positive numbers, and they
// last until the next rebuild.
void VellicorAP::publishBankTable (int bank, const std::array<float, 1000>& table)
{
    const juce::ScopedLock sl (tableWriteLock);
    auto next = std::make_unique<GainTables>();
    {
        // Only writers publish, and they hold tableWriteLock: the current pair stays alive here.
        SnapshotPublisher<GainTables>::ReadScope scope (tables);
        if (scope.get() != nullptr)
            *next = *scope.get();
    }
    next->table[(size_t) juce::jlimit (0, 1, bank)] = table;
    tables.publish (std::move (next));
}

// Finds the curve's output level for a detector level and subtracts the input level, which leaves
// the gain in dB. For example, a level of 0.1 is -20 dB; if the table holds 15 there, the output
// is -15 dB and the gain 5 dB.
float VellicorAP::computeGainDb (const GainTables& t, float level, float morph) noexcept
{
    // Levels above 0 dB are looked up as 0 dB, and silence as minDb, so the index below stays
    // inside the table.
    const float e = juce::jlimit (minDb, 0.0f, levelToDb (level));
    const float f = (float) (tableSize - 1) * (1.0f - e / minDb);
    const int lo = juce::jlimit (0, tableSize - 1, (int) std::floor (f));
    const int hi = juce::jlimit (0, tableSize - 1, (int) std::ceil (f));
    // When f is a whole number, lo and hi are the same entry and the fraction is 0, so the entry
    // is used as it stands.
    const float fraction = f - std::floor (f);
    float out[2];
    for (int b = 0; b < 2; ++b)
    {
        const auto& table = t.table[(size_t) b];
        const float v = table[(size_t) lo] + (table[(size_t) hi] - table[(size_t) lo]) * fraction;
        out[b] = -v;
    }
    // The banks are blended in dB, not as linear gains: outputs of -10 and -20 dB at morph 0.5
    // give -15 dB.
    return (1.0f - morph) * out[0] + morph * out[1] - e;
}

float VellicorAP::computeGainDb (float level, float morph) const noexcept
{
    SnapshotPublisher<GainTables>::ReadScope scope (tables);
    // The scope keeps the pair alive during the lookup. Before anything is published the gain is 0
    // dB.
    return scope.get() != nullptr ? computeGainDb (*scope.get(), level, morph) : 0.0f;
}

void VellicorAP::setBankBSelected (bool isB)
{
    // The choice is held twice: the state value is what gets saved, and the atomic is what
    // getMorph reads while processing. They have to be changed together.
    setStateValue (bankBID.toString(), isB);
    bankBSelected.store (isB);
}

void VellicorAP::setMorphEnabled (bool on)
{
    setStateValue (morphEnabledID.toString(), on);
    // The parameter's enabled flag is what getMorph tests, so the switch takes effect through it
    // and not through the state value.
    getParam (morphIndex)->setEnabled (on);
}

bool VellicorAP::isMorphEnabled() const
{
    return (bool) getStateValue (morphEnabledID.toString(), false);
}

float VellicorAP::getMorph() const noexcept
{
    // With Morph enabled the result moves continuously between the banks; otherwise it is exactly
    // 0 for bank A or 1 for bank B.
    auto* morph = getParam (morphIndex);
    if (morph->isEnabled())
        return juce::jlimit (0.0f, 1.0f, morph->getNormalisedValue());
    return bankBSelected.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
}

// ---- Crossovers ---------------------------------------------------------------------------------

void VellicorAP::parameterMoved (int index, float)
{
    // Nothing is recorded until a sample rate is known. After that only atomics are written here,
    // and the poller does the work they ask for.
    if (sharedData->getSampleRate() <= 0.0)
        return;
    // A stored state comes back as it was saved; only edits and automation are kept apart.
    if ((index == loCrossoverIndex || index == hiCrossoverIndex) && !isLoading())
        crossoverMoved.store (index, std::memory_order_release);
    changeWanted.store (true, std::memory_order_release);
}

// The edge that was moved gives way, the other stays. With the upper edge at 0.50, a lower edge
// moved to 0.52 is put back to 0.49. If both moved since the last tick only the later one is
// remembered, which is enough, since either test compares the pair.
void VellicorAP::keepCrossoversApart()
{
    const int moved = crossoverMoved.exchange (-1, std::memory_order_acq_rel);
    auto* lo = getParam (loCrossoverIndex);
    auto* hi = getParam (hiCrossoverIndex);
    const float l = lo->getNormalisedValue(), h = hi->getNormalisedValue();
    if (moved == loCrossoverIndex && l >= h - crossoverGap)
        lo->setValueNotifyingHost (h - crossoverGap);
    else if (moved == hiCrossoverIndex && h <= l + crossoverGap)
        hi->setValueNotifyingHost (l + crossoverGap);
}

void VellicorAP::Poller::timerCallback()
{
    owner.keepCrossoversApart();
    {
        // Tables the audio thread no longer reads go here, on the writers' side.
        const juce::ScopedLock sl (owner.tableWriteLock);
        owner.tables.reclaim();
    }
    // Taking the flag and clearing it in one step merges all moves since the last tick into one
    // message and loses none that arrives afterwards.
    if (owner.changeWanted.exchange (false, std::memory_order_acq_rel))
        owner.sendChangeMessage();
}

void VellicorAP::updateCrossovers (float loHz, float hiHz) noexcept
{
    // Leaving before the cache is written keeps the old designs and makes processInternal try
    // again at its next block.
    if (!std::isfinite (loHz) || !std::isfinite (hiHz) || preparedRate <= 0.0)
        return;
    cachedLo = loHz;
    cachedHi = hiHz;
    // A block that still sees the edges crossed takes the band as empty at the upper edge.
    const float lower = juce::jmin (loHz, hiHz);
    const auto rate = (float) preparedRate;
    lowPassLo.design (rate, lower, crossoverQ, 1.0f);
    lowPassHi.design (rate, hiHz, crossoverQ, 1.0f);
    highPassLo.design (rate, lower, crossoverQ, 1.0f);
    highPassHi.design (rate, hiHz, crossoverQ, 1.0f);
}

// ---- Preparation and processing -----------------------------------------------------------------

void VellicorAP::prepareInternal (double rate, int blockSize)
{
    // Written as a negated comparison so that NaN is rejected too; an earlier preparation then
    // stays in force.
    if (!(rate > 0.0) || !std::isfinite (rate))
        return;

    analyser.prepareToPlay (rate, blockSize);
    preparedRate = rate;
    // At least 1, because processInternal advances by this amount and a step of 0 would never end
    // its loop.
    preparedBlock = juce::jmax (1, blockSize);
    for (auto* b : { &bandBuffer, &dryCopy, &restBuffer })
        b->setSize (2, preparedBlock);
    for (auto& g : gainBuffers)
        g.assign ((size_t) preparedBlock, 0.0f);

    // A tenth of a millisecond, rounded down: 4 samples at 48 kHz. computeGains works out the same
    // window from its own rate and corrects the detectors if it differs.
    const int window = juce::jmax (1, (int) (rate / 10000.0));
    for (auto& d : detectors)
    {
        d.reserve (window);
        d.setWindowSize (window);
    }
    // The history window follows the display rate the panel sets (20..2000 per second).
    const int longestHistory = 2 * juce::jmax (1, (int) (2.0 * rate / 20.0));
    // Reserved for the slowest display, 20 values per second: 9600 samples at 48 kHz. processPiece
    // changes the window while audio runs and should find the room already there.
    inMeter.reserve (longestHistory);
    outMeter.reserve (longestHistory);

    // Pre-gain, drive and post-gain changes glide over 0.2 seconds, 9600 samples at 48 kHz.
    for (auto* ramp : { &preGainRamp, &driveRamp, &postGainRamp })
        ramp->setLengthAndJump ((int) std::floor (0.2 * rate));

    for (auto* f : { &lowPassLo, &lowPassHi })
        f->setFilterType (MultiModeFilter::lowPass);
    for (auto* f : { &highPassLo, &highPassHi })
        f->setFilterType (MultiModeFilter::highPass);
    for (auto* f : { &lowPassLo, &lowPassHi, &highPassLo, &highPassHi })
    {
        f->setOrder (crossoverOrder);
        f->setSampleRate ((float) rate);
    }
    // Has to follow the assignment of preparedRate, without which it returns at once, and the
    // type, order and rate set just above.
    updateCrossovers (getParam (loCrossoverIndex)->getCurrentValue(), getParam (hiCrossoverIndex)->getCurrentValue());
    for (auto* f : { &lowPassLo, &lowPassHi, &highPassLo, &highPassHi })
        f->settle();
}

void VellicorAP::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    analyser.setPlayHead (playHead);
}

void VellicorAP::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // When switched off, the block passes unchanged and neither the analyser nor the histories see
    // it.
    if (getParam (enabledIndex)->getNormalisedValue() == 0.0f || preparedBlock <= 0 || buffer.getNumSamples() <= 0 ||
        buffer.getNumChannels() <= 0)
        return;

    // Without a play head position the transport counts as stopped, which holds back the history
    // values but not the sound.
    bool isPlaying = false;
    if (auto position = sharedData->playHead.getPosition())
        isPlaying = position->getIsPlaying();

    // Runs before any gain or filter, so the analyser is given the block as it arrived.
    analyser.processInternal (buffer, midi);

    const float lo = getParam (loCrossoverIndex)->getCurrentValue();
    const float hi = getParam (hiCrossoverIndex)->getCurrentValue();
    // An exact comparison is enough here: the filters are redesigned only when an edge differs
    // from the one last designed for.
    if (lo != cachedLo || hi != cachedHi)
        updateCrossovers (lo, hi);

    // One scope spans all pieces, so the whole block uses the same curves and the poller cannot
    // reclaim them meanwhile.
    SnapshotPublisher<GainTables>::ReadScope scope (tables);
    if (scope.get() == nullptr)
        return;

    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += preparedBlock)
    {
        // The piece refers to the caller's memory, so results land in the block directly. A block
        // of 1200 samples prepared for 512 runs as 512, 512 and 176.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (preparedBlock, total - start));
        processPiece (piece, *scope.get(), isPlaying);
    }
}

void VellicorAP::processPiece (juce::AudioBuffer<float>& buffer, const GainTables& t, bool isPlaying) noexcept
{
    const int n = buffer.getNumSamples();
    const int c = juce::jmin (2, buffer.getNumChannels());

    preGainRamp.setTargetValue (dbToGain (getParam (preGainIndex)->getCurrentValue()));
    buffer.applyGain (preGainRamp.skip (n));
    // Measured after the pre-gain and before the split; automatic make-up compares the processed
    // level with this one.
    for (int k = 0; k < 2; ++k)
        inputRms[(size_t) k] = k < c ? buffer.getRMSLevel (k, 0, n) : 0.0f;

    // Views on the memory sized in preparation, without a copy. They rely on n not exceeding
    // preparedBlock, which the caller's division into pieces ensures.
    juce::AudioBuffer<float> dry (dryCopy.getArrayOfWritePointers(), c, n);
    juce::AudioBuffer<float> band (bandBuffer.getArrayOfWritePointers(), c, n);
    juce::AudioBuffer<float> rest (restBuffer.getArrayOfWritePointers(), c, n);
    for (int k = 0; k < c; ++k)
    {
        dry.copyFrom (k, 0, buffer, k, 0, n);
        band.copyFrom (k, 0, buffer, k, 0, n);
    }
    // The band buffer first serves as scratch for the outer bands: the part below the lower edge,
    // then the part above the upper one, both gathered in rest. Each filter has its own history
    // and must run exactly once per piece.
    lowPassLo.processBlock (band);
    for (int k = 0; k < c; ++k)
    {
        rest.copyFrom (k, 0, band, k, 0, n);
        band.copyFrom (k, 0, buffer, k, 0, n);
    }
    highPassHi.processBlock (band);
    for (int k = 0; k < c; ++k)
    {
        rest.addFrom (k, 0, band, k, 0, n);
        band.copyFrom (k, 0, buffer, k, 0, n);
    }
    // The buffer was just refilled with the full signal, so these two filters in a row leave what
    // lies between the edges.
    lowPassHi.processBlock (band);
    highPassLo.processBlock (band);

    driveRamp.setTargetValue (dbToGain (getParam (driveIndex)->getCurrentValue()));
    // Applied to the middle band alone and ahead of the detector, so drive also moves the level
    // along the curve.
    band.applyGain (driveRamp.skip (n));

    // Must run before the loop below, which reads the gains it leaves in gainBuffers.
    computeGains (band, t, isPlaying);

    // Every channel takes the processed band (channel k the gains of channel k mod 2); the outer
    // bands go back to channels 0 and 1.
    for (int k = 0; k < buffer.getNumChannels(); ++k)
    {
        const float* gains = gainBuffers[(size_t) (k % 2)].data();
        float* out = buffer.getWritePointer (k);
        const float* in = band.getReadPointer (k % c);
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * gains[i];
    }
    if (!bandOnly.load (std::memory_order_relaxed))
        for (int k = 0; k < c; ++k)
            buffer.addFrom (k, 0, rest, k, 0, n);

    // The level histories advance only while the transport plays. The input value is taken after
    // the pre-gain, the output value before post gain and limiter.
    const float sharedRate = (float) sharedData->getSampleRate();
    const float rate = displayRate.load (std::memory_order_relaxed);
    if (isPlaying && sharedRate > 0.0f && rate > 0.0f)
    {
        // At 48 kHz and 100 display values per second the period is 960 samples and the window
        // 1920, so successive windows overlap by half.
        const int period = juce::jmax (1, (int) (2.0f * sharedRate / rate));
        inMeter.setWindowSize (2 * period);
        outMeter.setWindowSize (2 * period);
        // For mono both halves of the average below read channel 0, which gives its full level.
        const int c1 = c - 1;
        for (int i = 0; i < n; ++i)
        {
            inMeter.pushSample (0.5f * std::abs (dry.getSample (0, i)) + 0.5f * std::abs (dry.getSample (c1, i)));
            outMeter.pushSample (0.5f * std::abs (buffer.getSample (0, i)) +
                                 0.5f * std::abs (buffer.getSample (c1, i)));
            if (historyCounter == 0)
            {
                push (*inLevelQueue, juce::jlimit (minDb, 20.0f, levelToDb (inMeter.getRms())));
                push (*outLevelQueue, juce::jlimit (minDb, 20.0f, levelToDb (outMeter.getRms())));
            }
            // The counter carries over from piece to piece, so the spacing of the values does not
            // depend on the block length.
            historyCounter = (historyCounter + 1) % period;
        }
    }

    if (getParam (autoMakeupIndex)->getNormalisedValue() == 1.0f)
    {
        for (int k = 0; k < c; ++k)
        {
            if (buffer.hasBeenCleared())
                break;
            double sum = 0.0;
            const float* x = buffer.getReadPointer (k);
            for (int i = 0; i < n; ++i)
                sum += (double) x[i] * x[i];
            const auto r = (float) std::sqrt (sum / n);
            // The root takes back half of the level change in dB: input 0.4 and output 0.1 give a
            // gain of 2, about 6 of the 12 dB lost. A silent output keeps the previous target and
            // avoids a division by zero.
            if (r > 0.0f)
                postGainRamp.setTargetValue (std::sqrt (inputRms[(size_t) k] / r));
        }
    }
    else
    {
        postGainRamp.setTargetValue (dbToGain (getParam (postGainIndex)->getCurrentValue()));
    }
    // Both modes set the target of the same ramp, so switching between them glides as well.
    buffer.applyGain (postGainRamp.skip (n));
    bandLimiter.process (buffer);
}

void VellicorAP::computeGains (const juce::AudioBuffer<float>& band, const GainTables& t, bool isPlaying) noexcept
{
    const float morph = getMorph();
    const int window = juce::jmax (1, (int) (getSampleRate() / 10000.0));
    const double sr = sharedData->getSampleRate();
    const double a = onePole (getParam (attackIndex)->getCurrentValue(), sr);
    const double s = onePole (getParam (smoothIndex)->getCurrentValue(), sr);
    double r = onePole (getParam (releaseIndex)->getCurrentValue(), sr);
    // Starts automatic release from the last coefficient found, so that silence at the start of a
    // piece does not fall back to the Release setting.
    if (getParam (autoReleaseIndex)->getCurrentValue() != 0.0f && releaseCoefficient > 0.0)
        r = releaseCoefficient;
    const bool usePeak = getParam (usePeakIndex)->getCurrentValue() != 0.0f;
    const bool autoRelease = getParam (autoReleaseIndex)->getCurrentValue() != 0.0f;
    const float rate = displayRate.load (std::memory_order_relaxed);
    // A shared rate below the display rate would make the period 0: one value per sample then.
    const int curvePeriod = juce::jmax (1, rate > 0.0f ? (int) ((float) sr / rate) : 1);
    const int n = band.getNumSamples();

    for (int k = 0; k < juce::jmin (2, band.getNumChannels()); ++k)
    {
        auto& detector = detectors[(size_t) k];
        if (detector.getWindowSize() != window)
            detector.setWindowSize (window);
        float* gains = gainBuffers[(size_t) k].data();
        const float* x = band.getReadPointer (k);
        for (int i = 0; i < n; ++i)
        {
            detector.pushSample (x[i]);
            const float rms = detector.getRms(), peak = detector.getPeak();
            const float level = usePeak ? peak : rms;
            if (autoRelease && rms > 0.0f)
            {
                // Equal peak and RMS give 20 ms, and a peak of four times the RMS gives 80 ms: the
                // spikier the signal in the window, the slower the release.
                const double releaseMs = juce::jlimit (0.005, 5000.0, 20.0 * (double) peak / (double) rms);
                r = releaseCoefficient = onePole (releaseMs, sr);
            }
            auto& env = envelope[(size_t) k];
            // A rising level uses the attack coefficient, a falling one the release. From 0
            // towards a level of 1 with a coefficient of 0.9, the first step reaches 0.1.
            env = (float) ((env - level) * (level > env ? a : r) + level);

            const float gainDb = computeGainDb (t, env, morph);
            const double linear = gainDb > silenceDb ? std::pow (10.0, gainDb / 20.0) : 0.0;
            auto& smoothed = smoothedGain[(size_t) k];
            // Smooths the linear gain, after the curve lookup; a Smooth time of 0 makes s zero and
            // passes the gain through at once.
            smoothed = (smoothed - linear) * s + linear;
            gains[i] = (float) smoothed;

            // Only the first channel feeds the panel's queues; the second would otherwise double
            // the number of values and mix two curves.
            if (k == 0)
            {
                curveCounter = (curveCounter + 1) % curvePeriod;
                if (curveCounter == 0 && isPlaying)
                    push (*gainDbQueue, juce::jlimit (minDb, -minDb, levelToDb ((float) smoothed)));
                // These two go out whether or not the transport plays: the level the detector
                // follows, and that level after the gain. The remainder is also 0 when the counter
                // wraps, so even a period below 20 yields values.
                if (curveCounter % 20 == 0)
                {
                    push (*detectorLevelQueue, env);
                    push (*bandLevelQueue, env * (float) smoothed);
                }
            }
        }
    }
}

// ---- State and panel ----------------------------------------------------------------------------

void VellicorAP::loadExtraState (juce::ValueTree tree)
{
    using EP = EffectParameters;
    midCompBy.store (EP::readClampedInt (tree, midCompByID, 0, 2, 0));
    sideCompBy.store (EP::readClampedInt (tree, sideCompByID, 0, 2, 0));
    useMidSideMode.store (EP::readClampedInt (tree, useMidSideModeID, 0, 1, 0) != 0);
    bandOnly.store (EP::readClampedInt (tree, bandOnlyID, 0, 1, 0) != 0);

    for (int b = 0; b < 2; ++b)
    {
        const juce::String suffix (bankSuffixes[b]);
        const juce::Identifier countKey ("numCntlPoints" + suffix);
        // A tree without this count leaves the bank's present points untouched.
        if (!tree.hasProperty (countKey))
            continue;
        const int count = EP::readClampedInt (tree, countKey, minPoints, maxPoints, minPoints);
        auto& bank = banks[(size_t) b];
        // Held while the bank is emptied and refilled, so evaluateCurve cannot meet it half
        // loaded. It is released at the end of each pass, before rebuildTables takes the locks in
        // its own order.
        const juce::ScopedLock sl (bank.getLock());
        bank.clear();
        for (int i = 0; i < count; ++i)
            bank.add (new ControlPoint())
                ->loadState (tree.getOrCreateChildWithName ("cntl" + suffix + juce::String (i), nullptr));
    }
    // The points alone do not reach the audio; they take effect when the tables are rebuilt, once
    // for both banks.
    rebuildTables();
    bandLimiter.loadState (tree);

    // A loaded session is the "state" tree already; a tree handed over otherwise (an owner's copy)
    // is made the state values here. A session saved before they were kept has neither: bank A,
    // Morph off, and the Morph control as such a load always left it.
    const bool isB = (bool) tree.getProperty (bankBID, false);
    // Written only when it differs, so a session that already holds the value causes no further
    // state change.
    if ((bool) getStateValue (bankBID.toString(), false) != isB)
        setStateValue (bankBID.toString(), isB);
    bankBSelected.store (isB);
    if (tree.hasProperty (morphEnabledID))
    {
        const bool on = (bool) tree.getProperty (morphEnabledID);
        if (isMorphEnabled() != on)
            setStateValue (morphEnabledID.toString(), on);
        // The parameters were loaded before this, each enabled by its load: the switch decides.
        getParam (morphIndex)->setEnabled (on);
    }
}

void VellicorAP::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty (midCompByID, midCompBy.load(), nullptr);
    tree.setProperty (sideCompByID, sideCompBy.load(), nullptr);
    tree.setProperty (useMidSideModeID, useMidSideMode.load(), nullptr);
    tree.setProperty (bandOnlyID, bandOnly.load(), nullptr);
    for (int b = 0; b < 2; ++b)
    {
        const juce::String suffix (bankSuffixes[b]);
        auto& bank = banks[(size_t) b];
        // Keeps the count and the points written under it consistent with each other.
        const juce::ScopedLock sl (bank.getLock());
        // A load reads only as many children as this count says, so children left in the tree from
        // a longer curve do no harm.
        tree.setProperty ("numCntlPoints" + suffix, bank.size(), nullptr);
        for (int j = 0; j < bank.size(); ++j)
            bank[j]->saveState (tree.getOrCreateChildWithName ("cntl" + suffix + juce::String (j), nullptr));
    }
    bandLimiter.saveState (tree);
    // Read from the state value, not the atomic, as the state tree is what a session restores.
    tree.setProperty (bankBID, (bool) getStateValue (bankBID.toString(), false), nullptr);
    tree.setProperty (morphEnabledID, isMorphEnabled(), nullptr);
}
