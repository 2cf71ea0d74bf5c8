#include "modulation/CurveMod.h"

#include <cmath>

#if defined(__SSE4_1__)
    #include <immintrin.h>
#endif

namespace
{
const juce::Identifier curveID ("curve");

// The run's clock over the next count samples of a looping run (each next time is t + h, or its
// remainder in r once it reaches r), the time of each sample stored in times; returns the time
// after them. From a time inside the run, a step from 0 up never lowers a sum (rounding keeps
// order), so when the last sum is still below r none reached it, and plain additions gave the same
// times. Otherwise the piece is walked again with the remainders.
inline double stepTimes (double t, double h, double r, double* times, int count) noexcept
{
    if (t >= 0.0 && h >= 0.0)
    {
        double x = t;
        int j = 0;
        for (; j + 4 <= count; j += 4)
        {
            times[j] = x;
            x += h;
            times[j + 1] = x;
            x += h;
            times[j + 2] = x;
            x += h;
            times[j + 3] = x;
            x += h;
        }
        for (; j < count; ++j)
        {
            times[j] = x;
            x += h;
        }
        if (x < r)
            return x;
    }
    for (int j = 0; j < count; ++j)
    {
        times[j] = t;
        // fmod returns its argument unchanged below r: the library call only at the wrap.
        const double next = t + h;
        t = next >= 0.0 && next < r ? next : std::fmod (next, r);
    }
    return t;
}

#if defined(__SSE4_1__)
bool hasFourLaneDoubles() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// The places of count times within runs of r, four at a time with AVX: each lane does the scalar
// operations (the division, the floor, which is exact, the subtraction, the conversion) in order.
// Returns how many it placed (whole fours).
__attribute__ ((target ("avx"))) int placesWide (const double* times, double r, float* out, int count) noexcept
{
    const __m256d runs = _mm256_set1_pd (r);
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const __m256d x = _mm256_div_pd (_mm256_loadu_pd (times + j), runs);
        _mm_storeu_ps (out + j, _mm256_cvtpd_ps (_mm256_sub_pd (x, _mm256_floor_pd (x))));
    }
    return j;
}

// out[i] = depth * out[i] over the block, eight at a time.
__attribute__ ((target ("avx"))) int scaleWide (float* out, int n, float depth) noexcept
{
    const __m256 depths = _mm256_set1_ps (depth);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, _mm256_mul_ps (depths, _mm256_loadu_ps (out + i)));
    return i;
}
#endif
} // namespace

CurveMod::CurveMod()
{
    modType = curveModulator;
    ownState = new ModState();
    currentState.store (ownState.get());

    rateParam = makeParam ("Rate", 0.1f, 10000.0f);
    rateParam->setUnits ("ms");
    rateParam->setModeRange (ParameterValueObject::beatModeIndex, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f),
                             0, false);
    rateParam->setDefaultValue (1000.0f, false);
    setInitialValue (*rateParam, 1000.0f);

    depthParam = makeParam ("Depth", 0.0f, 1.0f);
    depthParam->setDefaultValue (1.0f, false);
    setInitialValue (*depthParam, 1.0f);

    for (auto* p : { rateParam, depthParam, loopModeParam, syncParam })
        listenLater (*p, *this);
    listenLater (curve, *this);
}

CurveMod::~CurveMod()
{
    for (auto* p : params)
        p->removeChangeListener (this);
    curve.removeChangeListener (this);
}

double CurveMod::runLengthMs (const ModState& s) const noexcept
{
    // Only a rate in measures is read as measures. "Sync" alone does not turn a rate in ms into
    // measures: 1000 ms would otherwise mean a run of 1000 measures.
    const double rate = rateParam->getCurrentValue();
    const double ms = isInMeasures (*rateParam) ? measuresToMs (rate, s) : rate;
    return std::isfinite (ms) ? juce::jmax (0.1, ms) : 1000.0;
}

void CurveMod::process (ModState& s)
{
    if (!enabled.load() || getModType() == blankModulator)
        return;

    const float level = std::isfinite (s.inputLevel) ? s.inputLevel : 0.0f;
    if (level > 0.5f && s.scratch[0] <= 0.5f)
    {
        s.stageTime = 0.0f;
        s.running = true;
        makeCurrent (s);
    }
    s.scratch[0] = level;

    const double r = runLengthMs (s);
    const double h = 1000.0 / sampleRateOf (s);
    const bool looping = loopModeParam->getValue() > 0.5f;
    const float depth = depthParam->getCurrentValue();

    // Looping runs keep their time within one run, so the clock never grows past float precision.
    double t = looping ? std::fmod ((double) s.stageTime, r) : (double) s.stageTime;
    if (!std::isfinite (t) || t < 0.0)
        t = 0.0;

    const int n = juce::jmax (0, s.numSamples);
    s.growOutput (n);
    float* out = s.output.getRawDataPointer();
    // The block's positions first, then one evaluation of the curve for all of them, in place.
    if (looping)
    {
        // The run's clock is one chain of additions; it goes first, a piece at a time, so that the
        // positions that hang off it can be worked out several at once.
        constexpr int pieceLength = 64;
        double times[pieceLength];
        for (int start = 0; start < n; start += pieceLength)
        {
            const int count = juce::jmin (pieceLength, n - start);
            t = stepTimes (t, h, r, times, count);
            int j = 0;
#if defined(__SSE4_1__)
            if (hasFourLaneDoubles())
                j = placesWide (times, r, out + start, count);
            // Two positions side by side, each lane with the scalar operations below (floor is exact).
            for (; j + 2 <= count; j += 2)
            {
                const __m128d x = _mm_div_pd (_mm_loadu_pd (times + j), _mm_set1_pd (r));
                const __m128 position = _mm_cvtpd_ps (_mm_sub_pd (x, _mm_floor_pd (x)));
                _mm_storel_pi ((__m64*) (out + start + j), position);
            }
#endif
            for (; j < count; ++j)
            {
                double x = times[j] / r;
                x -= std::floor (x);
                out[start + j] = (float) x;
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            double x = t / r;
            if (x >= 1.0)
            {
                s.running = false;
                x = 1.0;
            }
            out[i] = (float) x;
            if (s.running)
                t += h;
        }
    }
    const Curve::ScopedReader reader (curve);
    reader.evaluate (out, out, n, true);
    int i = 0;
#if defined(__SSE4_1__)
    if (hasFourLaneDoubles())
        i = scaleWide (out, n, depth);
#endif
    for (; i < n; ++i)
        out[i] = depth * out[i];
    s.stageTime = (float) t;
    pushToQueue (s);
}

void CurveMod::restoreState (const juce::ValueTree& tree)
{
    loadParams (tree, { rateParam, depthParam, loopModeParam, syncParam });
    const auto child = tree.getChildWithName (curveID);
    if (child.isValid())
        curve.restoreState (child);
}

void CurveMod::saveState (juce::ValueTree& tree)
{
    saveParams (tree, { rateParam, depthParam, loopModeParam, syncParam });
    juce::ValueTree child (curveID);
    curve.saveState (child);
    tree.appendChild (child, nullptr);
}

std::unique_ptr<juce::Component> CurveMod::createEditor()
{
    return makePlaceholderEditor ("CurveModUI");
}
