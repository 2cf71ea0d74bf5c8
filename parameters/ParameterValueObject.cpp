#include "parameters/ParameterValueObject.h"

#include "base/ThreadChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace
{
// The units text is replaced by the message thread and the preset loader while the message thread
// and the host copy it (labels, getLabel): a copy made while another thread replaced the text could
// read freed memory. Every access holds a lock from one small table shared by all value objects,
// chosen by the object's address, so that the objects keep the size and layout the audio thread's
// blocks rely on. Never taken by the audio thread, which does not read the units.
juce::SpinLock& unitsLockFor (const ParameterValueObject* vo) noexcept
{
    static std::array<juce::SpinLock, 64> locks;
    return locks[(reinterpret_cast<std::uintptr_t> (vo) / alignof (std::max_align_t)) % locks.size()];
}

// False when the units were that text already. The text the field held is released after the lock.
bool replaceUnits (const ParameterValueObject* vo, juce::String& field, const juce::String& newUnits)
{
    juce::String previous (newUnits);
    {
        const juce::SpinLock::ScopedLockType lock (unitsLockFor (vo));
        if (field == newUnits)
            return false;
        std::swap (field, previous);
    }
    return true;
}

constexpr float snapToZeroMagnitude = 1.0e-8f;
constexpr float beatQuantiseFloor = 1.0f / 256.0f;
constexpr double timedRampSeconds = 0.0005;
constexpr int defaultBlockValueCapacity = 2048;

bool isEmptyRange (const juce::NormalisableRange<float>& r) noexcept
{
    return !(r.end > r.start);
}

// Nearest power of two on a log scale; 0 for 0.
float nearestPowerOfTwo (float x)
{
    if (x <= 0.0f)
        return 0.0f;
    return std::exp2 (std::round (std::log2 (x)));
}

// Stable insertion sort: a handful of events, no allocation (std::stable_sort may allocate).
void sortByTime (ParameterValueObject::TimedValue* events, int count) noexcept
{
    for (int i = 1; i < count; ++i)
    {
        const auto event = events[i];
        int j = i;
        for (; j > 0 && events[j - 1].time > event.time; --j)
            events[j] = events[j - 1];
        events[j] = event;
    }
}

float fromProportion (const juce::NormalisableRange<float>& r, float proportion)
{
    if (!std::isfinite (proportion))
        proportion = 0.0f;
    return isEmptyRange (r) ? r.start : r.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, proportion));
}

float toProportion (const juce::NormalisableRange<float>& r, float plainValue)
{
    if (!std::isfinite (plainValue) || isEmptyRange (r))
        return 0.0f;
    const float p = r.convertTo0to1 (r.snapToLegalValue (plainValue));
    return std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
}

// Whole-number parameters truncate, but a whole number that went through a skewed normalised
// round trip comes back a few ulps short (16 as 15.99999); those must not drop a whole step.
float truncateToWholeNumber (float u)
{
    const float tolerance = std::max (1.0e-4f, std::abs (u) * 1.0e-5f);
    return std::trunc (u + std::copysign (tolerance, u));
}

// A range's own arithmetic, the same operations in the same order as juce::NormalisableRange's,
// for a range known to have no functions of its own, no step and no symmetric skew
// (ParameterRangeMode::settlesByArithmetic): its conversions without asking, on every call, for
// what it never has.
// convertFrom0to1 of a proportion within 0..1.
float plainOfProportion (const juce::NormalisableRange<float>& r, float proportion)
{
    if (r.skew != 1.0f && proportion > 0.0f)
        proportion = std::exp (std::log (proportion) / r.skew);
    return r.start + (r.end - r.start) * proportion;
}

// convertTo0to1.
float proportionOfPlain (const juce::NormalisableRange<float>& r, float plainValue)
{
    const float proportion = juce::jlimit (0.0f, 1.0f, (plainValue - r.start) / (r.end - r.start));
    return r.skew == 1.0f ? proportion : std::pow (proportion, r.skew);
}

// snapToLegalValue.
float clampInto (const juce::NormalisableRange<float>& r, float plainValue)
{
    return (plainValue <= r.start || r.end <= r.start) ? r.start : (plainValue >= r.end ? r.end : plainValue);
}

void workOutShapes (std::array<ParameterValueObject::ParameterRangeMode, 3>& modes)
{
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    for (auto& m : modes)
    {
        const auto& full = m.fullRange;
        m.settlesByArithmetic =
            m.builtFromBounds && !(full.interval > 0.0f) && !full.symmetricSkew && full.end > full.start;
        m.currentIsFull = sameBits (m.currentRange.start, full.start) && sameBits (m.currentRange.end, full.end);
    }
}

int lowestSetBitFrom (int mask, int fromBit)
{
    for (int bit = fromBit; bit < 12; ++bit)
        if ((mask & (1 << bit)) != 0)
            return bit;
    return -1;
}
} // namespace

ParameterValueObject::ParameterValueObject()
{
    auto& pitch = modes[pitchModeIndex];
    pitch.fullRange = pitch.currentRange = juce::NormalisableRange<float> (-24.0f, 24.0f);
    pitch.units = "semis";

    auto& unquantised = modes[unquantisedModeIndex];
    unquantised.fullRange = unquantised.currentRange = juce::NormalisableRange<float> (0.0f, 1.0f);

    auto& beat = modes[beatModeIndex];
    beat.fullRange = beat.currentRange = juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f);
    beat.units = "meas";
    for (auto& m : modes)
        m.builtFromBounds = true;
    workOutShapes (modes);
    publishedModes.publish (std::make_unique<RangeModes> (modes));

    blockValues.resize (defaultBlockValueCapacity, 0.0f);
    for (auto& depth : modScalars)
        depth.store (0.0f, std::memory_order_relaxed);
}

ParameterValueObject::~ParameterValueObject()
{
    changesForListeners.cancel();
    masterReference.clear();
}

// ---- Value -----------------------------------------------------------------------------------

inline void ParameterValueObject::storeFiniteValue (float newValue, bool notify, std::uint32_t changeTimeMs)
{
    if (std::abs (newValue) <= snapToZeroMagnitude)
        newValue = 0.0f;

    value.store (newValue, std::memory_order_relaxed);
    noteDerivationChange();
    lastChangeTime.store (changeTimeMs, std::memory_order_relaxed);

    if (!notify)
        return;

    if (ThreadChecks::mayDoMessageThreadWork())
        notifyListeners();
    else
        changesForListeners.request();
}

void ParameterValueObject::storeValue (float newValue, bool notify, std::uint32_t changeTimeMs)
{
    // A NaN or infinite value would reach the audio; keep the last good one.
    if (std::isfinite (newValue))
        storeFiniteValue (newValue, notify, changeTimeMs);
}

float ParameterValueObject::getProportion() const
{
    return readModes (
        [this] (const RangeModes& m)
        {
            const auto& r = m[(size_t) getActiveMode()].currentRange;
            return isEmptyRange (r) ? 0.0f : (getValue() - r.start) / (r.end - r.start);
        });
}

void ParameterValueObject::notifyListeners()
{
    listeners.call ([this] (Listener& l) { l.valueObjectChanged (this); });
}

void ParameterValueObject::addListener (Listener* l)
{
    listeners.add (l);
}

void ParameterValueObject::removeListener (Listener* l)
{
    listeners.remove (l);
}

void ParameterValueObject::deliverChanges()
{
    // Changes made off the message thread: bring the flag values up to date, then tell listeners.
    const bool isActive = gestureActiveFlag.load();
    if ((bool) gestureActive.getValue() != isActive)
        gestureActive.setValue (isActive);

    const bool isOn = enabledFlag.load();
    if ((bool) enabled.getValue() != isOn)
        enabled.setValue (isOn);

    notifyListeners();
}

void ParameterValueObject::setGestureActive (bool isActive)
{
    gestureActiveFlag.store (isActive);
    if (ThreadChecks::mayDoMessageThreadWork())
        gestureActive.setValue (isActive);
    else
        changesForListeners.request();
}

void ParameterValueObject::setEnabled (bool isOn)
{
    enabledFlag.store (isOn);
    if (ThreadChecks::mayDoMessageThreadWork())
        enabled.setValue (isOn);
    else
        changesForListeners.request();
}

// ---- Ranges and modes ------------------------------------------------------------------------

template <typename Change>
void ParameterValueObject::changeModes (Change&& change)
{
    const juce::ScopedLock lock (rangeWriteLock);
    change (modes);
    workOutShapes (modes);
    // Readers keep the copy they started with; the one replaced is freed once none reads it.
    publishedModes.publish (std::make_unique<RangeModes> (modes));
    modesGeneration.fetch_add (1, std::memory_order_release);
    noteDerivationChange();
}

juce::NormalisableRange<float> ParameterValueObject::getFullRange() const
{
    return readModes ([this] (const RangeModes& m) { return m[(size_t) getActiveMode()].fullRange; });
}

juce::NormalisableRange<float> ParameterValueObject::getCurrentRange() const
{
    return readModes ([this] (const RangeModes& m) { return m[(size_t) getActiveMode()].currentRange; });
}

const juce::NormalisableRange<float>& ParameterValueObject::getFullRangeReference() const noexcept
{
    return activeModeRecord().fullRange;
}

ParameterValueObject::ParameterRangeMode ParameterValueObject::getMode (int modeIndex) const
{
    return readModes ([modeIndex] (const RangeModes& m) { return m[(size_t) juce::jlimit (0, 2, modeIndex)]; });
}

void ParameterValueObject::setRange (float start, float end)
{
    if (!std::isfinite (start) || !std::isfinite (end))
        return;
    changeModes (
        [this, start, end] (RangeModes& m)
        {
            auto& mode = m[(size_t) getActiveMode()];
            mode.fullRange.start = mode.currentRange.start = start;
            mode.fullRange.end = mode.currentRange.end = end;
        });
}

void ParameterValueObject::setCurrentRange (float start, float end)
{
    setModeCurrentRange (getActiveMode(), start, end);
}

void ParameterValueObject::setModeCurrentRange (int mode, float start, float end)
{
    if (mode < 0 || mode > 2 || !std::isfinite (start) || !std::isfinite (end))
        return;
    changeModes (
        [mode, start, end] (RangeModes& m)
        {
            m[(size_t) mode].currentRange.start = start;
            m[(size_t) mode].currentRange.end = end;
        });
}

void ParameterValueObject::resetCurrentRange()
{
    resetModeCurrentRange (getActiveMode());
}

void ParameterValueObject::resetModeCurrentRange (int mode)
{
    if (mode < 0 || mode > 2)
        return;
    changeModes ([mode] (RangeModes& m) { m[(size_t) mode].currentRange = m[(size_t) mode].fullRange; });
}

void ParameterValueObject::setSkew (float skew)
{
    // A skew of 0, below 0 or not finite turns every mapping into NaN or a constant.
    if (!(skew > 0.0f) || !std::isfinite (skew))
        return;
    changeModes ([this, skew] (RangeModes& m) { m[(size_t) getActiveMode()].fullRange.skew = skew; });
}

bool ParameterValueObject::setSkewForCentre (float centre)
{
    bool isSet = false;
    changeModes (
        [this, centre, &isSet] (RangeModes& m)
        {
            auto& r = m[(size_t) getActiveMode()].fullRange;
            if (isEmptyRange (r) || !(centre > r.start && centre < r.end))
                return;

            const double proportion = ((double) centre - r.start) / ((double) r.end - r.start);
            const double skew = std::log (0.5) / std::log (proportion);
            if (!(skew > 0.0) || !std::isfinite (skew))
                return;

            r.symmetricSkew = false;
            r.skew = (float) skew;
            isSet = true;
        });
    return isSet;
}

void ParameterValueObject::setModeRange (int mode, juce::NormalisableRange<float> range, int baseKey,
                                         bool baseKeySelectable)
{
    replaceModeRange (mode, std::move (range), baseKey, baseKeySelectable, false);
}

void ParameterValueObject::setModeRange (int mode, PlainRange range, int baseKey, bool baseKeySelectable)
{
    replaceModeRange (mode, juce::NormalisableRange<float> (range.start, range.end, range.interval), baseKey,
                      baseKeySelectable, true);
}

void ParameterValueObject::replaceModeRange (int mode, juce::NormalisableRange<float> range, int baseKey,
                                             bool baseKeySelectable, bool builtFromBounds)
{
    if (mode < 0 || mode > 2)
        return;

    changeModes (
        [&] (RangeModes& all)
        {
            auto& m = all[(size_t) mode];
            m.fullRange = range;
            m.currentRange = range;
            m.builtFromBounds = builtFromBounds;
            if (mode == beatModeIndex)
            {
                m.available = true;
                m.units = "meas";
            }
            if (mode == pitchModeIndex)
            {
                m.available = true;
                m.baseKey = baseKey;
                m.baseKeySelectable = baseKeySelectable;
                m.units = "semis";
            }
        });
}

float ParameterValueObject::convertFrom0to1 (float proportion) const
{
    return readModes ([this, proportion] (const RangeModes& m)
                      { return fromProportion (m[(size_t) getActiveMode()].fullRange, proportion); });
}

float ParameterValueObject::convertTo0to1 (float plainValue) const
{
    return readModes ([this, plainValue] (const RangeModes& m)
                      { return toProportion (m[(size_t) getActiveMode()].fullRange, plainValue); });
}

float ParameterValueObject::convertFrom0to1AndRemember (std::uint32_t generation, int mode, float proportion) noexcept
{
    // The caller read the generation before these ranges: a publish that lands in between leaves
    // the memo with the older number, so the next call converts again.
    float out = 0.0f;
    if (!takeSettledConversion (generation, mode, proportion, out))
        out = readModes ([&] (const RangeModes& m) { return fromProportion (m[(size_t) mode].fullRange, proportion); });
    fromProportionMemo = { generation, mode, proportion, out };
    return out;
}

void ParameterValueObject::offerSettledConversion (std::uint32_t generation, int mode, float proportion,
                                                   float out) const noexcept
{
    auto& memo = settledConversion;
    auto sequence = memo.sequence.load (std::memory_order_relaxed);
    // Another writer is filling it: leave it to that one rather than wait.
    if ((sequence & 1u) != 0u ||
        !memo.sequence.compare_exchange_strong (sequence, sequence + 1u, std::memory_order_relaxed))
        return;
    // No field may be seen stored before the sequence turned odd.
    std::atomic_thread_fence (std::memory_order_release);
    memo.generation.store (generation, std::memory_order_relaxed);
    memo.mode.store (mode, std::memory_order_relaxed);
    memo.in.store (proportion, std::memory_order_relaxed);
    memo.out.store (out, std::memory_order_relaxed);
    memo.sequence.store (sequence + 2u, std::memory_order_release);
}

bool ParameterValueObject::takeSettledConversion (std::uint32_t generation, int mode, float proportion,
                                                  float& out) const noexcept
{
    const auto& memo = settledConversion;
    const auto sequence = memo.sequence.load (std::memory_order_acquire);
    if ((sequence & 1u) != 0u)
        return false;
    const auto offeredGeneration = memo.generation.load (std::memory_order_relaxed);
    const int offeredMode = memo.mode.load (std::memory_order_relaxed);
    const float offeredIn = memo.in.load (std::memory_order_relaxed);
    const float offeredOut = memo.out.load (std::memory_order_relaxed);
    // The copy is whole only if no writer began between the two reads of the sequence.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (memo.sequence.load (std::memory_order_relaxed) != sequence || offeredGeneration != generation ||
        offeredMode != mode || std::memcmp (&offeredIn, &proportion, sizeof (float)) != 0)
        return false;
    out = offeredOut;
    return true;
}

float ParameterValueObject::convertTo0to1AndRemember (std::uint32_t generation, int mode, float plainValue) noexcept
{
    // As convertFrom0to1AndRemember.
    const float out =
        readModes ([&] (const RangeModes& m) { return toProportion (m[(size_t) mode].fullRange, plainValue); });
    toProportionMemo = { generation, mode, plainValue, out };
    return out;
}

// Inline: settle and a parameter's write both take it whole, with the ranges they hold.
forcedinline ParameterValueObject::Settled
ParameterValueObject::settleIn (const RangeModes& m, std::uint32_t generation, int modeIndex, float proportion) const
{
    const auto& mode = m[(size_t) modeIndex];
    const auto& full = mode.fullRange;
    const float offset = getBlockModulationOffset();

    // A host's write is nearly always a proportion inside 0..1 on a non-empty range with neither
    // quantiser: then the guards of fromProportion and toProportion and both quantisations change
    // nothing, and only the range's own conversions and snaps are left.
    const bool plainWrite = getQuantiseType() == 0 && getUnitsMode() < 2 && proportion >= 0.0f && proportion <= 1.0f;
    // And most ranges are known to be bounds alone: their arithmetic, with nothing asked of them.
    if (plainWrite && mode.settlesByArithmetic)
    {
        const float plain = plainOfProportion (full, proportion);
        float normalised = 0.0f;
        if (std::isfinite (plain))
        {
            const float t = proportionOfPlain (full, clampInto (full, plain));
            normalised = std::isfinite (t) ? juce::jlimit (0.0f, 1.0f, t) : 0.0f;
        }
        const float moved = normalised + offset;
        float u = plain;
        if (std::memcmp (&moved, &proportion, sizeof (float)) != 0)
            u = moved >= 0.0f && moved <= 1.0f ? plainOfProportion (full, moved) : fromProportion (full, moved);
        offerSettledConversion (generation, modeIndex, moved, u);
        // Clamping into the same bounds twice changes nothing.
        if (!mode.currentIsFull)
            u = clampInto (mode.currentRange, u);
        return Settled{ normalised, clampInto (full, u) };
    }
    if (plainWrite && full.end > full.start)
    {
        const float plain = full.convertFrom0to1 (proportion);
        float normalised = 0.0f;
        if (std::isfinite (plain))
        {
            const float t = full.convertTo0to1 (full.snapToLegalValue (plain));
            normalised = std::isfinite (t) ? juce::jlimit (0.0f, 1.0f, t) : 0.0f;
        }
        const float moved = normalised + offset;
        float u = plain;
        if (std::memcmp (&moved, &proportion, sizeof (float)) != 0)
            u = moved >= 0.0f && moved <= 1.0f ? full.convertFrom0to1 (moved) : fromProportion (full, moved);
        // The block's modulation pass converts the same sum again unless it finds this one.
        offerSettledConversion (generation, modeIndex, moved, u);
        return Settled{ normalised, full.snapToLegalValue (mode.currentRange.snapToLegalValue (u)) };
    }

    const float plain = fromProportion (full, proportion);
    const float normalised = toProportion (full, quantiseIn (m, plain));
    const float moved = normalised + offset;
    // The same bits convert to the same plain value: a host's value usually comes back from the
    // round trip unchanged, and most parameters have no offset, so the conversion that costs a power
    // is made once.
    float u = std::memcmp (&moved, &proportion, sizeof (float)) == 0 ? plain : fromProportion (full, moved);
    offerSettledConversion (generation, modeIndex, moved, u);
    u = mode.currentRange.snapToLegalValue (u);
    u = quantiseIn (m, u);
    return Settled{ normalised, full.snapToLegalValue (u) };
}

ParameterValueObject::Settled ParameterValueObject::settle (float proportion) const
{
    // Read before the ranges, as the remembered conversions do.
    const auto generation = modesGeneration.load (std::memory_order_acquire);
    const int modeIndex = getActiveMode();
    const SnapshotPublisher<RangeModes>::ReadScope scope (publishedModes);
    return settleIn (*scope.get(), generation, modeIndex, proportion);
}

ParameterValueObject::Written ParameterValueObject::writeProportion (float proportion, bool notify,
                                                                     std::uint32_t changeTimeMs, double samplePosition)
{
    Settled settled;
    {
        const auto generation = modesGeneration.load (std::memory_order_acquire);
        const int modeIndex = getActiveMode();
        const SnapshotPublisher<RangeModes>::ReadScope scope (publishedModes);
        settled = settleIn (*scope.get(), generation, modeIndex, proportion);
    }

    const Written written{ getNormalisedValue(), settled.normalised, true };
    normalisedValue.store (settled.normalised, std::memory_order_relaxed);

    float u = settled.plain;
    if (isIntegerValued())
        u = truncateToWholeNumber (u);
    if (u == getValue() || !std::isfinite (u))
    {
        noteDerivationChange();
        return { written.normalisedBefore, written.normalised, false };
    }

    // storeFiniteValue raises the derivation count after the value, and so after the normalised
    // value too: one raise covers both.
    storeFiniteValue (u, notify, changeTimeMs);
    if (areTimedEventsEnabled())
        addTimedValue (u, samplePosition);
    return written;
}

bool ParameterValueObject::isFullRangeZeroToOne() const
{
    return readModes (
        [this] (const RangeModes& m)
        {
            const auto& r = m[(size_t) getActiveMode()].fullRange;
            return r.start == 0.0f && r.end == 1.0f;
        });
}

float ParameterValueObject::snapToFullRange (float plainValue) const
{
    return readModes ([this, plainValue] (const RangeModes& m)
                      { return m[(size_t) getActiveMode()].fullRange.snapToLegalValue (plainValue); });
}

float ParameterValueObject::snapToCurrentRange (float plainValue) const
{
    return readModes ([this, plainValue] (const RangeModes& m)
                      { return m[(size_t) getActiveMode()].currentRange.snapToLegalValue (plainValue); });
}

float ParameterValueObject::getFullRangeSkew() const
{
    return readModes ([this] (const RangeModes& m) { return m[(size_t) getActiveMode()].fullRange.skew; });
}

// ---- Quantisation ----------------------------------------------------------------------------

bool ParameterValueObject::isValidQuantiseType (int type) noexcept
{
    return type == 0 || (type >= 2 && type <= 11);
}

float ParameterValueObject::quantiseBeat (int type, float v)
{
    if (type == 0 || !std::isfinite (v))
        return v;

    const float sign = v < 0.0f ? -1.0f : 1.0f;
    float x = std::abs (v);
    if (x < beatQuantiseFloor)
        x = 0.0f;

    float result = x;
    switch (type)
    {
        case 2:
        case 4:
        {
            float d = nearestPowerOfTwo (x);
            if (x > 1.1f * d)
                d *= 2.0f;
            result = type == 2 ? 0.75f * d : 2.0f * d / 3.0f;
            break;
        }
        case 3:
            result = nearestPowerOfTwo (x);
            break;
        case 5:
        {
            float d = nearestPowerOfTwo (x);
            if (x >= 1.1f * d)
                d *= 2.0f;
            if (x <= 0.52f * d)
                result = x;
            else if (x <= 0.68f * d)
                result = 2.0f * d / 3.0f;
            else if (x <= 0.8f * d)
                result = 0.75f * d;
            else
                result = d;
            break;
        }
        case 7:
        {
            const int n = (int) std::min (x, 1.0e6f);
            result = (float) (n - (n % 2) + 2);
            break;
        }
        case 8:
        {
            const float clamped = std::min (x, 1.0e6f);
            const int n = (int) clamped;
            const int m = (int) (clamped - 1.0f);
            result = (float) (n - (m % 2) + 1);
            break;
        }
        case 10:
            // Above one measure: whole measures. At or below: the nearest straight note value, so the
            // type stays useful for short lengths (only stored presets can select it).
            result = x > 1.0f ? std::round (x) : nearestPowerOfTwo (x);
            break;
        case 11:
        {
            const int n = (int) std::min (x, 1.0e6f);
            result = (float) ((n / 5) * 5 + 1);
            break;
        }
        default:
            return v;
    }

    return sign * result;
}

float ParameterValueObject::quantisePitch (int mask, int baseKey, float x)
{
    if (mask < 2 || mask > 4095 || !std::isfinite (x) || std::abs (x) > 1.0e6f)
        return x;

    // Step the base key down by whole octaves until it lies at or below x.
    double b = (double) baseKey;
    if (x < b)
        b -= 12.0 * std::ceil ((b - (double) x) / 12.0);

    const int n = (int) x; // truncation toward zero
    const int e = ((int) ((double) n - b) % 12 + 12) % 12;
    int f = lowestSetBitFrom (mask, e);
    if (f < 0)
        f = lowestSetBitFrom (mask, 0) + 12;
    return (float) (n + (f - e));
}

float ParameterValueObject::quantise (float x) const
{
    const int type = getQuantiseType();
    if (type != 0)
        return quantiseBeat (type, x);

    const int mask = getUnitsMode();
    if (mask < 2)
        return x;
    return quantisePitch (mask, getBaseKey(), x);
}

float ParameterValueObject::quantiseIn (const RangeModes& ranges, float x) const
{
    const int type = getQuantiseType();
    if (type != 0)
        return quantiseBeat (type, x);

    const int mask = getUnitsMode();
    if (mask < 2)
        return x;
    return quantisePitch (mask, ranges[pitchModeIndex].baseKey, x);
}

void ParameterValueObject::clampValueIntoActiveRange()
{
    const auto r = getCurrentRange();
    const float clamped = juce::jlimit (r.start, std::max (r.start, r.end), getValue());
    if (clamped != getValue())
        storeValue (clamped, true, juce::Time::getMillisecondCounter());
}

void ParameterValueObject::setQuantiseType (int type)
{
    if (type == 6 || type == 9)
    {
        integerValued.store (true);
        return;
    }
    if (!isValidQuantiseType (type))
        return;

    quantiseType.store (type);

    if (type == 0)
    {
        activeMode.store (unquantisedModeIndex);
        noteDerivationChange();
        setUnits (getMode (unquantisedModeIndex).units);
    }
    else
    {
        changeModes (
            [] (RangeModes& m)
            {
                m[beatModeIndex].available = true;
                m[beatModeIndex].units = "meas";
            });
        activeMode.store (beatModeIndex);
        noteDerivationChange();
        unitsMode.store (1);
        replaceUnits (this, units, "meas");
    }

    clampValueIntoActiveRange();
}

void ParameterValueObject::setUnitsMode (int mode)
{
    // A mask outside 1..4095 (from a damaged preset) has no degree in the octave to snap to.
    if (!isValidUnitsMode (mode))
        return;

    unitsMode.store (mode);

    if (mode == 1)
    {
        activeMode.store (unquantisedModeIndex);
        noteDerivationChange();
        setUnits (getMode (unquantisedModeIndex).units);
    }
    else
    {
        changeModes (
            [] (RangeModes& m)
            {
                auto& pitch = m[pitchModeIndex];
                pitch.available = true;
                pitch.currentRange.start = pitch.fullRange.start;
                pitch.currentRange.end = pitch.fullRange.end;
                pitch.units = "semis";
            });
        replaceUnits (this, units, "semis");
        activeMode.store (pitchModeIndex);
        noteDerivationChange();
        quantiseType.store (0);
    }

    clampValueIntoActiveRange();
}

void ParameterValueObject::setBaseKey (int key)
{
    changeModes ([key] (RangeModes& m) { m[pitchModeIndex].baseKey = key; });
}

int ParameterValueObject::getBaseKey() const
{
    return readModes ([] (const RangeModes& m) { return m[pitchModeIndex].baseKey; });
}

// ---- Defaults, units, look -------------------------------------------------------------------

int ParameterValueObject::defaultModeIndex() const noexcept
{
    if (getQuantiseType() != 0)
        return beatModeIndex;
    if (getUnitsMode() == 1)
        return unquantisedModeIndex;
    return pitchModeIndex;
}

void ParameterValueObject::setDefaultValue (float v, bool isNormalised)
{
    changeModes (
        [this, v, isNormalised] (RangeModes& m)
        {
            auto& mode = m[(size_t) defaultModeIndex()];
            mode.defaultValue = std::isfinite (v) ? v : 0.0f;
            mode.defaultIsPlain = !isNormalised;
        });
}

float ParameterValueObject::getDefaultValue() const
{
    return readModes (
        [this] (const RangeModes& m)
        {
            const auto& mode = m[(size_t) defaultModeIndex()];
            if (!mode.defaultIsPlain)
                return mode.defaultValue;
            if (isEmptyRange (mode.fullRange))
                return 0.0f;
            const float d = mode.fullRange.convertTo0to1 (
                juce::jlimit (mode.fullRange.start, mode.fullRange.end, mode.defaultValue));
            return std::isfinite (d) ? juce::jlimit (0.0f, 1.0f, d) : 0.0f;
        });
}

void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    if (!replaceUnits (this, units, newUnits))
        return;
    changeModes ([&newUnits] (RangeModes& m) { m[unquantisedModeIndex].units = newUnits; });
}

juce::String ParameterValueObject::getUnits() const
{
    const juce::SpinLock::ScopedLockType lock (unitsLockFor (this));
    return units;
}

void ParameterValueObject::setColour (juce::Colour c, bool strokeAsIs)
{
    colour = c;
    iconOnStroke = juce::FillType (c);
    if (strokeAsIs)
        iconStroke = juce::FillType (c);
    else
        iconStroke =
            juce::FillType (c.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (c.getAlpha() * 0.33f))));
}

// ---- Modulation ------------------------------------------------------------------------------

float ParameterValueObject::getModScalar (int k)
{
    if (k < 0 || k >= maxModScalars)
        return 0.0f;

    growModScalarsTo (k + 1);
    return modScalars[(size_t) k].load (std::memory_order_relaxed);
}

void ParameterValueObject::growModScalarsTo (int count) noexcept
{
    int current = numModScalars.load();
    while (current < count && !numModScalars.compare_exchange_weak (current, count))
    {
    }
}

void ParameterValueObject::setModScalar (int k, float depth)
{
    if (k < 0 || k >= maxModScalars)
        return;
    // A depth that is not finite would turn the parameter, and then the audio, into NaN.
    if (!std::isfinite (depth))
        depth = 0.0f;
    // Sequentially consistent, as in clearModScalars: one order of the four writes for every
    // thread, so a depth stored last always has its bit.
    if (getModScalar (k) != depth)
        noteSessionEdit();
    modScalars[(size_t) k].store (depth);
    const auto bit = std::uint64_t (1) << k;
    if (depth != 0.0f && (modScalarMask.fetch_or (bit) & bit) == 0)
        noteRoutingChange();
}

void ParameterValueObject::clearModScalars() noexcept
{
    modScalarMask.store (0);
    for (auto& depth : modScalars)
        depth.store (0.0f);
    numModScalars.store (0);
}

float ParameterValueObject::getModScalarSum() const noexcept
{
    float sum = 0.0f;
    const int count = getNumModScalars();
    for (int k = 0; k < count; ++k)
        sum += modScalars[(size_t) k].load (std::memory_order_relaxed);
    return sum;
}

void ParameterValueObject::clearBlockModulation (int numSamples) noexcept
{
    const int n = juce::jlimit (0, maxModulationSamples, numSamples);
    // Values from the extent on are zero already.
    auto& current = modulation->current;
    std::fill (current.begin(), current.begin() + juce::jmin (n, blockModulationExtent), 0.0f);
    if (blockModulationExtent <= n)
        blockModulationExtent = 0;
}

void ParameterValueObject::keepBlockModulationArrays (int numSamples) noexcept
{
    const int n = juce::jlimit (0, maxModulationSamples, numSamples);
    // Beyond both extents both arrays hold zeros, so the copy can stop at the larger one.
    const int count = juce::jmin (n, juce::jmax (blockModulationExtent, lastBlockModulationExtent));
    std::copy (modulation->current.begin(), modulation->current.begin() + count, modulation->last.begin());
    lastBlockModulationExtent =
        lastBlockModulationExtent > n ? lastBlockModulationExtent : juce::jmin (n, blockModulationExtent);
}

void ParameterValueObject::addBlockModulationOffset (float x) noexcept
{
    if (x == 0.0f || !std::isfinite (x))
        return;
    blockModulationOffset.store (getBlockModulationOffset() + x, std::memory_order_relaxed);
    noteDerivationChange();
}

// ---- Timed values ----------------------------------------------------------------------------

void ParameterValueObject::addTimedValue (float newValue, double sampleTime)
{
    if (!std::isfinite (newValue) || !std::isfinite (sampleTime))
        return;

    auto& storage = *timedStorage;
    // Writers take turns; the one that finds another mid-append yields until it has published.
    for (std::uint32_t idle = 0;
         !storage.writerTurn.compare_exchange_weak (idle, 1u, std::memory_order_acquire, std::memory_order_relaxed);
         idle = 0)
        std::this_thread::yield();

    // Only writers store the count, and they take turns: this writer's own load is current.
    const auto written = storage.numWritten.load (std::memory_order_relaxed);
    auto& slot = storage.slots[(size_t) (written & (timedSlots - 1))];
    slot.time.store (sampleTime, std::memory_order_release);
    slot.value.store (newValue, std::memory_order_release);
    storage.numWritten.store (written + 1, std::memory_order_release);

    // The value follows the unread event latest in time (the newest of equal times), as the audio
    // thread will end on it. The slots read here are this writer's to write: none changes now.
    const auto numTaken = numTimedValuesTakenShared.load (std::memory_order_acquire);
    const auto end = written + 1;
    float latestValue = newValue;
    double latestTime = -std::numeric_limits<double>::infinity();
    for (auto k = std::max (numTaken, end - std::min<std::uint64_t> (end, timedRingSize)); k < end; ++k)
    {
        const auto& event = storage.slots[(size_t) (k & (timedSlots - 1))];
        const auto time = event.time.load (std::memory_order_relaxed);
        if (time >= latestTime)
        {
            latestTime = time;
            latestValue = event.value.load (std::memory_order_relaxed);
        }
    }
    storage.writerTurn.store (0u, std::memory_order_release);

    value.store (latestValue, std::memory_order_relaxed);
    noteDerivationChange();
    lastChangeTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

void ParameterValueObject::setMaximumBlockSize (int maximumBlockSize)
{
    if (maximumBlockSize > (int) blockValues.size())
        blockValues.resize ((size_t) maximumBlockSize, 0.0f);
}

const float* ParameterValueObject::getBlockValues (int numSamples, int sampleRate)
{
    numSamples = std::max (0, numSamples);
    if (numSamples > (int) blockValues.size())
    {
        // Owners size this in prepare; growing here allocates on the audio thread.
        jassertfalse;
        blockValues.resize ((size_t) numSamples, 0.0f);
    }

    // Adopt the events queued since the last block. Leftovers from the last block sit at the
    // front with their times moved into this block; a new event at the same time replaces them (the
    // last value for a time wins: during a fast drag every change of a block carries the same time,
    // and the block must end on the newest one). Most blocks bring none: the scratch array is set
    // up only when some arrived.
    if (hasTimedValues())
        adoptNewTimedValues();

    sortByTime (audioEvents.data(), numAudioEvents);

    int first = 0;
    while (first < numAudioEvents && audioEvents[(size_t) first].time < 0.0)
        ++first;

    if ((double) sampleRate != rampSampleRate)
    {
        rampSampleRate = (double) sampleRate;
        ramp.setLengthAndJump ((int) std::floor ((double) sampleRate * timedRampSeconds));
    }

    // An event at time t is taken at the first sample i >= t, at most one event per sample.
    auto dueSample = [this] (int index)
    { return (int) std::ceil (std::min (audioEvents[(size_t) index].time, 1.0e9)); };

    int next = first;
    int nextDue = next < numAudioEvents ? dueSample (next) : numSamples;
    float* out = blockValues.data();
    for (int i = 0; i < numSamples;)
    {
        if (i >= nextDue)
        {
            ramp.setTargetValue (audioEvents[(size_t) next++].value);
            out[i++] = ramp.getNextValue();
            nextDue = next < numAudioEvents ? std::max (i, dueSample (next)) : numSamples;
            continue;
        }

        // Ramp while it runs, then hold the target up to the next event.
        const int segmentEnd = std::min (numSamples, nextDue);
        const int rampEnd = std::min (segmentEnd, i + ramp.getRemainingSamples());
        for (; i < rampEnd; ++i)
            out[i] = ramp.getNextValue();
        std::fill (out + i, out + segmentEnd, ramp.getTargetValue());
        i = segmentEnd;
    }

    // Events not reached move into the next block at their remaining distance (due ones at 0).
    int kept = 0;
    for (int i = next; i < numAudioEvents; ++i)
    {
        auto event = audioEvents[(size_t) i];
        event.time = std::max (0.0, event.time - (double) numSamples);
        audioEvents[(size_t) kept++] = event;
    }
    numAudioEvents = kept;

    return blockValues.data();
}

void ParameterValueObject::adoptNewTimedValues() noexcept
{
    std::array<TimedValue, timedRingSize> fresh;
    const int numFresh = takeNewTimedValues (fresh.data());
    for (int p = 0; p < numFresh; ++p)
    {
        const auto& event = fresh[(size_t) p];
        int index = -1;
        for (int i = 0; i < numAudioEvents; ++i)
            if (audioEvents[(size_t) i].time == event.time)
                index = i;

        if (index >= 0)
            audioEvents[(size_t) index].value = event.value;
        else if (numAudioEvents < (int) audioEvents.size())
            audioEvents[(size_t) numAudioEvents++] = event;
        else
            audioEvents[(size_t) numAudioEvents - 1] = event;
    }
}

int ParameterValueObject::takeQueuedTimedValues (TimedValue* destination, int maxCount) noexcept
{
    std::array<TimedValue, timedRingSize> fresh;
    const int numFresh = takeNewTimedValues (fresh.data());

    // The last value for a time wins.
    int count = 0;
    for (int p = 0; p < numFresh; ++p)
    {
        int index = count;
        for (int i = 0; i < count; ++i)
            if (fresh[(size_t) i].time == fresh[(size_t) p].time)
                index = i;
        fresh[(size_t) index] = fresh[(size_t) p];
        count = std::max (count, index + 1);
    }
    sortByTime (fresh.data(), count);

    count = destination != nullptr ? std::min (std::max (0, maxCount), count) : 0;
    std::copy (fresh.begin(), fresh.begin() + count, destination);
    return count;
}

int ParameterValueObject::takeNewTimedValues (TimedValue* destination) noexcept
{
    const auto& storage = *timedStorage;
    const auto written = storage.numWritten.load (std::memory_order_acquire);
    if (written == numTimedValuesTaken)
        return 0;

    // The newest events kept for a reader, read from their slots; a value written meanwhile comes
    // with the next block.
    const auto first = std::max (numTimedValuesTaken, written - std::min<std::uint64_t> (written, timedRingSize));
    for (auto k = first; k < written; ++k)
    {
        const auto& slot = storage.slots[(size_t) (k & (timedSlots - 1))];
        auto& event = destination[k - first];
        event.time = slot.time.load (std::memory_order_acquire);
        event.value = slot.value.load (std::memory_order_acquire);
    }

    // Events a writer may have begun to overwrite meanwhile (see the ring's comment) are dropped:
    // they were the oldest, and the ring had overflowed past them.
    const auto writtenAfter = storage.numWritten.load (std::memory_order_acquire);
    const auto firstWhole = writtenAfter - std::min<std::uint64_t> (writtenAfter, timedSlots - 1);
    int count = (int) (written - first);
    if (firstWhole > first)
    {
        const auto torn = (int) std::min<std::uint64_t> (firstWhole - first, written - first);
        std::copy (destination + torn, destination + count, destination);
        count -= torn;
    }

    numTimedValuesTaken = written;
    numTimedValuesTakenShared.store (written, std::memory_order_release);
    return count;
}
