#include "modulation/SeqMod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#if defined(__SSE4_1__)
    #include <immintrin.h>
#endif

namespace
{
const juce::Identifier autoDataID ("autoData");

int wrapIndex (int i, int n) noexcept
{
    i %= n;
    return i < 0 ? i + n : i;
}

// The phase 0..1 of a remainder within a cycle (0 for an empty or non-finite cycle).
float phaseOfRemainder (double remainder, double cycle) noexcept
{
    const double phase = cycle > 0.0 ? remainder / cycle : 0.0;
    return std::isfinite (phase) ? (float) juce::jlimit (0.0, 1.0, phase) : 0.0f;
}

// Where position lies within a cycle of the given length, 0..1 (0 for an empty or non-finite cycle).
float phaseWithin (double position, double cycle) noexcept
{
    return phaseOfRemainder (cycle > 0.0 ? std::fmod (position, cycle) : 0.0, cycle);
}

// fmod (counter, cycle) for a counter that advances one sample at a time, with the library call
// only at the start. fmod is exact, so its remainder of a whole count is a multiple of the cycle's
// unit in the last place; for cycles of 2 to 2^52 samples one sample is such a multiple as well,
// so adding one (or, at the wrap, taking away the cycle less one) is exact too, and every
// remainder is the library's to the bit.
class CycleRemainder
{
public:
    static bool canStep (double cycle, std::uint64_t counter, int numSamples) noexcept
    {
        constexpr double largestCycle = 4503599627370496.0;      // 2^52
        constexpr std::uint64_t largestExactCount = 1ull << 53u; // doubles hold every count below
        return cycle >= 2.0 && cycle < largestCycle && counter < largestExactCount - (std::uint64_t) numSamples;
    }

    CycleRemainder (double cycleSamples, std::uint64_t counter) noexcept
        : remainder (std::fmod ((double) counter, cycleSamples))
        , lastBeforeWrap (cycleSamples - 1.0)
    {
    }

    double get() const noexcept { return remainder; }
    void advance() noexcept { remainder = remainder >= lastBeforeWrap ? remainder - lastBeforeWrap : remainder + 1.0; }
    // Whether the next count remainders are get() plus 0, 1, ... count - 1, none of them (nor the
    // one after them) wrapping. Those sums are the steps' own, and exact.
    bool runsWithoutWrap (int count) const noexcept { return remainder + (double) (count - 1) < lastBeforeWrap; }
    // count advances, for a run that does not wrap.
    void skip (int count) noexcept { remainder += (double) count; }

private:
    double remainder;
    double lastBeforeWrap;
};

#if defined(__SSE4_1__)
// Four samples of the free-running sequencer side by side, from their remainders within a cycle
// that CycleRemainder can step (at least two samples long, so every phase is finite): each lane
// does phaseOfRemainder's, interpolate's and the range mapping's operations in order, and the
// limits as max then min, which pick what jlimit's comparisons pick, so the values are the scalar
// ones to the bit. entries holds the sequence with its first entry again after the last.
void valuesOfFour (const double* remainders, double cycle, const float* entries, bool bipolar, float* out) noexcept
{
    constexpr int numEntries = SeqMod::numEntries;
    __m128 halves[2];
    for (int h = 0; h < 2; ++h)
    {
        const __m128d phase = _mm_div_pd (_mm_loadu_pd (remainders + 2 * h), _mm_set1_pd (cycle));
        halves[h] = _mm_cvtpd_ps (_mm_min_pd (_mm_set1_pd (1.0), _mm_max_pd (_mm_setzero_pd(), phase)));
    }
    const __m128 phase = _mm_movelh_ps (halves[0], halves[1]);

    // Phases 0..1 put x inside 0..numEntries, where truncation is floor.
    const __m128 x = _mm_mul_ps (_mm_set1_ps ((float) numEntries), phase);
    const __m128i truncated = _mm_cvttps_epi32 (x);
    const __m128 lo = _mm_cvtepi32_ps (truncated);
    const __m128 isBetween = _mm_cmplt_ps (lo, x);
    const __m128 frac = _mm_sub_ps (x, lo);
    const __m128i i0 = _mm_and_si128 (truncated, _mm_set1_epi32 (numEntries - 1));

    // Each sample's entry and the one after it in one load; the one after is used where x is not
    // whole (hi is lo + 1 there), else the entry itself.
    auto pairAt = [entries] (int i) { return _mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (entries + i)); };
    const __m128 pairs01 = _mm_movelh_ps (pairAt (_mm_cvtsi128_si32 (i0)), pairAt (_mm_extract_epi32 (i0, 1)));
    const __m128 pairs23 = _mm_movelh_ps (pairAt (_mm_extract_epi32 (i0, 2)), pairAt (_mm_extract_epi32 (i0, 3)));
    const __m128 a0 = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 a1 = _mm_blendv_ps (a0, _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (3, 1, 3, 1)), isBetween);

    const __m128 one = _mm_set1_ps (1.0f);
    __m128 v = _mm_add_ps (a0, _mm_mul_ps (_mm_sub_ps (a1, a0), frac));
    v = _mm_min_ps (one, _mm_max_ps (_mm_set1_ps (-1.0f), v));
    if (!bipolar)
        v = _mm_min_ps (one, _mm_max_ps (_mm_setzero_ps(), _mm_mul_ps (_mm_add_ps (v, one), _mm_set1_ps (0.5f))));
    _mm_storeu_ps (out, v);
}

bool hasEightLaneGathers() noexcept
{
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
}

// valuesOfFour for eight samples at a time, with AVX2, over a run of count samples whose
// remainders are first plus 0, 1, ... count - 1 (CycleRemainder::runsWithoutWrap): the same
// operations per lane, each remainder one exact addition; the entries are gathered. Returns how
// many it rendered (whole eights).
__attribute__ ((target ("avx2"))) int valuesOfRun (double first, int count, double cycle, const float* entries,
                                                   bool bipolar, float* out) noexcept
{
    constexpr int numEntries = SeqMod::numEntries;
    const __m256d firsts = _mm256_set1_pd (first), cycles = _mm256_set1_pd (cycle);
    const __m256d oneD = _mm256_set1_pd (1.0), zeroD = _mm256_setzero_pd(), eight = _mm256_set1_pd (8.0);
    const __m256 entryCount = _mm256_set1_ps ((float) numEntries), one = _mm256_set1_ps (1.0f);
    const __m256 minusOne = _mm256_set1_ps (-1.0f), zero = _mm256_setzero_ps(), half = _mm256_set1_ps (0.5f);
    const __m256i mask = _mm256_set1_epi32 (numEntries - 1);
    __m256d lowOffsets = _mm256_set_pd (3.0, 2.0, 1.0, 0.0), highOffsets = _mm256_set_pd (7.0, 6.0, 5.0, 4.0);
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const __m256d lowPhase = _mm256_div_pd (_mm256_add_pd (firsts, lowOffsets), cycles);
        const __m256d highPhase = _mm256_div_pd (_mm256_add_pd (firsts, highOffsets), cycles);
        const __m128 low = _mm256_cvtpd_ps (_mm256_min_pd (oneD, _mm256_max_pd (zeroD, lowPhase)));
        const __m128 high = _mm256_cvtpd_ps (_mm256_min_pd (oneD, _mm256_max_pd (zeroD, highPhase)));
        lowOffsets = _mm256_add_pd (lowOffsets, eight);
        highOffsets = _mm256_add_pd (highOffsets, eight);
        const __m256 phase = _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);

        const __m256 x = _mm256_mul_ps (entryCount, phase);
        const __m256i truncated = _mm256_cvttps_epi32 (x);
        const __m256 lo = _mm256_cvtepi32_ps (truncated);
        const __m256 isBetween = _mm256_cmp_ps (lo, x, _CMP_LT_OQ);
        const __m256 frac = _mm256_sub_ps (x, lo);
        const __m256i i0 = _mm256_and_si256 (truncated, mask);
        const __m256 a0 = _mm256_i32gather_ps (entries, i0, 4);
        const __m256 a1 = _mm256_blendv_ps (a0, _mm256_i32gather_ps (entries + 1, i0, 4), isBetween);

        __m256 v = _mm256_add_ps (a0, _mm256_mul_ps (_mm256_sub_ps (a1, a0), frac));
        v = _mm256_min_ps (one, _mm256_max_ps (minusOne, v));
        if (!bipolar)
            v = _mm256_min_ps (one, _mm256_max_ps (zero, _mm256_mul_ps (_mm256_add_ps (v, one), half)));
        _mm256_storeu_ps (out + j, v);
    }
    return j;
}
#endif
} // namespace

SeqMod::SeqMod()
{
    modType = stepSequencerModulator;
    ownState = new ModState();
    currentState.store (ownState.get());

    stepsParam = makeParam ("Steps", 4.0f, 64.0f);
    stepsParam->getValueObject()->setIntegerValued (true);
    stepsParam->setSkewForCentre (16.0f);
    stepsParam->setDefaultValue (16.0f, false);
    setInitialValue (*stepsParam, 16.0f);

    shapeParam = makeParam ("Shape", 1.0f, 4.0f);
    shapeParam->getValueObject()->setIntegerValued (true);
    shapeParam->setValueNames ({ "linear", "bezier", "quad", "exp" }, false);
    shapeParam->setDefaultValue (1.0f, false);
    setInitialValue (*shapeParam, 1.0f);

    skewParam = makeParam ("Skew", -100.0f, 100.0f);
    skewParam->setUnits ("%");
    skewParam->setDefaultValue (0.0f, false);
    setInitialValue (*skewParam, 0.0f);

    destParam = makeParam ("Dest", 1.0f, 5.0f);
    destParam->getValueObject()->setIntegerValued (true);
    destParam->setValueNames ({ "next", "prev", "max", "min", "zero" }, false);
    destParam->setDefaultValue (1.0f, false);
    setInitialValue (*destParam, 1.0f);

    amtParam = makeParam ("Amt", 0.0f, 100.0f);
    amtParam->setUnits ("%");
    amtParam->setDefaultValue (100.0f, false);
    setInitialValue (*amtParam, 100.0f);

    lenParam = makeParam ("Len", 0.125f, 8.0f);
    lenParam->setModeRange (ParameterValueObject::beatModeIndex, juce::NormalisableRange<float> (0.125f, 8.0f), 0,
                            false);
    lenParam->setQuantiseType (3);
    lenParam->setSkewForCentre (1.0f);
    lenParam->setValueNames ({ "1/8", "1/4", "1/2", "1", "2", "4", "8" }, true);
    lenParam->setUnits ("");
    lenParam->setDefaultValue (1.0f, false);
    setInitialValue (*lenParam, 1.0f);

    for (auto* p : { stepsParam, shapeParam, skewParam, destParam, amtParam })
        listenLater (*p, *this);
}

SeqMod::~SeqMod()
{
    for (auto* p : params)
        p->removeChangeListener (this);
}

int SeqMod::numSteps() const noexcept
{
    const float s = stepsParam->getCurrentValue();
    return std::isfinite (s) ? juce::jlimit (4, 64, (int) std::lround (s)) : 16;
}

// ---- Positions -----------------------------------------------------------------------------------

int SeqMod::stepIndexAt (float position) const noexcept
{
    if (!std::isfinite (position))
        return 0;
    const double x = juce::jlimit (0.0, 1.0, (double) position);
    const int index = loopEntryAt (x);
    // On the loop the end is the start again; a position given by the user is not.
    if (index == 0 && x > 0.5)
        return loopEntryAt (1.0 - 0.5 / numSteps());
    return index;
}

int SeqMod::loopEntryAt (double x) const noexcept
{
    const double a = 1.0 / numSteps();
    const double r = std::fmod (x, a);
    const double snapped = std::abs (r - a) < 1e-5 ? x : x - r;
    // The small bias keeps a position that sits on an entry boundary, but came out a rounding error
    // below it, on that entry.
    return wrapIndex ((int) std::floor (snapped * numEntries + 1e-4), numEntries);
}

double SeqMod::getLengthMeasures() const noexcept
{
    return juce::jmax (1.0 / 64.0, (double) lenParam->getCurrentValue());
}

double SeqMod::getCycleSamples (const ModState& s) const noexcept
{
    return beatsOf (s) * (sampleRateOf (s) / (bpmOf (s) / 60.0)) * getLengthMeasures();
}

float SeqMod::getPhase (const ModState& s) const noexcept
{
    if (isSynced())
        return phaseWithin (s.ppq * 0.25, getLengthMeasures());
    return phaseWithin ((double) s.sampleCounter, getCycleSamples (s));
}

float SeqMod::interpolate (const float* a, float phase) const noexcept
{
    const float x = numEntries * phase;
    // Phases are mostly 0..1: there floor is the truncation and ceil one more unless x is whole,
    // the library's values without its calls (which this build makes per sample).
    constexpr float exactTruncationLimit = 8388608.0f; // 2^23: every float above is whole
    float lo, hi;
    if (x >= 0.0f && x < exactTruncationLimit)
    {
        lo = (float) (int) x;
        hi = lo < x ? lo + 1.0f : lo;
    }
    else
    {
        lo = std::floor (x);
        hi = std::ceil (x);
    }
    const float frac = x - lo;
    // The entry count is a power of two: the mask wraps negative indices the same way as
    // wrapIndex, without a division per sample.
    static_assert ((numEntries & (numEntries - 1)) == 0, "the entry count must be a power of two");
    const int i0 = (int) lo & (numEntries - 1);
    const int i1 = (int) hi & (numEntries - 1);
    const float v = a[i0] + (a[i1] - a[i0]) * frac;
    return juce::jlimit (-1.0f, 1.0f, v);
}

float SeqMod::valueAt (float position) const
{
    const juce::ScopedLock sl (stepsLock);
    const float p = std::isfinite (position) ? position - std::floor (position) : 0.0f;
    return interpolate (steps.data(), p);
}

std::array<float, SeqMod::numEntries> SeqMod::getSteps() const
{
    const juce::ScopedLock sl (stepsLock);
    return steps;
}

// ---- Editing ----------------------------------------------------------------------------------------

void SeqMod::fillSteps (float value)
{
    const juce::ScopedLock sl (stepsLock);
    steps.fill (std::isfinite (value) ? juce::jlimit (-1.0f, 1.0f, value) : 0.0f);
    stepsChanged = true;
}

void SeqMod::setStepMode (int mode)
{
    drawing = mode != 0;
    if (mode == 0)
    {
        const juce::ScopedLock sl (stepsLock);
        lastWrittenIndex = -1;
    }
}

void SeqMod::writeStep (float position, float value)
{
    const juce::ScopedLock sl (stepsLock);
    writeStepLocked (position, value);
}

void SeqMod::writeStepLocked (float position, float value)
{
    if (!std::isfinite (value))
        return;
    const int index = stepIndexAt (position);
    const int last = lastWrittenIndex;

    if (drawing.load() && last != -1 && last != index)
    {
        const int n = numEntries;
        const int d = std::abs (last - index);
        const int e = d <= n / 2 ? d : n - d;
        const int towards = index > last ? 1 : -1;
        const int direction = d <= n / 2 ? towards : -towards;
        const float from = steps[(size_t) last];

        int g = last;
        for (int k = 0; k <= e && g != index; ++k)
        {
            const int s = loopEntryAt ((double) g / (double) n);
            if (s != last && s != index)
                steps[(size_t) s] = from + (value - from) * ((float) k / (float) e);
            g = wrapIndex (g + direction, n);
        }
    }

    steps[(size_t) index] = value;
    lastWrittenIndex = index;
    rebuildSlopesLocked();
}

void SeqMod::rebuildSlopes()
{
    const juce::ScopedLock sl (stepsLock);
    rebuildSlopesLocked();
}

void SeqMod::rebuildSlopesLocked()
{
    const int n = numEntries;
    const double c = 1.0 / numSteps();
    slopeDest = (int) std::lround (destParam->getCurrentValue());
    slopeShape = (int) std::lround (shapeParam->getCurrentValue());
    const float amt = amtParam->getCurrentValue();
    const float skewPercent = skewParam->getCurrentValue();
    const float s = skewParam->getValue();
    const float v = 1.2f * s - 0.1f;

    for (int j = 0; j < n; ++j)
    {
        const double p = (double) j / n;
        const double e = p - std::fmod (p, c);
        const int cur = loopEntryAt (e);
        const int next = loopEntryAt (e + c);
        const int prev = loopEntryAt (std::fmod (e - c + 1.0, 1.0));
        if (cur == j || next == j || next == cur)
            continue;

        const float h = steps[(size_t) cur];
        float t = steps[(size_t) next];
        const float base = (float) (j - cur) / (float) ((next == 0 ? n : next) - cur);

        switch (slopeDest)
        {
            case 2:
                t = steps[(size_t) prev];
                break;
            case 3:
                t = 1.0f;
                break;
            case 4:
                t = -1.0f;
                break;
            case 5:
                t = 0.0f;
                break;
            default:
                break;
        }
        if (amt != 100.0f)
            t = amt / 100.0f * (t - h) + h;

        const float w = juce::jlimit (0.0f, 1.0f, base);
        const float bent = 2.0f * v * (w - w * w) + w * w;
        float u = 0.0f;
        switch (slopeShape)
        {
            case 1:
                u = h + base * ((1.0f + 2.0f * skewPercent / 100.0f) * (t - h));
                break;
            case 2:
                u = bent * (t - h) + h;
                break;
            case 3:
                u = (bent * (1.0f - base) + (2.0f * (1.0f - v) * (w - w * w) + w * w) * base) * (t - h) + h;
                break;
            case 4:
                u = std::pow (base, 3.75f * s + 0.25f) * (t - h) + h;
                break;
            default:
                u = 0.0f;
                break;
        }
        steps[(size_t) j] = std::isfinite (u) ? juce::jlimit (-1.0f, 1.0f, u) : 0.0f;
    }
    stepsChanged = true;
}

void SeqMod::setRecordTarget (MidiParam* parameter)
{
    auto* previous = armedTarget.get();
    armedTarget = parameter;
    if (parameter != nullptr)
    {
        rangeParam->setPlainValue (1.0f);
        auto arm = std::make_unique<RecordArm>();
        arm->target = parameter;
        arm->startValue = parameter->getValue();
        recordArm.publish (std::move (arm));
        recording = true;
    }
    else
    {
        recording = false;
        recordArm.publish (nullptr);
        const juce::ScopedLock sl (stepsLock);
        lastWrittenIndex = -1;
    }

    // A block that pinned the previous record may still set its parameter's highlight; once every
    // such block has let go, no block can reach that parameter again, and the highlight goes.
    while (!recordArm.reclaim())
        std::this_thread::yield();
    if (previous != nullptr && previous != parameter)
        if (auto* vo = previous->getValueObject())
            vo->recording = false;
}

// ---- Rendering ----------------------------------------------------------------------------------------

void SeqMod::process (ModState& s)
{
    if (!enabled.load() || getModType() == blankModulator)
        return;

    if (stepsChanged.load())
    {
        const juce::ScopedTryLock tl (stepsLock);
        if (tl.isLocked())
        {
            std::copy (steps.begin(), steps.end(), audioSteps.begin());
            audioSteps[numEntries] = steps[0];
            stepsChanged = false;
        }
    }

    const int n = juce::jmax (0, s.numSamples);
    s.growOutput (n);
    float* out = s.output.getRawDataPointer();
    const bool bipolar = isBipolar();
    const bool synced = isSynced();
    auto outputAt = [this, bipolar] (float phase)
    {
        const float v = interpolate (audioSteps.data(), phase);
        return bipolar ? v : juce::jlimit (0.0f, 1.0f, (v + 1.0f) * 0.5f);
    };
    if (synced)
    {
        // The song position does not move within a block: one value for all of it.
        juce::FloatVectorOperations::fill (out, outputAt (getPhase (s)), n);
    }
    else
    {
        // getPhase, with the cycle (which does not change within the block) worked out once.
        const double cycle = getCycleSamples (s);
        if (CycleRemainder::canStep (cycle, s.sampleCounter, n))
        {
            // The remainders are one chain of additions; they go first, a piece at a time, so that
            // the values that hang off them can be worked out several at once.
            CycleRemainder remainder (cycle, s.sampleCounter);
            constexpr int pieceLength = 64;
            double remainders[pieceLength];
            for (int start = 0; start < n; start += pieceLength)
            {
                const int count = juce::jmin (pieceLength, n - start);
#if defined(__SSE4_1__)
                // Nearly every piece lies inside one cycle: its remainders need no chain.
                if (hasEightLaneGathers() && remainder.runsWithoutWrap (count))
                {
                    int j = valuesOfRun (remainder.get(), count, cycle, audioSteps.data(), bipolar, out + start);
                    for (; j < count; ++j)
                        out[start + j] = outputAt (phaseOfRemainder (remainder.get() + (double) j, cycle));
                    remainder.skip (count);
                    continue;
                }
#endif
                for (int j = 0; j < count; ++j)
                {
                    remainders[j] = remainder.get();
                    remainder.advance();
                }
                int j = 0;
#if defined(__SSE4_1__)
                for (; j + 4 <= count; j += 4)
                    valuesOfFour (remainders + j, cycle, audioSteps.data(), bipolar, out + start + j);
#endif
                for (; j < count; ++j)
                    out[start + j] = outputAt (phaseOfRemainder (remainders[j], cycle));
            }
            s.sampleCounter += (std::uint64_t) n;
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                out[i] = outputAt (phaseWithin ((double) s.sampleCounter, cycle));
                ++s.sampleCounter;
            }
        }
    }

    const float phase = getPhase (s);
    s.stageTime = phase;
    latestPhase.store (phase);
    pushToQueue (s);

    if (!recording.load())
        return;
    const SnapshotPublisher<RecordArm>::ReadScope pinned (recordArm);
    const auto* arm = pinned.get();
    auto* target = arm != nullptr ? arm->target.get() : nullptr;
    if (target == nullptr)
        return;
    auto* vo = target->getValueObject();
    if (target->isGestureActive())
    {
        const float value = target->getValue() - arm->startValue;
        const juce::ScopedTryLock tl (stepsLock);
        if (tl.isLocked())
            writeStepLocked (phase, value);
        if (vo != nullptr)
            vo->recording = true;
    }
    else
    {
        // No listener is told from here: the audio thread leaves notifications to the message thread.
        target->setNormalisedValue (arm->startValue, false, 0.0);
        if (vo != nullptr)
            vo->recording = false;
    }
}

// ---- State ------------------------------------------------------------------------------------------

void SeqMod::restoreState (const juce::ValueTree& tree)
{
    if (juce::Thread::currentThreadShouldExit())
        return;
    loadParams (tree, { stepsParam, shapeParam, skewParam, destParam, amtParam, lenParam, rangeParam, syncParam });

    std::vector<float> stored;
    const auto data = tree.getProperty (autoDataID);
    if (const auto* array = data.getArray())
    {
        for (const auto& v : *array)
            stored.push_back ((float) (double) v);
    }
    else if (data.toString().isNotEmpty())
    {
        auto tokens = juce::StringArray::fromTokens (data.toString(), " ", {});
        tokens.removeEmptyStrings();
        for (const auto& t : tokens)
            stored.push_back (t.getFloatValue());
    }

    {
        const juce::ScopedLock sl (stepsLock);
        if (stored.empty())
        {
            steps.fill (0.0f);
        }
        else
        {
            // The array is always 128 entries: a stored sequence of another length is stretched
            // over it, each stored value covering its share of the entries.
            const size_t m = stored.size();
            for (size_t j = 0; j < (size_t) numEntries; ++j)
            {
                const float v = stored[j * m / (size_t) numEntries];
                steps[j] = std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
            }
        }
        lastWrittenIndex = -1;
        rebuildSlopesLocked();
    }
}

void SeqMod::saveState (juce::ValueTree& tree)
{
    saveParams (tree, { stepsParam, shapeParam, skewParam, destParam, amtParam, lenParam, rangeParam, syncParam });
    juce::StringArray values;
    for (float v : getSteps())
        values.add (juce::String (v, 4));
    tree.setProperty (autoDataID, values.joinIntoString (" ").trimEnd(), nullptr);
}

std::unique_ptr<juce::Component> SeqMod::createEditor()
{
    return makePlaceholderEditor ("SeqModUI");
}
