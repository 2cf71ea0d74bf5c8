#include "dsp/WaveGenerator.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE4_1__)
    #include <immintrin.h>
#endif

// The installed tables of the selected shape, published whole and never changed afterwards.
struct WaveTableSet
{
    juce::OwnedArray<WaveTableBuffer> buffers;
    std::array<const float*, WaveGenerator::numTables> reads{};
    int count = 0;
};

struct WaveShapePreviews
{
    std::array<std::vector<float>, WaveGenerator::numShapes> tables;
};

WaveTableBuffer::WaveTableBuffer()
    : juce::AudioBuffer<float> (1, guardBefore + WaveGenerator::tableSize + guardAfter)
{
    clear();
}

void WaveTableBuffer::setCycle (const float* cycle) noexcept
{
    constexpr int n = WaveGenerator::tableSize;
    float* samples = getWritePointer (0);
    std::copy (cycle, cycle + n, samples + guardBefore);
    samples[0] = cycle[n - 1];
    std::copy (cycle, cycle + guardAfter, samples + guardBefore + n);
}

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr int tableMask = WaveGenerator::tableSize - 1;

const juce::Identifier waveTypeId ("waveType");
const juce::Identifier volumeId ("volume");
const juce::Identifier panId ("pan");
const juce::Identifier skewId ("skew");
const juce::Identifier blepOvertoneDepthId ("blepOvertoneDepth");
const juce::Identifier phaseAngleTargetId ("phaseAngleTarget");
const juce::Identifier stereoId ("stereo");
const juce::Identifier hardSyncId ("hardSync");
const juce::Identifier toneOffsetId ("toneOffset");

double wrapPhase (double phase) noexcept
{
    // Phases mostly arrive inside one cycle already, where the remainder is the phase itself: no
    // library call per sample for them.
    if (phase >= 0.0 && phase < twoPi)
        return phase;
    double wrapped = std::fmod (phase, twoPi);
    if (wrapped < 0.0)
        wrapped += twoPi;
    return wrapped < twoPi ? wrapped : 0.0;
}

double warp (double phase, double skew) noexcept
{
    return wrapPhase (phase + skew * std::cos (phase));
}

// One expression for a float and for four floats side by side, so that every lane of a vector
// read does the scalar read's operations in the scalar read's order.
template <typename Value>
Value catmullRom (Value ym1, Value y0, Value y1, Value y2, Value t) noexcept
{
    return y0 + t * 0.5f * (y1 - ym1) + t * t * (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
           t * t * t * (1.5f * y0 - 0.5f * ym1 - 1.5f * y1 + 0.5f * y2);
}

float readTable (const float* table, int k, float t) noexcept
{
    return catmullRom (table[(k - 1) & tableMask], table[k], table[(k + 1) & tableMask], table[(k + 2) & tableMask], t);
}

// A phase's place in a table: the sample before it and the fraction past that sample.
struct TablePlace
{
    int k;
    float t;
};

TablePlace placeOf (float phase) noexcept
{
    // Callers mostly pass phases already inside one cycle; fmod only for the others (and NaN).
    double wrapped = phase;
    if (!(wrapped >= 0.0 && wrapped < twoPi))
        wrapped = std::isfinite (phase) ? wrapPhase (phase) : 0.0;
    const double position = wrapped * (WaveGenerator::tableSize / twoPi);
    const int k0 = static_cast<int> (position);
    return { k0 & tableMask, static_cast<float> (position - k0) };
}

#if defined(__SSE4_1__)
using Float4 = float __attribute__ ((vector_size (16)));

// Four reads of one table side by side for phases inside the cycle (0 <= phase < 2pi), where
// placeOf needs no wrap: each lane takes placeOf's double position and readTable's float
// interpolation, the same operations in the same order, so the values are the scalar ones to the
// bit. The table is a WaveTableBuffer's cycle, whose neighbours let one load take a sample's four
// neighbours. Returns false, writing nothing, when any phase needs the wrap (or is not a number).
bool readFourInCycle (const float* table, const float* phases, float* out) noexcept
{
    const __m128 phase = _mm_loadu_ps (phases);
    const __m128d low = _mm_cvtps_pd (phase);
    const __m128d high = _mm_cvtps_pd (_mm_movehl_ps (phase, phase));
    const __m128d zero = _mm_setzero_pd(), cycle = _mm_set1_pd (twoPi);
    const __m128d lowInside = _mm_and_pd (_mm_cmpge_pd (low, zero), _mm_cmplt_pd (low, cycle));
    const __m128d highInside = _mm_and_pd (_mm_cmpge_pd (high, zero), _mm_cmplt_pd (high, cycle));
    if ((_mm_movemask_pd (lowInside) & _mm_movemask_pd (highInside)) != 3)
        return false;

    const __m128d scale = _mm_set1_pd (WaveGenerator::tableSize / twoPi);
    const __m128d lowPosition = _mm_mul_pd (low, scale);
    const __m128d highPosition = _mm_mul_pd (high, scale);
    const __m128i lowK = _mm_cvttpd_epi32 (lowPosition);
    const __m128i highK = _mm_cvttpd_epi32 (highPosition);
    const __m128 lowT = _mm_cvtpd_ps (_mm_sub_pd (lowPosition, _mm_cvtepi32_pd (lowK)));
    const __m128 highT = _mm_cvtpd_ps (_mm_sub_pd (highPosition, _mm_cvtepi32_pd (highK)));
    const __m128i k = _mm_and_si128 (_mm_unpacklo_epi64 (lowK, highK), _mm_set1_epi32 (tableMask));

    // Row j holds sample j's neighbours k - 1 .. k + 2; transposed, row 0 holds every sample's
    // k - 1, row 1 its k, and so on.
    __m128 ym1 = _mm_loadu_ps (table + _mm_cvtsi128_si32 (k) - 1);
    __m128 y0 = _mm_loadu_ps (table + _mm_extract_epi32 (k, 1) - 1);
    __m128 y1 = _mm_loadu_ps (table + _mm_extract_epi32 (k, 2) - 1);
    __m128 y2 = _mm_loadu_ps (table + _mm_extract_epi32 (k, 3) - 1);
    _MM_TRANSPOSE4_PS (ym1, y0, y1, y2);

    const Float4 result =
        catmullRom<Float4> ((Float4) ym1, (Float4) y0, (Float4) y1, (Float4) y2, (Float4) _mm_movelh_ps (lowT, highT));
    _mm_storeu_ps (out, (__m128) result);
    return true;
}
#endif

#if defined(__SSE4_1__)
using Float8 = float __attribute__ ((vector_size (32)));

bool hasEightLaneFloats() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// readFourInCycle for eight phases, on processors with AVX: the same operations per lane in the
// same order (no fused multiply-adds: AVX alone has none), so the values are the scalar ones to
// the bit. catmullRom's expression is written out here: a call would be built without AVX.
__attribute__ ((target ("avx"), always_inline)) inline bool readEightInCycle (const float* table, const float* phases,
                                                                              float* out) noexcept
{
    const __m256 phase = _mm256_loadu_ps (phases);
    const __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (phase));
    const __m256d high = _mm256_cvtps_pd (_mm256_extractf128_ps (phase, 1));
    const __m256d zero = _mm256_setzero_pd(), cycle = _mm256_set1_pd (twoPi);
    const __m256d lowInside =
        _mm256_and_pd (_mm256_cmp_pd (low, zero, _CMP_GE_OQ), _mm256_cmp_pd (low, cycle, _CMP_LT_OQ));
    const __m256d highInside =
        _mm256_and_pd (_mm256_cmp_pd (high, zero, _CMP_GE_OQ), _mm256_cmp_pd (high, cycle, _CMP_LT_OQ));
    if ((_mm256_movemask_pd (lowInside) & _mm256_movemask_pd (highInside)) != 0xf)
        return false;

    const __m256d scale = _mm256_set1_pd (WaveGenerator::tableSize / twoPi);
    const __m256d lowPosition = _mm256_mul_pd (low, scale);
    const __m256d highPosition = _mm256_mul_pd (high, scale);
    const __m128i lowK = _mm256_cvttpd_epi32 (lowPosition);
    const __m128i highK = _mm256_cvttpd_epi32 (highPosition);
    const __m128 lowT = _mm256_cvtpd_ps (_mm256_sub_pd (lowPosition, _mm256_cvtepi32_pd (lowK)));
    const __m128 highT = _mm256_cvtpd_ps (_mm256_sub_pd (highPosition, _mm256_cvtepi32_pd (highK)));
    const __m128i mask = _mm_set1_epi32 (tableMask);
    const __m128i kLow = _mm_and_si128 (lowK, mask), kHigh = _mm_and_si128 (highK, mask);

    // As in readFourInCycle, per half of the lanes.
    __m128 am1 = _mm_loadu_ps (table + _mm_cvtsi128_si32 (kLow) - 1);
    __m128 a0 = _mm_loadu_ps (table + _mm_extract_epi32 (kLow, 1) - 1);
    __m128 a1 = _mm_loadu_ps (table + _mm_extract_epi32 (kLow, 2) - 1);
    __m128 a2 = _mm_loadu_ps (table + _mm_extract_epi32 (kLow, 3) - 1);
    _MM_TRANSPOSE4_PS (am1, a0, a1, a2);
    __m128 bm1 = _mm_loadu_ps (table + _mm_cvtsi128_si32 (kHigh) - 1);
    __m128 b0 = _mm_loadu_ps (table + _mm_extract_epi32 (kHigh, 1) - 1);
    __m128 b1 = _mm_loadu_ps (table + _mm_extract_epi32 (kHigh, 2) - 1);
    __m128 b2 = _mm_loadu_ps (table + _mm_extract_epi32 (kHigh, 3) - 1);
    _MM_TRANSPOSE4_PS (bm1, b0, b1, b2);

    // (A lambda would be built without AVX.)
    const Float8 ym1 = (Float8) _mm256_insertf128_ps (_mm256_castps128_ps256 (am1), bm1, 1);
    const Float8 y0 = (Float8) _mm256_insertf128_ps (_mm256_castps128_ps256 (a0), b0, 1);
    const Float8 y1 = (Float8) _mm256_insertf128_ps (_mm256_castps128_ps256 (a1), b1, 1);
    const Float8 y2 = (Float8) _mm256_insertf128_ps (_mm256_castps128_ps256 (a2), b2, 1);
    const Float8 t = (Float8) _mm256_insertf128_ps (_mm256_castps128_ps256 (lowT), highT, 1);
    const Float8 result = y0 + t * 0.5f * (y1 - ym1) + t * t * (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                          t * t * t * (1.5f * y0 - 0.5f * ym1 - 1.5f * y1 + 0.5f * y2);
    _mm256_storeu_ps (out, (__m256) result);
    return true;
}

// readEightInCycle from start on, eight phases at a time in one loop, up to the first eight that
// need the wrap (or the last whole eight before numSamples); returns where it stopped.
__attribute__ ((target ("avx"))) int readEightsInCycle (const float* table, const float* phases, float* out, int start,
                                                        int numSamples) noexcept
{
    int i = start;
    for (; i + 8 <= numSamples; i += 8)
        if (!readEightInCycle (table, phases + i, out + i))
            break;
    return i;
}

bool hasEightLaneGathers() noexcept
{
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
}

// readEightsInCycle on processors with AVX2, which gathers each sample's four neighbours instead
// of loading and transposing them: the same positions, values and operations per lane.
__attribute__ ((target ("avx2"))) int readEightsGathered (const float* table, const float* phases, float* out,
                                                          int start, int numSamples) noexcept
{
    const __m256d zero = _mm256_setzero_pd(), cycle = _mm256_set1_pd (twoPi);
    const __m256d scale = _mm256_set1_pd (WaveGenerator::tableSize / twoPi);
    const __m256i mask = _mm256_set1_epi32 (tableMask);
    int i = start;
    for (; i + 8 <= numSamples; i += 8)
    {
        const __m256 phase = _mm256_loadu_ps (phases + i);
        const __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (phase));
        const __m256d high = _mm256_cvtps_pd (_mm256_extractf128_ps (phase, 1));
        const __m256d lowInside =
            _mm256_and_pd (_mm256_cmp_pd (low, zero, _CMP_GE_OQ), _mm256_cmp_pd (low, cycle, _CMP_LT_OQ));
        const __m256d highInside =
            _mm256_and_pd (_mm256_cmp_pd (high, zero, _CMP_GE_OQ), _mm256_cmp_pd (high, cycle, _CMP_LT_OQ));
        if ((_mm256_movemask_pd (lowInside) & _mm256_movemask_pd (highInside)) != 0xf)
            break;

        const __m256d lowPosition = _mm256_mul_pd (low, scale);
        const __m256d highPosition = _mm256_mul_pd (high, scale);
        const __m128i lowK = _mm256_cvttpd_epi32 (lowPosition);
        const __m128i highK = _mm256_cvttpd_epi32 (highPosition);
        const __m128 lowT = _mm256_cvtpd_ps (_mm256_sub_pd (lowPosition, _mm256_cvtepi32_pd (lowK)));
        const __m128 highT = _mm256_cvtpd_ps (_mm256_sub_pd (highPosition, _mm256_cvtepi32_pd (highK)));
        const __m256i k = _mm256_and_si256 (_mm256_set_m128i (highK, lowK), mask);

        const Float8 ym1 = (Float8) _mm256_i32gather_ps (table - 1, k, 4);
        const Float8 y0 = (Float8) _mm256_i32gather_ps (table, k, 4);
        const Float8 y1 = (Float8) _mm256_i32gather_ps (table + 1, k, 4);
        const Float8 y2 = (Float8) _mm256_i32gather_ps (table + 2, k, 4);
        const Float8 t = (Float8) _mm256_set_m128 (highT, lowT);
        const Float8 result = y0 + t * 0.5f * (y1 - ym1) + t * t * (ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                              t * t * t * (1.5f * y0 - 0.5f * ym1 - 1.5f * y1 + 0.5f * y2);
        _mm256_storeu_ps (out + i, (__m256) result);
    }
    return i;
}
#endif

// Below one octave up (the LFO case) the octave blend reduces to table 0.
bool readsFirstTableOnly (const WaveTableSet& set, float ratio) noexcept
{
    return !(ratio > 1.0f) || set.count == 1;
}

float readSet (const WaveTableSet* set, float phase, float ratio) noexcept
{
    if (set == nullptr || set->count == 0)
        return 0.0f;

    const TablePlace place = placeOf (phase);
    if (readsFirstTableOnly (*set, ratio))
        return readTable (set->reads[0], place.k, place.t);

    const float octave = std::min (std::log2 (ratio), static_cast<float> (WaveGenerator::numTables));
    const int g = static_cast<int> (octave);
    const float fraction = octave - static_cast<float> (g);
    const int last = set->count - 1;
    auto at = [&] (int index)
    { return readTable (set->reads[static_cast<size_t> (juce::jlimit (0, last, index))], place.k, place.t); };
    return catmullRom (at (g - 1), at (g), at (g + 1), at (g + 2), fraction);
}

template <typename Value>
Value readFinite (const juce::ValueTree& tree, const juce::Identifier& key, Value fallback, Value low, Value high)
{
    if (!tree.hasProperty (key))
        return fallback;
    const auto value = static_cast<double> (tree.getProperty (key));
    if (!std::isfinite (value))
        return fallback;
    return static_cast<Value> (juce::jlimit (static_cast<double> (low), static_cast<double> (high), value));
}

// What one render pass uses, read once at its start so that concurrent changes cannot mix.
struct RenderSettings
{
    double skew = 0.0;
    double toneRatio = 1.0;
    int overtoneDepth = 128;
    bool octaveTables = true;
};

// A discontinuity between samples j - 1 and j % N: fraction is how far past sample j - 1 it lies
// (0 exclusive .. 1 inclusive), height the size of the jump (step) or of the change of slope per
// sample (slope).
struct Correction
{
    int j;
    double fraction;
    double height;
};
} // namespace

//==================================================================================================
class WaveGenerator::WaveRenderer : public juce::Thread
{
public:
    explicit WaveRenderer (WaveGenerator& generator)
        : juce::Thread ("wave renderer")
        , owner (generator)
        , fft (WaveGenerator::tableOrder)
    {
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            // Busy is raised before the pending bits are taken, so isRenderPending has no gap.
            owner.isRendererBusy = true;
            const int work = owner.pendingWork.exchange (0);
            if (work == 0)
            {
                owner.isRendererBusy = false;
                // While a replaced set is still pinned by a reader, look again shortly.
                const bool tablesFreed = owner.tables.reclaim();
                const bool previewsFreed = owner.previews.reclaim();
                wait (tablesFreed && previewsFreed ? -1 : 2);
                continue;
            }

            if ((work & renderBit) != 0 || !hasRendered)
            {
                if (!renderAll (readSettings()))
                    break;
                hasRendered = true;
                publishPreviews();
                install (true);
            }
            else
            {
                install (false);
            }
            owner.tables.reclaim();
            owner.previews.reclaim();
        }
        owner.isRendererBusy = false;
    }

private:
    RenderSettings readSettings()
    {
        if (owner.isNoiseSeedPending.exchange (false))
            noiseRandom.setSeed (owner.noiseSeed.load());

        RenderSettings settings;
        const float skewValue = owner.skew.load();
        settings.skew = std::isfinite (skewValue) ? juce::jlimit (-1.0, 1.0, static_cast<double> (skewValue)) : 0.0;
        settings.toneRatio = std::pow (2.0, static_cast<double> (owner.toneOffset.load()) / 12.0);
        settings.overtoneDepth = juce::jlimit (1, tableSize / 2, static_cast<int> (owner.blepOvertoneDepth.load()));
        settings.octaveTables = owner.octaveTables.load();
        return settings;
    }

    float* table (int shape, int index) noexcept
    {
        return rendered.data() + (static_cast<size_t> (shape) * numTables + static_cast<size_t> (index)) * tableSize;
    }

    // False when the thread was asked to exit before it finished.
    bool renderAll (const RenderSettings& settings)
    {
        rendered.resize (static_cast<size_t> (numShapes * numTables * tableSize));
        spectrum.resize (static_cast<size_t> (2 * tableSize));
        work.resize (static_cast<size_t> (2 * tableSize));
        renderedCount = settings.octaveTables ? numTables : 1;

        for (int shape = 0; shape < numShapes; ++shape)
        {
            if (threadShouldExit())
                return false;
            renderNaive (shape, settings);
            if (!bandLimit (shape, settings))
                return false;
        }
        return true;
    }

    static double naiveSample (int shape, double theta, juce::Random& random)
    {
        const double c = std::fmod (theta + pi, twoPi);
        switch (shape)
        {
            case WaveShape::sineWave:
                return std::sin (theta);
            case WaveShape::fallingSawWave:
                return 1.0 - c / pi;
            case WaveShape::risingSawWave:
                return c / pi - 1.0;
            case WaveShape::triangleWave:
            {
                const double f = std::fmod (theta + pi * 0.5, twoPi) / twoPi;
                return ((f < 0.5 ? 2.0 * f : 1.0 - 2.0 * (f - 0.5)) - 0.5) * 2.0;
            }
            case WaveShape::squareWave:
                return theta < pi ? 1.0 : -1.0;
            default:
                return 2.0 * (random.nextDouble() - 0.5);
        }
    }

    // The shape sampled at the warped phase, with two-point corrections (the residuals of a
    // band-limited step and ramp) at every jump and corner between two samples, so that the table
    // holds little aliasing before the FFT cuts the harmonics.
    void renderNaive (int shape, const RenderSettings& settings)
    {
        constexpr int n = tableSize;
        float* out = table (shape, 0);
        const double phaseStep = twoPi * settings.toneRatio / n;

        int numSteps = 0, numSlopes = 0;
        auto addStep = [&] (int j, double fraction, double height)
        {
            if (numSteps < maxCorrections)
                steps[static_cast<size_t> (numSteps++)] = { j, fraction, height };
        };
        auto addSlope = [&] (int j, double fraction, double height)
        {
            if (numSlopes < maxCorrections)
                slopes[static_cast<size_t> (numSlopes++)] = { j, fraction, height };
        };

        double previousTheta = 0.0;
        // One sample past the end closes the cycle, so a jump between the last and the first
        // sample is corrected too.
        for (int j = 0; j <= n; ++j)
        {
            const double phi = wrapPhase (static_cast<double> (j) * phaseStep);
            const double theta = warp (phi, settings.skew);
            if (j < n)
                out[j] = static_cast<float> (naiveSample (shape, theta, noiseRandom));

            if (j > 0 && shape != WaveShape::sineWave && shape != WaveShape::noiseWave)
            {
                // The warp is monotonic for |skew| <= 1, so a falling phase means it wrapped.
                const double delta = theta >= previousTheta ? theta - previousTheta : theta + twoPi - previousTheta;
                auto crossing = [&] (double edge) -> double
                {
                    for (double e : { edge, edge + twoPi })
                        if (e > previousTheta && e <= previousTheta + delta && delta > 0.0)
                            return (e - previousTheta) / delta;
                    return -1.0;
                };

                switch (shape)
                {
                    case WaveShape::fallingSawWave:
                    case WaveShape::risingSawWave:
                        if (const double f = crossing (pi); f > 0.0)
                            addStep (j, f, shape == WaveShape::fallingSawWave ? 2.0 : -2.0);
                        break;
                    case WaveShape::squareWave:
                        if (const double f = crossing (pi); f > 0.0)
                            addStep (j, f, -2.0);
                        if (const double f = crossing (twoPi); f > 0.0)
                            addStep (j, f, 2.0);
                        break;
                    case WaveShape::triangleWave:
                        // The slope turns from +2/pi to -2/pi per radian at the peak and back at the
                        // trough; per sample that is 4/pi times the phase step.
                        if (const double f = crossing (pi * 0.5); f > 0.0)
                            addSlope (j, f, -4.0 / pi * delta);
                        if (const double f = crossing (pi * 1.5); f > 0.0)
                            addSlope (j, f, 4.0 / pi * delta);
                        break;
                    default:
                        break;
                }
            }
            previousTheta = theta;
        }

        for (int i = 0; i < numSteps; ++i)
        {
            const auto& s = steps[static_cast<size_t> (i)];
            const double d = s.fraction;
            out[s.j - 1] += static_cast<float> (s.height * (1.0 - d) * (1.0 - d) * 0.5);
            out[s.j & tableMask] -= static_cast<float> (s.height * d * d * 0.5);
        }
        for (int i = 0; i < numSlopes; ++i)
        {
            const auto& s = slopes[static_cast<size_t> (i)];
            const double d = s.fraction;
            out[s.j - 1] += static_cast<float> (s.height * (1.0 - d) * (1.0 - d) * (1.0 - d) / 6.0);
            out[s.j & tableMask] += static_cast<float> (s.height * d * d * d / 6.0);
        }
    }

    static void zeroBins (float* complexData, int from, int to) noexcept
    {
        for (int bin = from; bin <= to; ++bin)
            complexData[2 * bin] = complexData[2 * bin + 1] = 0.0f;
    }

    bool bandLimit (int shape, const RenderSettings& settings)
    {
        constexpr int half = tableSize / 2;
        float* table0 = table (shape, 0);

        std::fill (spectrum.begin(), spectrum.end(), 0.0f);
        std::copy (table0, table0 + tableSize, spectrum.begin());
        fft.performRealOnlyForwardTransform (spectrum.data());
        zeroBins (spectrum.data(), 0, 0);
        if (settings.overtoneDepth < half)
            zeroBins (spectrum.data(), settings.overtoneDepth + 1, half);

        std::copy (spectrum.begin(), spectrum.end(), work.begin());
        fft.performRealOnlyInverseTransform (work.data());
        std::copy (work.begin(), work.begin() + tableSize, table0);

        for (int k = 1; k < renderedCount; ++k)
        {
            if (threadShouldExit())
                return false;
            // Table k keeps the harmonics below 2048 / 2^k.
            std::copy (spectrum.begin(), spectrum.end(), work.begin());
            zeroBins (work.data(), half >> k, half);
            fft.performRealOnlyInverseTransform (work.data());
            std::copy (work.begin(), work.begin() + tableSize, table (shape, k));
        }
        return true;
    }

    void publishPreviews()
    {
        auto set = std::make_unique<WaveShapePreviews>();
        for (int shape = 0; shape < numShapes; ++shape)
            set->tables[(size_t) shape].assign (table (shape, 0), table (shape, 0) + tableSize);
        owner.previews.publish (std::move (set));
    }

    // Publishes the selected shape's tables; without a new render only when the shape changed.
    void install (bool afterRender)
    {
        if (threadShouldExit())
            return;
        const int shape = owner.waveType.load();
        if (!afterRender && shape == installedShape)
            return;

        auto set = std::make_unique<WaveTableSet>();
        set->count = renderedCount;
        for (int k = 0; k < renderedCount; ++k)
        {
            auto* buffer = set->buffers.add (new WaveTableBuffer());
            buffer->setCycle (table (shape, k));
            set->reads[static_cast<size_t> (k)] = buffer->getCycle();
        }
        owner.tables.publish (std::move (set));
        installedShape = shape;
        ++owner.installedCount;
        owner.sendChangeMessage();
    }

    WaveGenerator& owner;
    juce::dsp::FFT fft;
    juce::Random noiseRandom;
    std::vector<float> rendered; // numShapes x numTables tables of tableSize samples
    std::vector<float> spectrum, work;
    std::array<Correction, maxCorrections> steps{}, slopes{};
    int renderedCount = numTables;
    int installedShape = -1;
    bool hasRendered = false;
};

//==================================================================================================
WaveGenerator::WaveGenerator()
    : renderer (std::make_unique<WaveRenderer> (*this))
{
    phaseAngle.reset (static_cast<int> (44100 * 0.05));
    ratioRamp.reset (static_cast<int> (44100 * 0.05));
}

WaveGenerator::~WaveGenerator()
{
    // Cooperative stop: the render loop checks the flag between FFTs, so this returns quickly and
    // the thread is never killed.
    renderer->signalThreadShouldExit();
    renderer->notify();
    renderer->waitForThreadToExit (-1);
}

void WaveGenerator::requestWork (int bits)
{
    pendingWork.fetch_or (bits);
    const juce::ScopedLock sl (rendererStartLock);
    // The thread starts at the first request, so generators that are never asked to render cost
    // no thread; afterwards it waits for work until the generator is destroyed.
    if (!rendererStarted)
        rendererStarted = renderer->startThread();
    else
        renderer->notify();
}

void WaveGenerator::setWaveType (int shape)
{
    shape = juce::jlimit (0, numShapes - 1, shape);
    if (waveType.exchange (shape) != shape)
        requestWork (installBit);
}

void WaveGenerator::setOvertoneLimit (float harmonic)
{
    if (!std::isfinite (harmonic))
        return;
    blepOvertoneDepth = juce::jlimit (1.0f, static_cast<float> (tableSize / 2), harmonic);
    requestWork (renderBit);
}

void WaveGenerator::setToneOffset (float semitones)
{
    toneOffset =
        std::isfinite (semitones) ? juce::jlimit (-maxToneOffsetSemitones, maxToneOffsetSemitones, semitones) : 0.0f;
}

void WaveGenerator::rerender()
{
    requestWork (renderBit);
}

void WaveGenerator::setNoiseSeed (juce::int64 seed)
{
    noiseSeed = seed;
    isNoiseSeedPending = true;
}

void WaveGenerator::setPhaseIncrement (float radians)
{
    if (!std::isfinite (radians))
        radians = 0.0f;
    phaseIncrement = radians;
    effectiveIncrement = radians * ratioAtRate.load();
}

void WaveGenerator::setSampleRate (float rate)
{
    if (!std::isfinite (rate) || rate <= 0.0f)
        return;
    sampleRate = rate;
    prepared = true;
    // reset (steps) restarts each ramp at its target.
    const juce::ScopedLock sl (rampLock);
    phaseAngle.reset (static_cast<int> (std::floor (rate * 0.05f)));
    ratioRamp.reset (static_cast<int> (std::floor (rate * 0.1f)));
    ratioAtRate = ratioRamp.getCurrentValue();
}

void WaveGenerator::setPhaseAngleTarget (float radians)
{
    if (!std::isfinite (radians))
        return;
    const juce::ScopedLock sl (rampLock);
    phaseAngle.setTargetValue (radians);
    phaseAngleTarget = radians;
}

float WaveGenerator::warpPhase (float phase) const noexcept
{
    if (!std::isfinite (phase))
        return 0.0f;
    const float skewValue = skew.load (std::memory_order_relaxed);
    const double s = std::isfinite (skewValue) ? juce::jlimit (-1.0, 1.0, static_cast<double> (skewValue)) : 0.0;
    return static_cast<float> (s != 0.0 ? warp (phase, s) : wrapPhase (phase));
}

float WaveGenerator::getSample (float phase, float ratio) const noexcept
{
    SnapshotPublisher<WaveTableSet>::ReadScope scope (tables);
    return readSet (scope.get(), phase, ratio);
}

std::vector<float> WaveGenerator::getRenderedShape (int shape) const
{
    const SnapshotPublisher<WaveShapePreviews>::ReadScope scope (previews);
    if (scope.get() == nullptr || !juce::isPositiveAndBelow (shape, numShapes))
        return {};
    return scope.get()->tables[(size_t) shape];
}

WaveGenerator::ScopedReader::ScopedReader (const WaveGenerator& generator) noexcept
    : scope (generator.tables)
{
}

float WaveGenerator::ScopedReader::getSample (float phase, float ratio) const noexcept
{
    return readSet (scope.get(), phase, ratio);
}

void WaveGenerator::ScopedReader::getSamples (const float* phases, float* out, int numSamples,
                                              float ratio) const noexcept
{
    const auto* set = scope.get();
    if (set == nullptr || set->count == 0 || !readsFirstTableOnly (*set, ratio))
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = readSet (set, phases[i], ratio);
        return;
    }

    // The LFO case: one table for the whole block, its checks made once, four samples at a time
    // where the processor allows.
    const float* table = set->reads[0];
    auto readOne = [table] (float phase)
    {
        const TablePlace place = placeOf (phase);
        return readTable (table, place.k, place.t);
    };
    int i = 0;
#if defined(__SSE4_1__)
    if (hasEightLaneFloats())
        while (i + 8 <= numSamples)
        {
            i = hasEightLaneGathers() ? readEightsGathered (table, phases, out, i, numSamples)
                                      : readEightsInCycle (table, phases, out, i, numSamples);
            if (i + 8 > numSamples)
                break;
            for (int j = i; j < i + 8; ++j)
                out[j] = readOne (phases[j]);
            i += 8;
        }
    for (; i + 4 <= numSamples; i += 4)
        if (!readFourInCycle (table, phases + i, out + i))
            for (int j = i; j < i + 4; ++j)
                out[j] = readOne (phases[j]);
#endif
    for (; i < numSamples; ++i)
        out[i] = readOne (phases[i]);
}

void WaveGenerator::restoreState (const juce::ValueTree& tree)
{
    int shape = 0;
    if (tree.hasProperty (waveTypeId))
    {
        const auto stored = static_cast<double> (tree.getProperty (waveTypeId));
        if (std::isfinite (stored) && stored >= 0.0 && stored < numShapes)
            shape = static_cast<int> (stored);
    }
    waveType = shape;

    volume = readFinite (tree, volumeId, volume.load(), 0.0f, 1.0f);
    pan = readFinite (tree, panId, pan.load(), 0.0f, 1.0f);
    skew = readFinite (tree, skewId, skew.load(), -1.0f, 1.0f);
    blepOvertoneDepth = readFinite (tree, blepOvertoneDepthId, 64.0f, 1.0f, static_cast<float> (tableSize / 2));
    const float angle = readFinite (tree, phaseAngleTargetId, phaseAngleTarget.load(), -1.0e6f, 1.0e6f);
    {
        const juce::ScopedLock sl (rampLock);
        phaseAngle.setTargetValue (angle);
        phaseAngleTarget = angle;
    }
    stereo = tree.hasProperty (stereoId) && static_cast<bool> (tree.getProperty (stereoId));
    hardSync = true;
    setToneOffset (readFinite (tree, toneOffsetId, 0.0f, -maxToneOffsetSemitones, maxToneOffsetSemitones));

    requestWork (renderBit | installBit);
}

void WaveGenerator::saveState (juce::ValueTree& tree) const
{
    tree.setProperty (waveTypeId, waveType.load(), nullptr);
    tree.setProperty (volumeId, volume.load(), nullptr);
    tree.setProperty (panId, pan.load(), nullptr);
    tree.setProperty (skewId, skew.load(), nullptr);
    tree.setProperty (blepOvertoneDepthId, blepOvertoneDepth.load(), nullptr);
    tree.setProperty (phaseAngleTargetId, phaseAngleTarget.load(), nullptr);
    tree.setProperty (stereoId, stereo.load(), nullptr);
    tree.setProperty (hardSyncId, hardSync.load(), nullptr);
    tree.setProperty (toneOffsetId, toneOffset.load(), nullptr);
}
