#include "modulation/WaveGenMod.h"

#include <cmath>

#if defined(__SSE4_1__)
    #include <immintrin.h>
#endif

namespace
{
const juce::Identifier generatorChildID ("WaveGenProcessor");
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// std::fmod (x, twoPi) without the library call for the usual arguments: fmod returns x itself
// for 0 <= x < twoPi, and for twoPi <= x < 2 twoPi the subtraction is exact (Sterbenz), so the
// result is the same to the bit.
inline double wrapToCycle (double x) noexcept
{
    if (x >= 0.0 && x < twoPi)
        return x;
    if (x >= twoPi && x < 2.0 * twoPi)
        return x - twoPi;
    return std::fmod (x, twoPi);
}

// The running phase's next count steps (each wrapToCycle (u + step)), the phase each step starts
// from stored in us; returns the phase after them. From a phase inside the cycle, a step from 0 up
// never lowers a sum (rounding keeps order), so when the last sum is still below the cycle's end no
// sum wrapped, and plain additions gave the same sums. Otherwise the piece is walked again with the
// wraps.
inline double stepPhases (double u, double step, double* us, int count) noexcept
{
    if (u >= 0.0 && u < twoPi && step >= 0.0)
    {
        double x = u;
        int j = 0;
        for (; j + 4 <= count; j += 4)
        {
            us[j] = x;
            x += step;
            us[j + 1] = x;
            x += step;
            us[j + 2] = x;
            x += step;
            us[j + 3] = x;
            x += step;
        }
        for (; j < count; ++j)
        {
            us[j] = x;
            x += step;
        }
        if (x < twoPi)
            return x;
    }
    for (int j = 0; j < count; ++j)
    {
        us[j] = u;
        u = wrapToCycle (u + step);
    }
    return u;
}

// stepPhases without the stored phases: the phase the last step starts from goes to last.
inline double skipPhases (double u, double step, int count, double& last) noexcept
{
    if (count < 1)
        return u;
    if (u >= 0.0 && u < twoPi && step >= 0.0)
    {
        double x = u;
        int j = 1;
        for (; j + 4 <= count; j += 4)
            x = (((x + step) + step) + step) + step;
        for (; j < count; ++j)
            x += step;
        if (x + step < twoPi)
        {
            last = x;
            return x + step;
        }
    }
    for (int j = 0; j < count; ++j)
    {
        last = u;
        u = wrapToCycle (u + step);
    }
    return u;
}

#if defined(__SSE4_1__)
// The phases of four samples side by side, for an LFO without a warp: each lane does the scalar
// loop's operations (the sum, wrapToCycle's subtraction, the conversion to float) in its order, so
// the values are the same to the bit. Returns false, writing nothing, when a lane needs what only
// the scalar loop does (fmod beyond two cycles, a float phase that rounds up to the cycle's end, a
// value that is not a number).
bool unwarpedPhasesOfFour (const double* us, double shift, float* out) noexcept
{
    const __m128d cycle = _mm_set1_pd (twoPi), twoCycles = _mm_set1_pd (2.0 * twoPi), zero = _mm_setzero_pd();
    __m128 halves[2];
    for (int h = 0; h < 2; ++h)
    {
        const __m128d x = _mm_add_pd (_mm_add_pd (_mm_loadu_pd (us + 2 * h), _mm_set1_pd (shift)), cycle);
        const __m128d inFirst = _mm_and_pd (_mm_cmpge_pd (x, zero), _mm_cmplt_pd (x, cycle));
        const __m128d inSecond = _mm_and_pd (_mm_cmpge_pd (x, cycle), _mm_cmplt_pd (x, twoCycles));
        if (_mm_movemask_pd (_mm_or_pd (inFirst, inSecond)) != 3)
            return false;
        const __m128 phase = _mm_cvtpd_ps (_mm_blendv_pd (x, _mm_sub_pd (x, cycle), inSecond));
        // The phase is used as it is only inside the cycle, as a double.
        const __m128d back = _mm_cvtps_pd (phase);
        if (_mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (back, zero), _mm_cmplt_pd (back, cycle))) != 3)
            return false;
        halves[h] = phase;
    }
    _mm_storeu_ps (out, _mm_movelh_ps (halves[0], halves[1]));
    return true;
}

bool hasFourLaneDoubles() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// unwarpedPhasesOfFour with the four lanes in one AVX register, the same operations per lane, four
// samples at a time from start on: stops at the first four it cannot do (or the last whole four
// before count) and returns where it stopped.
__attribute__ ((target ("avx"))) int unwarpedPhasesWide (const double* us, double shift, float* out, int start,
                                                         int count) noexcept
{
    const __m256d cycle = _mm256_set1_pd (twoPi), twoCycles = _mm256_set1_pd (2.0 * twoPi), zero = _mm256_setzero_pd();
    const __m256d shifts = _mm256_set1_pd (shift);
    int j = start;
    for (; j + 4 <= count; j += 4)
    {
        const __m256d x = _mm256_add_pd (_mm256_add_pd (_mm256_loadu_pd (us + j), shifts), cycle);
        // Inside the first or the second cycle is inside the two; past that check, a lane is in the
        // second where it reaches the first's end.
        const __m256d inTwo =
            _mm256_and_pd (_mm256_cmp_pd (x, zero, _CMP_GE_OQ), _mm256_cmp_pd (x, twoCycles, _CMP_LT_OQ));
        if (_mm256_movemask_pd (inTwo) != 0xf)
            break;
        const __m256d inSecond = _mm256_cmp_pd (x, cycle, _CMP_GE_OQ);
        // x less a cycle where it lies in the second one, less +0 elsewhere (which leaves every
        // value as it is): a blend would be built as a branch per lane.
        const __m128 phase = _mm256_cvtpd_ps (_mm256_sub_pd (x, _mm256_and_pd (cycle, inSecond)));
        const __m256d back = _mm256_cvtps_pd (phase);
        if (_mm256_movemask_pd (
                _mm256_and_pd (_mm256_cmp_pd (back, zero, _CMP_GE_OQ), _mm256_cmp_pd (back, cycle, _CMP_LT_OQ))) != 0xf)
            break;
        _mm_storeu_ps (out + j, phase);
    }
    return j;
}

// out[i] = (out[i] + offset) * 0.5f * amp over the block, eight at a time: the scalar operations
// in their order.
__attribute__ ((target ("avx"))) int scaleWide (float* out, int n, float offset, float amp) noexcept
{
    const __m256 offsets = _mm256_set1_ps (offset), half = _mm256_set1_ps (0.5f), amps = _mm256_set1_ps (amp);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (
            out + i, _mm256_mul_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (out + i), offsets), half), amps));
    return i;
}
#endif
} // namespace

WaveGenMod::WaveGenMod()
    : generator (std::make_shared<WaveGenerator>())
{
    modType = lfoModulator;
    ownState = new ModState();
    currentState.store (ownState.get());

    freqParam = makeParam ("Freq", 0.1f, 10.0f, 0.5f);
    freqParam->setUnits ("Hz");
    freqParam->setModeRange (ParameterValueObject::beatModeIndex, juce::NormalisableRange<float> (1.0f / 64.0f, 2.0f),
                             0, false);
    freqParam->setDefaultValue (0.5f, true);
    setInitialValue (*freqParam, 1.0f);

    ampParam = makeParam ("Amp", 0.0f, 100.0f);
    ampParam->setUnits ("%");
    ampParam->setDefaultValue (50.0f, false);
    setInitialValue (*ampParam, 50.0f);

    offsetParam = makeParam ("Offset", 0.0f, 1.0f);

    phaseParam = makeParam ("Phase", -180.0f, 180.0f);
    phaseParam->setUnits (juce::String::fromUTF8 ("\xc2\xb0"));
    phaseParam->setDefaultValue (0.0f, false);
    setInitialValue (*phaseParam, 0.0f);

    skewParam = makeParam ("Skew", -100.0f, 100.0f);
    skewParam->setUnits ("%");
    skewParam->setDefaultValue (0.0f, false);
    setInitialValue (*skewParam, 0.0f);

    // Only the full-band table is read, so the octave tables are not rendered.
    generator->octaveTables = false;
    generator->volume = 0.5f;
    generator->setSampleRate ((float) sampleRateOf (*ownState));
    updateFrequency();
    generator->rerender();

    for (auto* p : { freqParam, ampParam, skewParam, phaseParam })
        listenLater (*p, *this);
}

WaveGenMod::~WaveGenMod()
{
    for (auto* p : params)
        p->removeChangeListener (this);
}

double WaveGenMod::frequencyHz (const ModState& s) const noexcept
{
    const double value = freqParam->getCurrentValue();
    const double f = isInMeasures (*freqParam) ? measuresToHz (value, s) : value;
    return std::isfinite (f) && f > 0.0 ? f : 0.0;
}

void WaveGenMod::updateFrequency()
{
    const double sr = sampleRateOf (*ownState);
    if (sr <= 0.0)
        return;
    if (!isInMeasures (*freqParam) && freqParam->getUnits() != "Hz")
        freqParam->setUnits ("Hz");
    generator->setPhaseIncrement ((float) (frequencyHz (*ownState) / sr * twoPi));
}

void WaveGenMod::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == freqParam)
        updateFrequency();
    else if (source == ampParam)
        generator->volume = juce::jlimit (0.0f, 1.0f, ampParam->getCurrentValue() / 100.0f);
    else if (source == skewParam)
    {
        generator->skew = skewParam->getCurrentValue() / 100.0f;
        generator->rerender();
    }
    else if (source == phaseParam)
    {
        generator->setSampleRate ((float) sampleRateOf (*ownState));
        generator->setPhaseAngleTarget (phaseParam->getCurrentValue() / 180.0f * juce::MathConstants<float>::pi);
    }
}

void WaveGenMod::process (ModState& s)
{
    if (!enabled.load() || getModType() == blankModulator)
        return;
    const double sr = sampleRateOf (s);
    if (sr <= 0.0)
        return;

    const int n = juce::jmax (0, s.numSamples);
    s.growOutput (n);
    const double f = frequencyHz (s);
    const double step = f / sr * twoPi;
    const float offset = isBipolar() ? 0.0f : 1.0f;
    const float amp = ampParam->getCurrentValue() / 100.0f;
    const double shift = phaseParam->getCurrentValue() / 180.0 * juce::MathConstants<double>::pi;

    double u = s.scratch[0];
    if (isSynced())
    {
        const double cyclesPerQuarter = f > 0.0 ? (bpmOf (s) / 60.0) / f : 1.0;
        u = twoPi * std::fmod (s.ppq / cyclesPerQuarter, 1.0);
    }
    if (!std::isfinite (u))
        u = 0.0;
    if (u < 0.0)
        u += twoPi;

    // Without a warp (a skew of 0, or none that can be used), the warp of a phase already inside
    // the cycle is the phase itself: the call is spared for those, which are nearly all. The skew
    // is read once for the block.
    const float skewNow = generator->skew.load (std::memory_order_relaxed);
    const bool isUnwarped = skewNow == 0.0f || !std::isfinite (skewNow);
    auto phaseAt = [this, shift, isUnwarped] (double uNow)
    {
        const float phase = (float) wrapToCycle (uNow + shift + twoPi);
        const bool isInCycle = phase >= 0.0f && (double) phase < twoPi;
        return isUnwarped && isInCycle ? phase : generator->warpPhase (phase);
    };

    auto finishBlock = [&]
    {
        s.scratch[0] = (float) u;
        s.sampleCounter += (std::uint64_t) n;
        pushToQueue (s);
        generator->displayPhase = (float) u;
    };
    float* out = s.output.getRawDataPointer();
    const WaveGenerator::ScopedReader reader (*generator);
    if (s.isOnlyLastValueRead && n > 0)
    {
        // The running phase takes all its steps, and only the last sample's phase is read: a single
        // read gives what the block's read would have left last.
        double last = u;
        u = skipPhases (u, step, n, last);
        out[n - 1] = (reader.getSample (phaseAt (last), 1.0f) + offset) * 0.5f * amp;
        finishBlock();
        return;
    }

    // The block's phases first, then one table read for all of them, in place. The running phase
    // is one chain of additions; it goes first, a piece at a time, so that the phases that hang
    // off it can be worked out several at once.
    constexpr int pieceLength = 64;
    double us[pieceLength];
    for (int start = 0; start < n; start += pieceLength)
    {
        const int count = juce::jmin (pieceLength, n - start);
        u = stepPhases (u, step, us, count);
        int j = 0;
#if defined(__SSE4_1__)
        if (isUnwarped)
        {
            if (hasFourLaneDoubles())
                while (j + 4 <= count)
                {
                    j = unwarpedPhasesWide (us, shift, out + start, j, count);
                    if (j + 4 > count)
                        break;
                    for (int k = j; k < j + 4; ++k)
                        out[start + k] = phaseAt (us[k]);
                    j += 4;
                }
            for (; j + 4 <= count; j += 4)
                if (!unwarpedPhasesOfFour (us + j, shift, out + start + j))
                    for (int k = j; k < j + 4; ++k)
                        out[start + k] = phaseAt (us[k]);
        }
#endif
        for (; j < count; ++j)
            out[start + j] = phaseAt (us[j]);
    }
    reader.getSamples (out, out, n, 1.0f);
    int i = 0;
#if defined(__SSE4_1__)
    if (hasFourLaneDoubles())
        i = scaleWide (out, n, offset, amp);
#endif
    for (; i < n; ++i)
        out[i] = (out[i] + offset) * 0.5f * amp;
    finishBlock();
}

void WaveGenMod::restoreState (const juce::ValueTree& tree)
{
    loadParams (tree, { freqParam, ampParam, skewParam, phaseParam, offsetParam, rangeParam, syncParam });
    const auto child = tree.getChildWithName (generatorChildID);
    generator->restoreState (child.isValid() ? child : tree);
    // The stored angle can lag the "Phase" it was saved with (the listener that derives it answers
    // later, on the message thread), and that listener may already have answered this load: the
    // angle is taken from the loaded "Phase" here, so the last load wins whatever the timing.
    generator->setPhaseAngleTarget (phaseParam->getCurrentValue() / 180.0f * juce::MathConstants<float>::pi);
    updateFrequency();
}

void WaveGenMod::saveState (juce::ValueTree& tree)
{
    saveParams (tree, { freqParam, ampParam, skewParam, phaseParam, offsetParam, rangeParam, syncParam });
    generator->saveState (tree);
}

std::unique_ptr<juce::Component> WaveGenMod::createEditor()
{
    return makePlaceholderEditor ("WaveGenModUI");
}
