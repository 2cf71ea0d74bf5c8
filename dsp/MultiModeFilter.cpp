#include "dsp/MultiModeFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

// Kept inline: the kernels call it once per chunk.
__attribute__ ((always_inline)) inline int
MultiModeFilter::Cascade::nextSharedChunk (int numStages, int numSamples, int position, double (&c)[5]) noexcept
{
    // The chunks of process, with the first section's ramp standing for all of them.
    auto& ramp = ramps[0];
    const bool isGliding = settledStages < numStages && ramp.isMoving();
    const int length = isGliding ? std::min (glideChunkSamples, numSamples - position) : numSamples - position;
    if (isGliding)
        ramp.advance (length);
    for (size_t k = 0; k < 5; ++k)
        c[k] = ramp.current[k];
    return length;
}

namespace
{
constexpr double flushThreshold = 1.0e-8; // states this small are denormal-bound noise

MultiModeFilter::Biquad normalise (const std::array<float, 6>& c) noexcept
{
    // Normalised in single precision, as the designs have always been made.
    const float a0Inverse = 1.0f / c[3];
    MultiModeFilter::Biquad b;
    b.b0 = (double) (c[0] * a0Inverse);
    b.b1 = (double) (c[1] * a0Inverse);
    b.b2 = (double) (c[2] * a0Inverse);
    b.a1 = (double) (c[4] * a0Inverse);
    b.a2 = (double) (c[5] * a0Inverse);
    return b;
}

inline double readCoefficient (const MultiModeFilter::Biquad& b, int index) noexcept
{
    switch (index)
    {
        case 0:
            return b.b0;
        case 1:
            return b.b1;
        case 2:
            return b.b2;
        case 3:
            return b.a1;
        default:
            return b.a2;
    }
}

// Each cascade length has its own kernel, so that the loops over the sections unroll: calls
// run (std::integral_constant<int, n>{}) for a cascade of n sections, nothing for other counts.
template <typename Run>
void forStageCount (int numStages, Run&& run) noexcept
{
    static_assert (MultiModeFilter::maxStages == 8, "one case for every length a cascade can have");
    switch (numStages)
    {
        case 1:
            run (std::integral_constant<int, 1>{});
            break;
        case 2:
            run (std::integral_constant<int, 2>{});
            break;
        case 3:
            run (std::integral_constant<int, 3>{});
            break;
        case 4:
            run (std::integral_constant<int, 4>{});
            break;
        case 5:
            run (std::integral_constant<int, 5>{});
            break;
        case 6:
            run (std::integral_constant<int, 6>{});
            break;
        case 7:
            run (std::integral_constant<int, 7>{});
            break;
        case 8:
            run (std::integral_constant<int, 8>{});
            break;
        default:
            break;
    }
}

// Both channels of a stereo cascade run in the two lanes of one vector (the compiler's vector
// extension: SSE2 on x86-64, NEON on ARM); a single channel runs in plain doubles. Both use the
// same kernel, so a channel's output does not depend on whether its partner is filtered too.
using Double2 = double __attribute__ ((vector_size (16)));

// The transposed-direct-form-II sections (y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y)
// with the recursion regrouped so that each output waits on the previous one through a single
// multiply and subtract: y[n+1] = (b0 x[n+1] + (b1 x[n] + s2[n-1])) - a1 y[n]. The states s1 and
// s2 are formed from the carried values at the end of the run, so runs of any length continue
// one another. z[s] holds s1 and s2 of section s; c[s] holds b0, b1, b2, a1, a2.
template <int numStages, typename T>
struct RunState
{
    T xPrevious[numStages], yPrevious[numStages], s2Before[numStages];
};

// The glide of a cascade whose sections glide as one, told by its first section: the coefficients
// it stands at, their steps per sample, the samples left of it, and whether the cascade's chunks
// follow it (not once its sections are known to rest). A kernel may take whole chunks of it itself,
// as Cascade::nextSharedChunk would.
struct SharedGlide
{
    double* current;
    const double* step;
    int* countdown;
    bool isFollowed;
};

// The first sample of a run, from the carried states.
template <int numStages, typename T>
inline T startRun (T x, const T (&c)[numStages][5], const T (&z)[numStages][2], RunState<numStages, T>& r) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const T y = c[s][0] * x + z[s][0];
        r.xPrevious[s] = x;
        r.yPrevious[s] = y;
        r.s2Before[s] = z[s][1];
        x = y;
    }
    return x;
}

// Every later sample of a run.
template <int numStages, typename T>
inline T stepRun (T x, const T (&c)[numStages][5], RunState<numStages, T>& r) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const T y = (c[s][0] * x + (c[s][1] * r.xPrevious[s] + r.s2Before[s])) - c[s][3] * r.yPrevious[s];
        r.s2Before[s] = c[s][2] * r.xPrevious[s] - c[s][4] * r.yPrevious[s];
        r.xPrevious[s] = x;
        r.yPrevious[s] = y;
        x = y;
    }
    return x;
}

// The states to carry at the end of a run.
template <int numStages, typename T>
inline void endRun (const T (&c)[numStages][5], const RunState<numStages, T>& r, T (&z)[numStages][2]) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        z[s][0] = (c[s][1] * r.xPrevious[s] + r.s2Before[s]) - c[s][3] * r.yPrevious[s];
        z[s][1] = c[s][2] * r.xPrevious[s] - c[s][4] * r.yPrevious[s];
    }
}

template <int numStages, typename T, typename Load, typename Store>
void runSections (int numSamples, const T (&c)[numStages][5], T (&z)[numStages][2], Load load, Store store) noexcept
{
    if (numSamples <= 0)
        return;

    RunState<numStages, T> r;
    store (0, startRun (load (0), c, z, r));
    for (int i = 1; i < numSamples; ++i)
        store (i, stepRun (load (i), c, r));
    endRun (c, r, z);
}

template <int numStages>
void runMono (float* const samples, int numSamples, const double (&c)[numStages][5],
              double (&z)[numStages][1][2]) noexcept
{
    double z1[numStages][2];
    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 2; ++k)
            z1[s][k] = z[s][0][k];

    runSections<numStages> (
        numSamples, c, z1, [samples] (int i) { return (double) samples[i]; },
        [samples] (int i, double y) { samples[i] = (float) y; });

    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 2; ++k)
            z[s][0][k] = z1[s][k];
}

// The cascade kernel for one channel: every sample runs through all sections before the next one,
// so the recursions of different sections overlap in the processor instead of waiting on each
// other. The states are flushed at the end of the run.
template <int numStages>
void runMonoCascade (float* samples, int numSamples, const double (&coefficients)[MultiModeFilter::maxStages][5],
                     double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                     int channel) noexcept
{
    double c[numStages][5];
    double z[numStages][1][2];
    for (int s = 0; s < numStages; ++s)
    {
        for (int k = 0; k < 5; ++k)
            c[s][k] = coefficients[s][k];
        z[s][0][0] = states[s][channel][0];
        z[s][0][1] = states[s][channel][1];
    }

    runMono<numStages> (samples, numSamples, c, z);

    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 2; ++k)
        {
            const double v = z[s][0][k];
            states[s][channel][k] = std::abs (v) <= flushThreshold ? 0.0 : v;
        }
}

void runMonoCascadeForStages (int numStages, float* samples, int numSamples,
                              const double (&coefficients)[MultiModeFilter::maxStages][5],
                              double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                              int channel) noexcept
{
    forStageCount (numStages, [&] (auto stages) noexcept
                   { runMonoCascade<decltype (stages)::value> (samples, numSamples, coefficients, states, channel); });
}

// Whether no two of the channels share a sample within the block, so that the block may be read
// ahead of its writes.
template <int numChannels>
bool areDisjoint (float* const (&data)[numChannels], int numSamples) noexcept
{
    const auto bytes = (std::uintptr_t) numSamples * sizeof (float);
    for (int a = 0; a < numChannels; ++a)
        for (int b = a + 1; b < numChannels; ++b)
        {
            const auto pa = reinterpret_cast<std::uintptr_t> (data[a]);
            const auto pb = reinterpret_cast<std::uintptr_t> (data[b]);
            if (pa < pb + bytes && pb < pa + bytes)
                return false;
        }
    return true;
}

// Both channels of one run: the first sample alone, then, where the channels share no sample, four
// samples at a time with whole-vector loads and stores (the conversions between float and double
// are the scalar ones lane by lane, so the results stay the same to the bit).
template <int numStages>
void runStereo (float* left, float* right, int numSamples, const Double2 (&c)[numStages][5],
                Double2 (&z)[numStages][2]) noexcept
{
    if (numSamples <= 0)
        return;

    RunState<numStages, Double2> r;
    const auto load = [left, right] (int i) { return Double2{ (double) left[i], (double) right[i] }; };
    const auto store = [left, right] (int i, Double2 y)
    {
        left[i] = (float) y[0];
        right[i] = (float) y[1];
    };
    store (0, startRun (load (0), c, z, r));
    int i = 1;
#if defined(__SSE2__)
    float* const data[2] = { left, right };
    if (areDisjoint (data, numSamples))
    {
        for (; i + 4 <= numSamples; i += 4)
        {
            const __m128 l4 = _mm_loadu_ps (left + i);
            const __m128 r4 = _mm_loadu_ps (right + i);
            const __m128 low = _mm_unpacklo_ps (l4, r4);  // l0 r0 l1 r1
            const __m128 high = _mm_unpackhi_ps (l4, r4); // l2 r2 l3 r3
            const __m128 y0 = _mm_cvtpd_ps ((__m128d) stepRun ((Double2) _mm_cvtps_pd (low), c, r));
            const __m128 y1 =
                _mm_cvtpd_ps ((__m128d) stepRun ((Double2) _mm_cvtps_pd (_mm_movehl_ps (low, low)), c, r));
            const __m128 y2 = _mm_cvtpd_ps ((__m128d) stepRun ((Double2) _mm_cvtps_pd (high), c, r));
            const __m128 y3 =
                _mm_cvtpd_ps ((__m128d) stepRun ((Double2) _mm_cvtps_pd (_mm_movehl_ps (high, high)), c, r));
            const __m128 y01 = _mm_movelh_ps (y0, y1);
            const __m128 y23 = _mm_movelh_ps (y2, y3);
            _mm_storeu_ps (left + i, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (right + i, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (3, 1, 3, 1)));
        }
    }
#endif
    for (; i < numSamples; ++i)
        store (i, stepRun (load (i), c, r));
    endRun (c, r, z);
}

// Both channels of a cascade through a block in chunks, each chunk with the coefficients of its own
// (setChunk advances the glide and fills them; it returns false once the block is done). The states
// stay in the vector lanes from chunk to chunk, flushed at the end of each chunk as a run of one
// channel flushes them. Each lane does what runMonoCascade does for its channel.
template <int numStages, typename SetChunk>
void runStereoChunks (float* const* io, double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                      SetChunk setChunk) noexcept
{
    Double2 z2[numStages][2];
    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 2; ++k)
            z2[s][k] = Double2{ states[s][0][k], states[s][1][k] };

    double c[numStages][5];
    int position = 0, length = 0;
    while (setChunk (c, position, length))
    {
        Double2 c2[numStages][5];
        for (int s = 0; s < numStages; ++s)
            for (int k = 0; k < 5; ++k)
                c2[s][k] = Double2{ c[s][k], c[s][k] };

        runStereo<numStages> (io[0] + position, io[1] + position, length, c2, z2);

        for (int s = 0; s < numStages; ++s)
            for (int k = 0; k < 2; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    if (std::abs (z2[s][k][ch]) <= flushThreshold)
                        z2[s][k][ch] = 0.0;
    }

    for (int s = 0; s < numStages; ++s)
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 2; ++k)
                states[s][ch][k] = z2[s][k][ch];
}

// One sample of both channels through sections that all hold the same coefficients (a cascade of
// identical sections gliding as one): stepRun with one set of coefficients for every section.
template <int numStages>
inline Double2 stepSharedRun (Double2 x, const Double2 (&c)[5], RunState<numStages, Double2>& r) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const Double2 y = (c[0] * x + (c[1] * r.xPrevious[s] + r.s2Before[s])) - c[3] * r.yPrevious[s];
        r.s2Before[s] = c[2] * r.xPrevious[s] - c[4] * r.yPrevious[s];
        r.xPrevious[s] = x;
        r.yPrevious[s] = y;
        x = y;
    }
    return x;
}

// A state as a chunk of runStereoChunks leaves it: flushed to +0 when this small (a NaN is kept).
inline Double2 flushedState (Double2 v) noexcept
{
    using Bits2 = std::int64_t __attribute__ ((vector_size (16)));
    const Double2 magnitude = (Double2) ((Bits2) v & std::numeric_limits<std::int64_t>::max());
    return (Double2) ((Bits2) v & ~(Bits2) (magnitude <= flushThreshold));
}

// The first sample of a chunk of a gliding stereo cascade: each section's states are formed with
// the old coefficients c and flushed, and the sample starts from them with the new ones, as
// runStereoChunks does between chunks.
template <int numStages>
__attribute__ ((always_inline)) inline Double2
startSharedRun (Double2 x, const Double2 (&c)[5], const Double2 (&next)[5], RunState<numStages, Double2>& r) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const Double2 z0 = flushedState ((c[1] * r.xPrevious[s] + r.s2Before[s]) - c[3] * r.yPrevious[s]);
        const Double2 z1 = flushedState (c[2] * r.xPrevious[s] - c[4] * r.yPrevious[s]);
        const Double2 y = next[0] * x + z0;
        r.xPrevious[s] = x;
        r.yPrevious[s] = y;
        r.s2Before[s] = z1;
        x = y;
    }
    return x;
}

#if defined(__SSE2__)
// Four samples of both channels of a gliding stereo cascade from i, in place, with whole-vector
// loads and stores, as runStereo takes them. A chunk starts at row startRow (none when it is 4):
// the rows before it use the coefficients c, the rest next.
template <int numStages, int startRow>
__attribute__ ((always_inline)) inline void stepSharedStereoFour (float* left, float* right, int i,
                                                                  const Double2 (&c)[5], const Double2 (&next)[5],
                                                                  RunState<numStages, Double2>& r) noexcept
{
    const __m128 l4 = _mm_loadu_ps (left + i);
    const __m128 r4 = _mm_loadu_ps (right + i);
    const __m128 low = _mm_unpacklo_ps (l4, r4);
    const __m128 high = _mm_unpackhi_ps (l4, r4);
    const __m128 rows[4] = { low, _mm_movehl_ps (low, low), high, _mm_movehl_ps (high, high) };
    __m128 y[4];
    // Written out, so that the choice of each row is made when compiling.
    #pragma GCC unroll 4
    for (int row = 0; row < 4; ++row)
    {
        const auto x = (Double2) _mm_cvtps_pd (rows[row]);
        y[row] =
            _mm_cvtpd_ps ((__m128d) (row == startRow ? startSharedRun<numStages> (x, c, next, r)
                                                     : stepSharedRun<numStages> (x, row < startRow ? c : next, r)));
    }
    const __m128 y01 = _mm_movelh_ps (y[0], y[1]);
    const __m128 y23 = _mm_movelh_ps (y[2], y[3]);
    _mm_storeu_ps (left + i, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (2, 0, 2, 0)));
    _mm_storeu_ps (right + i, _mm_shuffle_ps (y01, y23, _MM_SHUFFLE (3, 1, 3, 1)));
}
#endif

// runStereoChunks for a cascade whose sections glide as one: nextChunk (position, c) advances the
// glide over the chunk from position, fills the chunk's coefficients and returns its length. The
// run goes on through the chunk ends, where the states are formed with the old coefficients,
// flushed and started from with the new ones, exactly as runStereoChunks ends one run and starts
// the next; so each lane does the same operations in the same order and the results are the same
// to the bit, without a run's set-up for every chunk.
template <int numStages, typename NextChunk>
__attribute__ ((always_inline)) inline void
runGlidingStereoBody (float* const* io, double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                      int numSamples, const SharedGlide& glide, NextChunk&& nextChunk) noexcept
{
    float* const left = io[0];
    float* const right = io[1];
    const auto load = [left, right] (int i) { return Double2{ (double) left[i], (double) right[i] }; };
    const auto store = [left, right] (int i, Double2 y)
    {
        left[i] = (float) y[0];
        right[i] = (float) y[1];
    };

    double own[5];
    int chunkEnd = nextChunk (0, own);
    Double2 c[5];
    for (int k = 0; k < 5; ++k)
        c[k] = Double2{ own[k], own[k] };

    RunState<numStages, Double2> r;
    Double2 x = load (0);
    for (int s = 0; s < numStages; ++s)
    {
        const Double2 y = c[0] * x + Double2{ states[s][0][0], states[s][1][0] };
        r.xPrevious[s] = x;
        r.yPrevious[s] = y;
        r.s2Before[s] = Double2{ states[s][0][1], states[s][1][1] };
        x = y;
    }
    store (0, x);

    // A glide with more than two chunks to go moves by step x 10 per chunk (the same product every
    // time), which the run adds in its lanes itself. The glide's own coefficients then lag behind c
    // until they are caught up (before nextChunk reads them, and at the end).
    static_assert (MultiModeFilter::glideChunkSamples == 10, "two chunks are five fours");
    Double2 stepPerChunk[5];
    for (int k = 0; k < 5; ++k)
        stepPerChunk[k] = Double2{ glide.step[k], glide.step[k] } * (double) MultiModeFilter::glideChunkSamples;
    bool isGlideBehind = false;
    const auto catchUpGlide = [&glide, &isGlideBehind, &c]() noexcept
    {
        if (!isGlideBehind)
            return;
        for (int k = 0; k < 5; ++k)
            glide.current[k] = c[k][0];
        isGlideBehind = false;
    };

#if defined(__SSE2__)
    float* const data[2] = { left, right };
    const bool canLoadRows = areDisjoint (data, numSamples);
#endif
    int i = 1;
    for (;;)
    {
#if defined(__SSE2__)
        // Four samples at a time, as runStereo does.
        if (canLoadRows)
            for (; i + 4 <= chunkEnd; i += 4)
                stepSharedStereoFour<numStages, 4> (left, right, i, c, c, r);
#endif
        for (; i < chunkEnd; ++i)
            store (i, stepSharedRun (load (i), c, r));
        if (i >= numSamples)
            break;

#if defined(__SSE2__)
        // Two chunks of a glide that goes on past them are five fours whose first samples are the
        // rows 0 and 2 of the first and third, so none of their samples goes one at a time.
        if (canLoadRows && i + 20 <= numSamples && glide.isFollowed && *glide.countdown > 20)
        {
            Double2 next[5], later[5];
            for (int k = 0; k < 5; ++k)
            {
                next[k] = c[k] + stepPerChunk[k];
                later[k] = next[k] + stepPerChunk[k];
            }
            *glide.countdown -= 20;
            isGlideBehind = true;
            stepSharedStereoFour<numStages, 0> (left, right, i, c, next, r);
            stepSharedStereoFour<numStages, 4> (left, right, i + 4, next, next, r);
            stepSharedStereoFour<numStages, 2> (left, right, i + 8, next, later, r);
            stepSharedStereoFour<numStages, 4> (left, right, i + 12, later, later, r);
            stepSharedStereoFour<numStages, 4> (left, right, i + 16, later, later, r);
            for (int k = 0; k < 5; ++k)
                c[k] = later[k];
            i += 20;
            chunkEnd = i;
            continue;
        }
#endif
        catchUpGlide();

        chunkEnd = i + nextChunk (i, own);
        Double2 next[5];
        for (int k = 0; k < 5; ++k)
            next[k] = Double2{ own[k], own[k] };
        store (i, startSharedRun<numStages> (load (i), c, next, r));
        for (int k = 0; k < 5; ++k)
            c[k] = next[k];
        ++i;
    }
    catchUpGlide();

    for (int s = 0; s < numStages; ++s)
    {
        const Double2 z0 = flushedState ((c[1] * r.xPrevious[s] + r.s2Before[s]) - c[3] * r.yPrevious[s]);
        const Double2 z1 = flushedState (c[2] * r.xPrevious[s] - c[4] * r.yPrevious[s]);
        for (int ch = 0; ch < 2; ++ch)
        {
            states[s][ch][0] = z0[ch];
            states[s][ch][1] = z1[ch];
        }
    }
}

template <int numStages, typename NextChunk>
void runGlidingStereo (float* const* io, double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                       int numSamples, const SharedGlide& glide, NextChunk&& nextChunk) noexcept
{
    runGlidingStereoBody<numStages> (io, states, numSamples, glide, nextChunk);
}

// The same for processors with 256-bit vectors (chosen when the program runs): the same two-lane
// operations in the same order, in the three-operand encoding, which spares the register copies
// the two-operand one needs.
template <int numStages, typename NextChunk>
#if defined(__x86_64__) || defined(__i386__)
__attribute__ ((target ("avx")))
#endif
void runGlidingStereoWide (float* const* io,
                           double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                           int numSamples, const SharedGlide& glide, NextChunk&& nextChunk) noexcept
{
    runGlidingStereoBody<numStages> (io, states, numSamples, glide, nextChunk);
}

// How the weights of a band sum run: stepping as ramps step, one per band for the rest of the block,
// or all four exactly 1 (a product with 1 is its other factor to the bit, so it is left out).
enum class BandWeights
{
    gliding,
    steady,
    unity
};

// One cascade's share of a paired pass: its two channels, the coefficients of its first sections
// and its states (filled by MultiModeFilter::fillLanes, left uninitialised before).
struct LaneCascade
{
    float* channels[2];
    double c[MultiModeFilter::maxStages][5];
    double (*states)[MultiModeFilter::maxChannels][2];
};

// The states of one cascade of a band sum (its coefficients come laid out in the band sum's set-up).
struct SumLane
{
    double (*states)[MultiModeFilter::maxChannels][2];
};

// The glides of the two cascades of a gliding pair, each told by its first section (its sections
// glide as one): the coefficients it stands at, their steps per sample, the samples left of it,
// and whether the cascade's chunks follow it (not once its sections are known to rest). The
// kernel may take whole chunks of it itself, as Cascade::nextSharedChunk would.
struct PairGlides
{
    double* current[2];
    const double* step[2];
    int* countdown[2];
    bool isFollowed[2];
};

// Steady stereo cascades of one order, two to the four lanes of one vector, for processors with
// 256-bit double vectors (chosen when the program runs, so that the build still runs everywhere
// else). Each lane does exactly the operations runStereoChunks does for its channel, in the same order
// and without fused multiply-adds, so the results are the same to the bit.
//
// Two such pairs may share one pass. Each sample of a section waits on the one before through a
// multiply and a subtraction, and one pair alone leaves the processor idle for most of that wait;
// the other pair's recursion, independent of it, fills the gap.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool canPairCascades = true;

bool hasFourLaneDoubles() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

using Double4 = double __attribute__ ((vector_size (32)));
using Float4 = float __attribute__ ((vector_size (16)));

// The four lanes back to float in one conversion (rounded as the scalar conversion rounds) and out
// to their channels.
__attribute__ ((target ("avx"))) inline void storeLanes (float* const (&data)[4], int i, Double4 x) noexcept
{
    const Float4 f = __builtin_convertvector(x, Float4);
    for (int lane = 0; lane < 4; ++lane)
        data[lane][i] = f[lane];
}

// One sample of the four lanes through the sections after the first sample: the recursion of
// runSections, written out here (a lambda would not take the caller's instruction set).
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline Double4
stepSections (Double4 x, const Double4 (&c)[numStages][5], Double4 (&xPrevious)[numStages],
              Double4 (&yPrevious)[numStages], Double4 (&s2Before)[numStages]) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 y = (c[s][0] * x + (c[s][1] * xPrevious[s] + s2Before[s])) - c[s][3] * yPrevious[s];
        s2Before[s] = c[s][2] * xPrevious[s] - c[s][4] * yPrevious[s];
        xPrevious[s] = x;
        yPrevious[s] = y;
        x = y;
    }
    return x;
}

// The lanes of one pair in a pass: a's left and right, then b's.
template <int numStages>
struct PairLanes
{
    float* data[4];
    Double4 c[numStages][5];
    Double4 xPrevious[numStages], yPrevious[numStages], s2Before[numStages];
};

// The first sample of a run through one pair's sections, from the states the cascades carry (every
// paired run starts so): x comes in as the sample and leaves as the last section's output.
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline void
startPair (PairLanes<numStages>& lanes, const LaneCascade& a, const LaneCascade& b, Double4& x) noexcept
{
    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 5; ++k)
            lanes.c[s][k] = Double4{ a.c[s][k], a.c[s][k], b.c[s][k], b.c[s][k] };
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 z0{ a.states[s][0][0], a.states[s][1][0], b.states[s][0][0], b.states[s][1][0] };
        const Double4 y = lanes.c[s][0] * x + z0;
        lanes.xPrevious[s] = x;
        lanes.yPrevious[s] = y;
        lanes.s2Before[s] = Double4{ a.states[s][0][1], a.states[s][1][1], b.states[s][0][1], b.states[s][1][1] };
        x = y;
    }
}

// A state as the cascade keeps it: values this small flushed to +0 (see flushThreshold), lane by
// lane as std::abs (v) <= flushThreshold ? 0.0 : v would (a NaN is kept).
__attribute__ ((target ("avx"), always_inline)) inline Double4 flushed (Double4 v) noexcept
{
    using Bits4 = std::int64_t __attribute__ ((vector_size (32)));
    const Double4 magnitude = (Double4) ((Bits4) v & std::numeric_limits<std::int64_t>::max());
    return (Double4) ((Bits4) v & ~(Bits4) (magnitude <= flushThreshold));
}

// The states at the end of a run, flushed, back into the pair's cascades.
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline void
finishPair (const PairLanes<numStages>& lanes, const LaneCascade& a, const LaneCascade& b) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const auto& c = lanes.c[s];
        const Double4 z0 = flushed ((c[1] * lanes.xPrevious[s] + lanes.s2Before[s]) - c[3] * lanes.yPrevious[s]);
        const Double4 z1 = flushed (c[2] * lanes.xPrevious[s] - c[4] * lanes.yPrevious[s]);
        for (int ch = 0; ch < 2; ++ch)
        {
            a.states[s][ch][0] = z0[ch];
            a.states[s][ch][1] = z1[ch];
            b.states[s][ch][0] = z0[2 + ch];
            b.states[s][ch][1] = z1[2 + ch];
        }
    }
}

template <int numStages, int numPairs>
__attribute__ ((target ("avx"))) void runPairedStereo (LaneCascade* const* cascades, int numSamples) noexcept
{
    PairLanes<numStages> pairs[numPairs];
    for (int p = 0; p < numPairs; ++p)
    {
        const auto& a = *cascades[2 * p];
        const auto& b = *cascades[2 * p + 1];
        auto& lanes = pairs[p];
        lanes.data[0] = a.channels[0];
        lanes.data[1] = a.channels[1];
        lanes.data[2] = b.channels[0];
        lanes.data[3] = b.channels[1];
        Double4 x{ (double) lanes.data[0][0], (double) lanes.data[1][0], (double) lanes.data[2][0],
                   (double) lanes.data[3][0] };
        startPair (lanes, a, b, x);
        storeLanes (lanes.data, 0, x);
    }

    int i = 1;
    // Four samples of the four channels at a time, turned into four samples of lanes and back by
    // transposes: whole-vector loads and stores in place of one per lane and sample. Conversions
    // between float and double are the scalar ones lane by lane, so the results stay the same to
    // the bit. Several pairs are given only channels that share no sample.
    if (numPairs > 1 || areDisjoint (pairs[0].data, numSamples))
    {
        for (; i + 4 <= numSamples; i += 4)
        {
            __m128 rows[numPairs][4];
            for (int p = 0; p < numPairs; ++p)
            {
                for (int lane = 0; lane < 4; ++lane)
                    rows[p][lane] = _mm_loadu_ps (pairs[p].data[lane] + i);
                _MM_TRANSPOSE4_PS (rows[p][0], rows[p][1], rows[p][2], rows[p][3]);
            }
            for (int row = 0; row < 4; ++row)
                for (int p = 0; p < numPairs; ++p)
                {
                    auto& lanes = pairs[p];
                    rows[p][row] = _mm256_cvtpd_ps (
                        (__m256d) stepSections<numStages> ((Double4) _mm256_cvtps_pd (rows[p][row]), lanes.c,
                                                           lanes.xPrevious, lanes.yPrevious, lanes.s2Before));
                }
            for (int p = 0; p < numPairs; ++p)
            {
                _MM_TRANSPOSE4_PS (rows[p][0], rows[p][1], rows[p][2], rows[p][3]);
                for (int lane = 0; lane < 4; ++lane)
                    _mm_storeu_ps (pairs[p].data[lane] + i, rows[p][lane]);
            }
        }
    }
    for (; i < numSamples; ++i)
        for (auto& lanes : pairs)
        {
            const Double4 x{ (double) lanes.data[0][i], (double) lanes.data[1][i], (double) lanes.data[2][i],
                             (double) lanes.data[3][i] };
            storeLanes (lanes.data, i,
                        stepSections<numStages> (x, lanes.c, lanes.xPrevious, lanes.yPrevious, lanes.s2Before));
        }

    for (int p = 0; p < numPairs; ++p)
        finishPair (pairs[p], *cascades[2 * p], *cascades[2 * p + 1]);
}

// One sample of the four lanes through sections that all hold the same coefficients (a cascade of
// identical sections gliding as one): stepSections with one set of coefficients for every section.
// A section's last input is the last output of the section before it, so only the first section's
// is kept (firstInput): the values are the same, and the lanes' states take fewer registers.
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline Double4
stepSharedSections (Double4 x, const Double4 (&c)[5], Double4& firstInput, Double4 (&yPrevious)[numStages],
                    Double4 (&s2Before)[numStages]) noexcept
{
    Double4 xPrevious = firstInput;
    firstInput = x;
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 yOld = yPrevious[s];
        const Double4 y = (c[0] * x + (c[1] * xPrevious + s2Before[s])) - c[3] * yOld;
        s2Before[s] = c[2] * xPrevious - c[4] * yOld;
        yPrevious[s] = y;
        xPrevious = yOld;
        x = y;
    }
    return x;
}

using LaneMask = std::int64_t __attribute__ ((vector_size (32)));

// The lanes whose bits are set in mask from `ifSet`, the others from `otherwise`.
__attribute__ ((target ("avx"), always_inline)) inline Double4 selectLanes (LaneMask mask, Double4 ifSet,
                                                                            Double4 otherwise) noexcept
{
    using Bits4 = LaneMask;
    return (Double4) (((Bits4) ifSet & mask) | ((Bits4) otherwise & ~mask));
}

// The first sample of a chunk of both cascades of a gliding pair: each section's states are
// formed with the old coefficients c and flushed, and the sample starts from them with the new
// ones, as runStereoChunks does between chunks.
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline Double4
startSharedChunk (Double4 x, const Double4 (&c)[5], Double4 nextFirst, Double4& firstInput,
                  Double4 (&yPrevious)[numStages], Double4 (&s2Before)[numStages]) noexcept
{
    Double4 xPrevious = firstInput;
    firstInput = x;
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 yOld = yPrevious[s];
        const Double4 z0 = (c[1] * xPrevious + s2Before[s]) - c[3] * yOld;
        const Double4 z1 = c[2] * xPrevious - c[4] * yOld;
        const Double4 y = nextFirst * x + flushed (z0);
        s2Before[s] = flushed (z1);
        yPrevious[s] = y;
        xPrevious = yOld;
        x = y;
    }
    return x;
}

// Each cascade's coefficients of its present chunk, in its two lanes (a's, then b's).
__attribute__ ((target ("avx"), always_inline)) inline void gatherCoefficients (const double (&own)[2][5],
                                                                                Double4 (&lanes)[5]) noexcept
{
    for (int k = 0; k < 5; ++k)
        lanes[k] = Double4{ own[0][k], own[0][k], own[1][k], own[1][k] };
}

// Four samples of the four channels of a gliding pair from i, in place, turned into four samples
// of lanes and back by transposes (whole-vector loads and stores in place of one per lane and
// sample): stepRow (row, x) gives the lanes' outputs of row row (0 to 3) from their inputs x.
template <typename StepRow>
__attribute__ ((target ("avx"), always_inline)) inline void stepRowsOfFour (float* const (&data)[4], int i,
                                                                            StepRow&& stepRow) noexcept
{
    __m128 rows[4];
    for (int lane = 0; lane < 4; ++lane)
        rows[lane] = _mm_loadu_ps (data[lane] + i);
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
    // Written out, so that a choice made by row is made when compiling.
    #pragma GCC unroll 4
    for (int row = 0; row < 4; ++row)
        rows[row] = _mm256_cvtpd_ps ((__m256d) stepRow (row, (Double4) _mm256_cvtps_pd (rows[row])));
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
    for (int lane = 0; lane < 4; ++lane)
        _mm_storeu_ps (data[lane] + i, rows[lane]);
}

// Four samples of a gliding pair from i, all within a chunk of both cascades.
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline void
stepSharedRows (float* const (&data)[4], int i, const Double4 (&c)[5], Double4& firstInput,
                Double4 (&yPrevious)[numStages], Double4 (&s2Before)[numStages]) noexcept
{
    stepRowsOfFour (
        data, i, [&](int, Double4 x) __attribute__ ((target ("avx"), always_inline)) {
            return stepSharedSections<numStages> (x, c, firstInput, yPrevious, s2Before);
        });
}

// Coefficient k of the chunk after the one of c: c's moved by the glides' steps per chunk (the same
// addition Cascade::nextSharedChunk makes), or as nextChunk has given it to each cascade.
__attribute__ ((target ("avx"), always_inline)) inline Double4
chunkCoefficient (const Double4 (&c)[5], const Double4 (&stepPerChunk)[5], int k) noexcept
{
    return c[k] + stepPerChunk[k];
}

__attribute__ ((target ("avx"), always_inline)) inline Double4
chunkCoefficient (const Double4 (&)[5], const double (&own)[2][5], int k) noexcept
{
    return Double4{ own[0][k], own[0][k], own[1][k], own[1][k] };
}

// stepSharedRows where both cascades start a chunk at startRow, c taking the new chunk's
// coefficients from source (see chunkCoefficient). Each one is taken where the start of the chunk
// has last used its old value, so that the old and the new ones are not held at once.
template <int numStages, int startRow, typename Source>
__attribute__ ((target ("avx"), always_inline)) inline void
stepGlidingRows (float* const (&data)[4], int i, Double4 (&c)[5], const Source& source, Double4& firstInput,
                 Double4 (&yPrevious)[numStages], Double4 (&s2Before)[numStages]) noexcept
{
    stepRowsOfFour (
        data, i, [&](int row, Double4 x) __attribute__ ((target ("avx"), always_inline)) {
            if (row != startRow)
                return stepSharedSections<numStages> (x, c, firstInput, yPrevious, s2Before);
            const Double4 nextFirst = chunkCoefficient (c, source, 0);
            const Double4 y = startSharedChunk<numStages> (x, c, nextFirst, firstInput, yPrevious, s2Before);
            c[0] = nextFirst;
            for (int k = 1; k < 5; ++k)
                c[k] = chunkCoefficient (c, source, k);
            return y;
        });
}

// Two stereo cascades of one order, each of whose sections glide as one, in the four lanes of one
// vector (a's left and right, then b's), while their coefficients move chunk by chunk as
// Cascade::process moves them: nextChunk (k, position, c) advances cascade k's glide over its chunk
// from position, fills the chunk's coefficients and returns its length. The two chunk schedules
// need not meet: where a cascade's chunk ends, its lanes carry their states over as
// runStereoChunks does between chunks (formed with the old coefficients, flushed, and started from
// with the new ones), while the other cascade's lanes step on through the same sample. Each lane
// does exactly the operations runStereoChunks does for its channel, without fused multiply-adds,
// so the results are the same to the bit; a moving DJ filter pair then costs what a steady one
// does plus one carried sample per chunk.
template <int numStages, typename NextChunk>
__attribute__ ((target ("avx"))) void runGlidingPair (const LaneCascade& a, const LaneCascade& b, int numSamples,
                                                      const PairGlides& glides, NextChunk&& nextChunk) noexcept
{
    static_assert (MultiModeFilter::glideChunkSamples == 10, "two chunks are five fours");
    float* const data[4] = { a.channels[0], a.channels[1], b.channels[0], b.channels[1] };
    double own[2][5];
    int chunkEnd[2];
    for (int k = 0; k < 2; ++k)
        chunkEnd[k] = nextChunk (k, 0, own[k]);
    Double4 c[5];
    gatherCoefficients (own, c);

    // A glide with more than two chunks to go moves by step x 10 per chunk (the product is the
    // same every time), which the kernel adds in the lanes themselves. The glides' own coefficients
    // then lag behind c until they are caught up (before nextChunk reads them, and at the end).
    Double4 stepPerChunk[5];
    for (int k = 0; k < 5; ++k)
    {
        const Double4 step{ glides.step[0][k], glides.step[0][k], glides.step[1][k], glides.step[1][k] };
        stepPerChunk[k] = step * (double) MultiModeFilter::glideChunkSamples;
    }
    bool areGlidesBehind = false;
    const auto catchUpGlides = [&glides, &areGlidesBehind] (const Double4 (&lanes)[5]) noexcept
    {
        if (!areGlidesBehind)
            return;
        for (int k = 0; k < 5; ++k)
        {
            glides.current[0][k] = lanes[k][0];
            glides.current[1][k] = lanes[k][2];
        }
        areGlidesBehind = false;
    };

    // The lanes' states: each section's last output and second state, and the first section's last
    // input (each later section's is the last output of the one before it).
    Double4 firstInput, yPrevious[numStages], s2Before[numStages];
    Double4 x{ (double) data[0][0], (double) data[1][0], (double) data[2][0], (double) data[3][0] };
    firstInput = x;
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 z0{ a.states[s][0][0], a.states[s][1][0], b.states[s][0][0], b.states[s][1][0] };
        const Double4 y = c[0] * x + z0;
        yPrevious[s] = y;
        s2Before[s] = Double4{ a.states[s][0][1], a.states[s][1][1], b.states[s][0][1], b.states[s][1][1] };
        x = y;
    }
    storeLanes (data, 0, x);

    const bool canLoadRows = areDisjoint (data, numSamples);
    int i = 1;
    for (;;)
    {
        const int chunksEnd = std::min (chunkEnd[0], chunkEnd[1]);
        // Four samples of the four channels at a time through transposes, as runPairedStereo does.
        if (canLoadRows)
            for (; i + 4 <= chunksEnd; i += 4)
                stepSharedRows<numStages> (data, i, c, firstInput, yPrevious, s2Before);
        for (; i < chunksEnd; ++i)
        {
            const Double4 in{ (double) data[0][i], (double) data[1][i], (double) data[2][i], (double) data[3][i] };
            storeLanes (data, i, stepSharedSections<numStages> (in, c, firstInput, yPrevious, s2Before));
        }
        if (i >= numSamples)
            break;

        // Both cascades glide over the whole block most of the time: their chunks end together
        // every ten samples. Two such chunks are five transposed fours whose first samples are the
        // rows 0 and 2 of the first and third, so none of their samples goes one at a time. Each
        // pair of chunks is taken while both glides have more than two chunks to go, so their
        // count is known before the first, and they run in a loop of their own.
        if (canLoadRows && chunkEnd[0] == i && chunkEnd[1] == i && glides.isFollowed[0] && glides.isFollowed[1])
        {
            const int countdown = std::min (*glides.countdown[0], *glides.countdown[1]);
            const int pairs = std::min ((numSamples - i) / 20, (countdown - 1) / 20);
            if (pairs > 0)
            {
                const int end = i + 20 * pairs;
                for (; i < end; i += 20)
                {
                    stepGlidingRows<numStages, 0> (data, i, c, stepPerChunk, firstInput, yPrevious, s2Before);
                    stepSharedRows<numStages> (data, i + 4, c, firstInput, yPrevious, s2Before);
                    stepGlidingRows<numStages, 2> (data, i + 8, c, stepPerChunk, firstInput, yPrevious, s2Before);
                    stepSharedRows<numStages> (data, i + 12, c, firstInput, yPrevious, s2Before);
                    stepSharedRows<numStages> (data, i + 16, c, firstInput, yPrevious, s2Before);
                }
                for (int k = 0; k < 2; ++k)
                {
                    *glides.countdown[k] -= 20 * pairs;
                    chunkEnd[k] = end;
                }
                areGlidesBehind = true;
                continue;
            }
        }
        catchUpGlides (c);

        // A chunk of one cascade or both ends here.
        LaneMask starts{};
        for (int k = 0; k < 2; ++k)
            if (chunkEnd[k] == i)
            {
                chunkEnd[k] = i + nextChunk (k, i, own[k]);
                starts[2 * k] = starts[2 * k + 1] = -1;
            }
        const bool bothStart = starts[0] != 0 && starts[2] != 0;

        // The same two chunks where nextChunk steps the glides.
        if (bothStart && canLoadRows && chunkEnd[0] == i + 10 && chunkEnd[1] == i + 10 && i + 20 <= numSamples)
        {
            stepGlidingRows<numStages, 0> (data, i, c, own, firstInput, yPrevious, s2Before);
            stepSharedRows<numStages> (data, i + 4, c, firstInput, yPrevious, s2Before);
            for (int k = 0; k < 2; ++k)
                chunkEnd[k] = i + 10 + nextChunk (k, i + 10, own[k]);
            stepGlidingRows<numStages, 2> (data, i + 8, c, own, firstInput, yPrevious, s2Before);
            stepSharedRows<numStages> (data, i + 12, c, firstInput, yPrevious, s2Before);
            stepSharedRows<numStages> (data, i + 16, c, firstInput, yPrevious, s2Before);
            i += 20;
            continue;
        }

        Double4 next[5];
        gatherCoefficients (own, next);

        x = Double4{ (double) data[0][i], (double) data[1][i], (double) data[2][i], (double) data[3][i] };
        if (bothStart)
            x = startSharedChunk<numStages> (x, c, next[0], firstInput, yPrevious, s2Before);
        else
        {
            Double4 xPrevious = firstInput;
            firstInput = x;
            for (int s = 0; s < numStages; ++s)
            {
                const Double4 yOld = yPrevious[s];
                const Double4 carried = c[1] * xPrevious + s2Before[s];
                const Double4 z0 = carried - c[3] * yOld;
                const Double4 z1 = c[2] * xPrevious - c[4] * yOld;
                const Double4 started = next[0] * x + flushed (z0);
                const Double4 stepped = (next[0] * x + carried) - c[3] * yOld;
                const Double4 y = selectLanes (starts, started, stepped);
                s2Before[s] = selectLanes (starts, flushed (z1), z1);
                yPrevious[s] = y;
                xPrevious = yOld;
                x = y;
            }
        }
        storeLanes (data, i, x);
        for (int k = 0; k < 5; ++k)
            c[k] = next[k];
        ++i;
    }
    catchUpGlides (c);

    for (int s = 0; s < numStages; ++s)
    {
        const Double4 xPrevious = s == 0 ? firstInput : yPrevious[s - 1];
        const Double4 z0 = flushed ((c[1] * xPrevious + s2Before[s]) - c[3] * yPrevious[s]);
        const Double4 z1 = flushed (c[2] * xPrevious - c[4] * yPrevious[s]);
        for (int ch = 0; ch < 2; ++ch)
        {
            a.states[s][ch][0] = z0[ch];
            a.states[s][ch][1] = z1[ch];
            b.states[s][ch][0] = z0[2 + ch];
            b.states[s][ch][1] = z1[2 + ch];
        }
    }
}

// Four lanes of sections in a band sum. In place of its last input, last output and second state,
// each section carries the part of its next output that does not wait on the next input (ahead =
// b1 x[n-1] + s2, the sum runSections forms when that input arrives), its next second state (tail =
// b2 x[n-1] - a2 y[n-1]) and its last output: the same products, sums and differences of the same
// values as runSections, formed a sample earlier, so the results are the same to the bit. Formed
// early, b2 x[n] is the product b0 x[n] the output has just used where b2 equals b0 (the
// crossovers' low and high passes), which saves a product without holding the last input.
//
// The coefficients stay where the band sum's set-up lays them out (per section, the five and a
// signed zero, four lanes each) and are read from there at every sample, each product taking its
// coefficient straight from memory: held in registers, they would leave too few for the
// recursions, the weights and the sums, and the compiler would spill and reload around them.
template <int numStages>
struct SumSections
{
    const double* coefficients;
    Double4 ahead[numStages], tail[numStages], yPrevious[numStages];
};

// Coefficient k of section s, four lanes (see SumSections).
__attribute__ ((target ("avx"), always_inline)) inline Double4 sumCoefficient (const double* coefficients, int s,
                                                                               int k) noexcept
{
    return (Double4) _mm256_load_pd (coefficients + (s * 6 + k) * 4);
}

// The lanes of two cascades (a's left and right, then b's) from the states they carry, with the
// coefficients laid out for them in the band sum's set-up (passLanes: per section, the five
// coefficients and a zero signed as a1, four doubles each). The first sample then runs as every
// other: its output b0 x + s1 comes out as (b0 x + s1) - a1 y with a y of zero signed as a1, whose
// product with a1 is +0, which leaves every value as it is.
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline void
loadSums (SumSections<numStages>& lanes, const double* passLanes, const SumLane& a, const SumLane& b) noexcept
{
    lanes.coefficients = passLanes;
    for (int s = 0; s < numStages; ++s)
    {
        const double* section = passLanes + s * 6 * 4;
        lanes.ahead[s] = Double4{ a.states[s][0][0], a.states[s][1][0], b.states[s][0][0], b.states[s][1][0] };
        lanes.tail[s] = Double4{ a.states[s][0][1], a.states[s][1][1], b.states[s][0][1], b.states[s][1][1] };
        lanes.yPrevious[s] = (Double4) _mm256_load_pd (section + 5 * 4);
    }
}

// One sample of a run; returns the last section's output.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline Double4 stepSums (SumSections<numStages>& lanes,
                                                                         Double4 x) noexcept
{
    // The empty asm hides from the compiler that the pointer is the same at every sample, so that it
    // reads the coefficients afresh rather than keeping them (see SumSections).
    const double* c = lanes.coefficients;
    asm("" : "+r"(c));
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 p = sumCoefficient (c, s, 0) * x;
        const Double4 y = (p + lanes.ahead[s]) - sumCoefficient (c, s, 3) * lanes.yPrevious[s];
        lanes.ahead[s] = sumCoefficient (c, s, 1) * x + lanes.tail[s];
        lanes.tail[s] = (sharesOuterTaps ? p : sumCoefficient (c, s, 2) * x) - sumCoefficient (c, s, 4) * y;
        lanes.yPrevious[s] = y;
        x = y;
    }
    return x;
}

// The states at the end of a run, flushed, back into the cascades.
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline void finishSums (const SumSections<numStages>& lanes,
                                                                        const SumLane& a, const SumLane& b) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 z0 = flushed (lanes.ahead[s] - sumCoefficient (lanes.coefficients, s, 3) * lanes.yPrevious[s]);
        const Double4 z1 = flushed (lanes.tail[s]);
        for (int ch = 0; ch < 2; ++ch)
        {
            a.states[s][ch][0] = z0[ch];
            a.states[s][ch][1] = z1[ch];
            b.states[s][ch][0] = z0[2 + ch];
            b.states[s][ch][1] = z1[2 + ch];
        }
    }
}

// A band sum's rows hold eight floats per sample: the outer bands' outputs (0 left, 0 right, 3 left,
// 3 right), then the sample's left and right repeated, which the inner bands' first sections
// replace with their outputs (1 left, 1 right, 2 left, 2 right).
constexpr int rowFloats = MultiModeFilter::bandSumScratchPerSample;
constexpr int innerColumn = 4;

// One sample of one set of lanes, from four floats to four floats.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline __m128 stepRow (SumSections<numStages>& lanes,
                                                                       __m128 in) noexcept
{
    return _mm256_cvtpd_ps ((__m256d) stepSums<numStages, sharesOuterTaps> (lanes, (Double4) _mm256_cvtps_pd (in)));
}

// One sample of the first pass: the outer bands of the sample's left and right, repeated, into its
// row, with the repeated pair for the second pass (a lambda would not take the caller's instruction
// set).
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline void stepOuterBands (SumSections<numStages>& lanes, float* row,
                                                                            __m128 pair) noexcept
{
    _mm_storeu_ps (row + innerColumn, pair);
    _mm_storeu_ps (row, stepRow<numStages, sharesOuterTaps> (lanes, pair));
}

// The first pass: the outer bands from the channels into the rows.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline void runOuterBands (SumSections<numStages>& lanes,
                                                                           const float* left, const float* right,
                                                                           float* rows, int numSamples) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 l4 = _mm_loadu_ps (left + i);
        const __m128 r4 = _mm_loadu_ps (right + i);
        const __m128 low = _mm_unpacklo_ps (l4, r4);
        const __m128 high = _mm_unpackhi_ps (l4, r4);
        float* const row = rows + rowFloats * i;
        stepOuterBands<numStages, sharesOuterTaps> (lanes, row, _mm_movelh_ps (low, low));
        stepOuterBands<numStages, sharesOuterTaps> (lanes, row + rowFloats, _mm_movehl_ps (low, low));
        stepOuterBands<numStages, sharesOuterTaps> (lanes, row + 2 * rowFloats, _mm_movelh_ps (high, high));
        stepOuterBands<numStages, sharesOuterTaps> (lanes, row + 3 * rowFloats, _mm_movehl_ps (high, high));
    }
    for (; i < numSamples; ++i)
        stepOuterBands<numStages, sharesOuterTaps> (lanes, rows + rowFloats * i,
                                                    _mm_setr_ps (left[i], right[i], left[i], right[i]));
}

// One sample of the second pass, in place in its row.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline void stepFirstSections (SumSections<numStages>& lanes,
                                                                               float* row) noexcept
{
    _mm_storeu_ps (row + innerColumn, stepRow<numStages, sharesOuterTaps> (lanes, _mm_loadu_ps (row + innerColumn)));
}

// The second pass: the inner bands' first sections, in place in the rows.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline void runFirstSections (SumSections<numStages>& lanes,
                                                                              float* rows, int numSamples) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        for (int k = 0; k < 4; ++k)
            stepFirstSections<numStages, sharesOuterTaps> (lanes, rows + rowFloats * (i + k));
    for (; i < numSamples; ++i)
        stepFirstSections<numStages, sharesOuterTaps> (lanes, rows + rowFloats * i);
}

// A sample's band outputs in the third pass, weighted in one vector: its inner bands' results and
// then its outer bands' row, left and right of each band, band 1, 2, 0, 3 (see bandLane).
using Float8 = float __attribute__ ((vector_size (32)));
constexpr int bandLane[4] = { 4, 0, 2, 6 };

// The third pass's weights, two lanes per band in the order above. Gliding, they are stepped by
// `steps` before each sample (a lane that holds steps by -0, which leaves any value as it is).
struct SumWeights
{
    __m256 gains, steps;
};

// Four values in band order, each to its band's two lanes.
__attribute__ ((target ("avx"), always_inline)) inline __m256 spreadBands (__m128 bands) noexcept
{
    return _mm256_permutevar_ps (_mm256_set_m128 (bands, bands), _mm256_setr_epi32 (1, 1, 2, 2, 0, 0, 3, 3));
}

// The bands' values back in band order, each from one of its two lanes (which hold the same).
__attribute__ ((target ("avx"), always_inline)) inline __m128 gatherBands (__m256 lanes) noexcept
{
    return _mm_blend_ps (_mm256_extractf128_ps (lanes, 1), _mm256_castps256_ps128 (lanes), 0x6);
}

// Sample i's band outputs from its row, each times its band's weight (gains times outputs, as the
// band-by-band sum multiplies).
template <int numStages, bool sharesOuterTaps, BandWeights weights>
__attribute__ ((target ("avx"), always_inline)) inline __m256 weighSample (SumSections<numStages>& lanes, SumWeights& w,
                                                                           const float* row) noexcept
{
    const __m128 inner = stepRow<numStages, sharesOuterTaps> (lanes, _mm_loadu_ps (row + innerColumn));
    const __m256 bands = _mm256_insertf128_ps (_mm256_castps128_ps256 (inner), _mm_loadu_ps (row), 1);
    if constexpr (weights == BandWeights::unity)
        return bands;
    else
    {
        if constexpr (weights == BandWeights::gliding)
            w.gains = _mm256_add_ps (w.gains, w.steps);
        return _mm256_mul_ps (w.gains, bands);
    }
}

// The third pass for sample i on its own, from its row: the inner bands' second sections, then the
// weighted sum from zero in band order.
template <int numStages, bool sharesOuterTaps, BandWeights weights>
__attribute__ ((target ("avx"), always_inline)) inline void sumOneSample (SumSections<numStages>& lanes, SumWeights& w,
                                                                          const float* row, float* const (&channels)[2],
                                                                          int i) noexcept
{
    const auto b = (Float8) weighSample<numStages, sharesOuterTaps, weights> (lanes, w, row);
    for (int c = 0; c < 2; ++c)
        channels[c][i] = (((0.0f + b[bandLane[0] + c]) + b[bandLane[1] + c]) + b[bandLane[2] + c]) + b[bandLane[3] + c];
}

// The third pass for four samples from i, from their rows: the weighted bands are regrouped by band,
// four samples' left and right to a vector, so that the sums run on whole vectors.
template <int numStages, bool sharesOuterTaps, BandWeights weights>
__attribute__ ((target ("avx"), always_inline)) inline void sumFourSamples (SumSections<numStages>& lanes,
                                                                            SumWeights& w, const float* rows,
                                                                            float* const (&channels)[2], int i) noexcept
{
    __m256d b[4];
    for (int row = 0; row < 4; ++row)
        b[row] = _mm256_castps_pd (weighSample<numStages, sharesOuterTaps, weights> (lanes, w, rows + rowFloats * row));
    // A left and right pair moves as one double.
    const __m256d bands12First = _mm256_unpacklo_pd (b[0], b[1]), bands12Later = _mm256_unpacklo_pd (b[2], b[3]);
    const __m256d bands03First = _mm256_unpackhi_pd (b[0], b[1]), bands03Later = _mm256_unpackhi_pd (b[2], b[3]);
    const __m256d band1 = _mm256_permute2f128_pd (bands12First, bands12Later, 0x20);
    const __m256d band0 = _mm256_permute2f128_pd (bands12First, bands12Later, 0x31);
    const __m256d band2 = _mm256_permute2f128_pd (bands03First, bands03Later, 0x20);
    const __m256d band3 = _mm256_permute2f128_pd (bands03First, bands03Later, 0x31);
    __m256 sum = _mm256_add_ps (_mm256_setzero_ps(), _mm256_castpd_ps (band0));
    sum = _mm256_add_ps (sum, _mm256_castpd_ps (band1));
    sum = _mm256_add_ps (sum, _mm256_castpd_ps (band2));
    sum = _mm256_add_ps (sum, _mm256_castpd_ps (band3));
    const __m128 early = _mm256_castps256_ps128 (sum), late = _mm256_extractf128_ps (sum, 1);
    _mm_storeu_ps (channels[0] + i, _mm_shuffle_ps (early, late, _MM_SHUFFLE (2, 0, 2, 0)));
    _mm_storeu_ps (channels[1] + i, _mm_shuffle_ps (early, late, _MM_SHUFFLE (3, 1, 3, 1)));
}

// The third pass over samples from i to end; returns end.
template <int numStages, bool sharesOuterTaps, BandWeights weights>
__attribute__ ((target ("avx"), always_inline)) inline int sumSamples (SumSections<numStages>& lanes, SumWeights& w,
                                                                       const float* rows, float* const (&channels)[2],
                                                                       int i, int end) noexcept
{
    for (; i + 4 <= end; i += 4)
        sumFourSamples<numStages, sharesOuterTaps, weights> (lanes, w, rows + rowFloats * i, channels, i);
    for (; i < end; ++i)
        sumOneSample<numStages, sharesOuterTaps, weights> (lanes, w, rows + rowFloats * i, channels, i);
    return i;
}

// The third pass while any band steps, from the start of the block to the last step within it;
// returns where it stopped. Stepping bands start from their values, the others sit at their
// targets; each band stops stepping at its last step, where its value is handed back and its lanes
// move to its target.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline int
sumGliding (SumSections<numStages>& lanes, MultiModeFilter::BandGains& gains, const float* rows, float* const (&out)[2],
            int numSamples) noexcept
{
    // Per band, in band order (kept in vectors, as a block mostly has one stretch of steps and the
    // bookkeeping around it would otherwise cost a good part of the stretch): where its steps end
    // in this block (0 for a band without steps), its value and its step.
    const __m128i stepsEnd = _mm_min_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (gains.steps.data())),
                                            _mm_set1_epi32 (numSamples));
    const __m128 target = _mm_loadu_ps (gains.target.data());
    const __m128 noStep = _mm_set1_ps (-0.0f);
    const __m128 isStepping = _mm_castsi128_ps (_mm_cmpgt_epi32 (stepsEnd, _mm_setzero_si128()));
    __m128 value = _mm_blendv_ps (target, _mm_loadu_ps (gains.value.data()), isStepping);
    __m128 step = _mm_blendv_ps (noStep, _mm_loadu_ps (gains.step.data()), isStepping);
    SumWeights w{};
    int i = 0;
    for (;;)
    {
        // The stretch runs to the nearest end of steps after i, which then holds in all four lanes.
        const __m128i endsLater = _mm_cmpgt_epi32 (stepsEnd, _mm_set1_epi32 (i));
        if (_mm_testz_si128 (endsLater, endsLater))
            return i;
        __m128i end = _mm_blendv_epi8 (_mm_set1_epi32 (numSamples), stepsEnd, endsLater);
        end = _mm_min_epi32 (end, _mm_shuffle_epi32 (end, _MM_SHUFFLE (1, 0, 3, 2)));
        end = _mm_min_epi32 (end, _mm_shuffle_epi32 (end, _MM_SHUFFLE (2, 3, 0, 1)));
        w.gains = spreadBands (value);
        w.steps = spreadBands (step);
        i = sumSamples<numStages, sharesOuterTaps, BandWeights::gliding> (lanes, w, rows, out, i,
                                                                          _mm_cvtsi128_si32 (end));
        const __m128 reached = gatherBands (w.gains);
        const __m128i hasEnded = _mm_cmpeq_epi32 (stepsEnd, end);
        _mm_maskstore_ps (gains.value.data(), hasEnded, reached);
        value = _mm_blendv_ps (reached, target, _mm_castsi128_ps (hasEnded));
        step = _mm_blendv_ps (step, noStep, _mm_castsi128_ps (hasEnded));
    }
}

// The first two passes of a band sum, each a function of its own, so that each allocates its
// registers for its own loop alone.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), noinline)) void runOuterPass (const double* passLanes, const SumLane (&outer)[2],
                                                              float* const (&channels)[2], float* rows,
                                                              int numSamples) noexcept
{
    SumSections<numStages> lanes;
    loadSums (lanes, passLanes, outer[0], outer[1]);
    runOuterBands<numStages, sharesOuterTaps> (lanes, channels[0], channels[1], rows, numSamples);
    finishSums (lanes, outer[0], outer[1]);
}

template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), noinline)) void runFirstPass (const double* passLanes, const SumLane (&inner)[2][2],
                                                              float* rows, int numSamples) noexcept
{
    SumSections<numStages> lanes;
    loadSums (lanes, passLanes, inner[0][0], inner[1][0]);
    runFirstSections<numStages, sharesOuterTaps> (lanes, rows, numSamples);
    finishSums (lanes, inner[0][0], inner[1][0]);
}

// The third pass from sample i on, with every band at its target.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), always_inline)) inline void
sumAtTargets (SumSections<numStages>& lanes, const MultiModeFilter::BandGains& gains, const float* rows,
              float* const (&out)[2], int i, int numSamples) noexcept
{
    SumWeights w{};
    const __m128 targets = _mm_loadu_ps (gains.target.data());
    if (_mm_movemask_ps (_mm_cmpeq_ps (targets, _mm_set1_ps (1.0f))) == 0xf)
        sumSamples<numStages, sharesOuterTaps, BandWeights::unity> (lanes, w, rows, out, i, numSamples);
    else
    {
        w.gains = spreadBands (targets);
        sumSamples<numStages, sharesOuterTaps, BandWeights::steady> (lanes, w, rows, out, i, numSamples);
    }
}

// The third pass of a block in which no band steps, and of one in which some do, each a function
// of its own for the same reason as the first two passes.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), noinline)) void
runSteadySums (const double* passLanes, const SumLane (&inner)[2][2], const MultiModeFilter::BandGains& gains,
               const float* rows, float* const (&channels)[2], int numSamples) noexcept
{
    // Held here, where the compiler sees that the stores into the channels leave them alone.
    float* const out[2] = { channels[0], channels[1] };
    SumSections<numStages> lanes;
    loadSums (lanes, passLanes, inner[0][1], inner[1][1]);
    sumAtTargets<numStages, sharesOuterTaps> (lanes, gains, rows, out, 0, numSamples);
    finishSums (lanes, inner[0][1], inner[1][1]);
}

template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"), noinline)) void runGlidingSums (const double* passLanes, const SumLane (&inner)[2][2],
                                                                MultiModeFilter::BandGains& gains, const float* rows,
                                                                float* const (&channels)[2], int numSamples) noexcept
{
    float* const out[2] = { channels[0], channels[1] };
    SumSections<numStages> lanes;
    loadSums (lanes, passLanes, inner[0][1], inner[1][1]);
    const int i = sumGliding<numStages, sharesOuterTaps> (lanes, gains, rows, out, numSamples);
    if (i < numSamples)
        sumAtTargets<numStages, sharesOuterTaps> (lanes, gains, rows, out, i, numSamples);
    finishSums (lanes, inner[0][1], inner[1][1]);
}

// The band sum of MultiModeFilter::processBandSum, in three passes over the block: the outer bands'
// sections in one set of lanes, the inner bands' first sections in a second and their second
// sections, with the weighted sum, in a third, passing their results on in rows of eight floats per
// sample. Each pass keeps its recursions in registers, where all three at once would not fit.
// Every lane does the operations runStereoChunks does for its band and channel, in the same order,
// and the sum is the band-by-band sum's, so the results are the same to the bit. The gliding weights
// step in one vector, one addition per sample for all four bands, as each band's ramp would; the
// samples after the last step are weighted as steady. sharesOuterTaps only where every section's b2
// equals its b0.
template <int numStages, bool sharesOuterTaps>
__attribute__ ((target ("avx"))) void
runBandSum (const double (&passLanes)[3][2][6][4], const SumLane (&outer)[2], const SumLane (&inner)[2][2],
            float* const (&channels)[2], MultiModeFilter::BandGains& gains, float* rows, int numSamples) noexcept
{
    runOuterPass<numStages, sharesOuterTaps> (&passLanes[0][0][0][0], outer, channels, rows, numSamples);
    runFirstPass<numStages, sharesOuterTaps> (&passLanes[1][0][0][0], inner, rows, numSamples);
    float* const out[2] = { channels[0], channels[1] };
    const auto& steps = gains.steps;
    if (std::max ({ steps[0], steps[1], steps[2], steps[3] }) > 0)
        runGlidingSums<numStages, sharesOuterTaps> (&passLanes[2][0][0][0], inner, gains, rows, out, numSamples);
    else
        runSteadySums<numStages, sharesOuterTaps> (&passLanes[2][0][0][0], inner, gains, rows, out, numSamples);
}

template <int numPairs>
void runPairedForStages (int numStages, LaneCascade* const* cascades, int numSamples) noexcept
{
    forStageCount (numStages, [&] (auto stages) noexcept
                   { runPairedStereo<decltype (stages)::value, numPairs> (cascades, numSamples); });
}
#else
constexpr bool canPairCascades = false;

bool hasFourLaneDoubles() noexcept
{
    return false;
}

template <int numPairs>
void runPairedForStages (int, LaneCascade* const*, int) noexcept
{
}

template <int numStages, typename NextChunk>
void runGlidingPair (const LaneCascade&, const LaneCascade&, int, const PairGlides&, NextChunk&&) noexcept
{
}

template <int numStages, bool sharesOuterTaps>
void runBandSum (const double (&)[3][2][6][4], const SumLane (&)[2], const SumLane (&)[2][2], float* const (&)[2],
                 MultiModeFilter::BandGains&, float*, int) noexcept
{
}
#endif

} // namespace

//==================================================================================================
double MultiModeFilter::Biquad::getMagnitude (double frequencyHz, double sampleRate) const noexcept
{
    if (!(sampleRate > 0.0))
        return 1.0;

    const double w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto numerator = b0 + b1 * z1 + b2 * z2;
    const auto denominator = 1.0 + a1 * z1 + a2 * z2;
    return std::abs (numerator / denominator);
}

bool MultiModeFilter::Biquad::operator== (const Biquad& o) const noexcept
{
    return b0 == o.b0 && b1 == o.b1 && b2 == o.b2 && a1 == o.a1 && a2 == o.a2;
}

//==================================================================================================
void MultiModeFilter::StageRamp::glideToTarget (int rampLength) noexcept
{
    if (rampLength <= 0)
    {
        jumpToTarget();
        return;
    }
    countdown = rampLength;
    for (size_t k = 0; k < 5; ++k)
        step[k] = (target[k] - current[k]) / rampLength;
}

void MultiModeFilter::StageRamp::jumpToTarget() noexcept
{
    current = target;
    countdown = 0;
}

bool MultiModeFilter::StageRamp::isMoving() const noexcept
{
    return countdown > 0 || current != target;
}

void MultiModeFilter::StageRamp::advance (int samples) noexcept
{
    if (countdown <= 0)
    {
        current = target;
        return;
    }

    const int n = std::min (samples, countdown);
    countdown -= n;
    if (countdown == 0)
        current = target;
    else
        for (size_t k = 0; k < 5; ++k)
            current[k] += step[k] * n;
}

bool MultiModeFilter::StageRamp::isSameAs (const StageRamp& other) const noexcept
{
    return countdown == other.countdown && std::memcmp (current.data(), other.current.data(), sizeof (current)) == 0 &&
           std::memcmp (target.data(), other.target.data(), sizeof (target)) == 0 &&
           std::memcmp (step.data(), other.step.data(), sizeof (step)) == 0;
}

//==================================================================================================
void MultiModeFilter::Cascade::process (float* const* channels, int numChannels, int numSamples, int numStages,
                                        bool shouldUseLeft, bool shouldUseRight) noexcept
{
    int channelIndex[2] = { 0, 1 };
    int count = 0;
    if (shouldUseLeft && numChannels > 0)
        channelIndex[count++] = 0;
    if (shouldUseRight && numChannels > 1)
        channelIndex[count++] = 1;

    if (count == 0 || numStages <= 0 || numSamples <= 0)
        return;
    catchUp (numStages);

    // The chunk after `position`: gliding coefficients move once per chunk of glideChunkSamples;
    // steady ones take the rest of the block in one.
    const auto nextChunk = [this, numStages, numSamples] (int position) noexcept
    {
        bool isGliding = false;
        for (int s = settledStages; s < numStages && !isGliding; ++s)
            isGliding = ramps[(size_t) s].isMoving();

        const int length = isGliding ? std::min (glideChunkSamples, numSamples - position) : numSamples - position;
        if (isGliding)
            for (int s = 0; s < numStages; ++s)
                ramps[(size_t) s].advance (length);
        return length;
    };

    // Both channels: one run over all the chunks, the states kept in registers between them.
    if (count == 2 && glidesAsOne (numStages))
    {
        const auto nextGlideChunk = [this, numStages, numSamples] (int position, double (&c)[5]) noexcept
        { return nextSharedChunk (numStages, numSamples, position, c); };
        auto& ramp = ramps[0];
        const SharedGlide glide{ ramp.current.data(), ramp.step.data(), &ramp.countdown, settledStages < numStages };
        if (canPairCascades && hasFourLaneDoubles())
            forStageCount (numStages,
                           [&] (auto stages) noexcept {
                               runGlidingStereoWide<decltype (stages)::value> (channels, states, numSamples, glide,
                                                                               nextGlideChunk);
                           });
        else
            forStageCount (
                numStages, [&] (auto stages) noexcept
                { runGlidingStereo<decltype (stages)::value> (channels, states, numSamples, glide, nextGlideChunk); });
        spreadFirstRamp (numStages);
        return;
    }
    // The paths below move the first numStages ramps alike and leave the rest where they are.
    oneGlideStages = std::min (oneGlideStages, numStages);
    if (count == 2)
    {
        const auto setChunk = [this, &nextChunk, numSamples] (auto& c, int& position, int& length) noexcept
        {
            position += length;
            if (position >= numSamples)
                return false;
            length = nextChunk (position);
            constexpr int stages = (int) (sizeof (c) / sizeof (c[0]));
            for (int s = 0; s < stages; ++s)
                for (size_t k = 0; k < 5; ++k)
                    c[s][k] = ramps[(size_t) s].current[k];
            return true;
        };
        forStageCount (numStages, [&] (auto stages) noexcept
                       { runStereoChunks<decltype (stages)::value> (channels, states, setChunk); });
        return;
    }

    double coefficients[maxStages][5];
    auto loadCoefficients = [&]
    {
        for (int s = 0; s < numStages; ++s)
            for (size_t k = 0; k < 5; ++k)
                coefficients[s][k] = ramps[(size_t) s].current[k];
    };

    int position = 0;
    while (position < numSamples)
    {
        const int length = nextChunk (position);
        loadCoefficients();

        runMonoCascadeForStages (numStages, channels[channelIndex[0]] + position, length, coefficients, states,
                                 channelIndex[0]);

        position += length;
    }
}

bool MultiModeFilter::Cascade::isSteadyStereo (int numStages) noexcept
{
    if (numStages <= settledStages)
        return true;
    catchUp (numStages);
    for (int s = 0; s < numStages; ++s)
        if (ramps[(size_t) s].isMoving())
            return false;
    settledStages = numStages;
    ++restCount;
    return true;
}

bool MultiModeFilter::Cascade::glidesAsOne (int numStages) noexcept
{
    // Ramps that are the same stay the same through a new target (each takes it the same way) and
    // through a block that moves all of them; only a block that moves some of them parts them.
    catchUp (numStages);
    if (numStages <= oneGlideStages)
        return true;
    for (int s = 1; s < numStages; ++s)
        if (!ramps[(size_t) s].isSameAs (ramps[0]))
            return false;
    oneGlideStages = numStages;
    return true;
}

void MultiModeFilter::Cascade::spreadFirstRamp (int numStages) noexcept
{
    for (int s = 1; s < numStages; ++s)
        ramps[(size_t) s] = ramps[0];
    // The first ramp may have moved away from the ones beyond.
    oneGlideStages = numStages;
}

void MultiModeFilter::Cascade::catchUpLagging (int numStages) noexcept
{
    // A section beyond the order has not moved since the target came, so its glide starts from
    // where it stands, over the length the target came with, as it would have then.
    const int end = std::min (numStages, (int) maxStages);
    for (int s = laggingFrom; s < end; ++s)
    {
        auto& ramp = ramps[(size_t) s];
        ramp.target = latestTarget;
        ramp.glideToTarget (laggingLength);
    }
    oneGlideStages = std::min (oneGlideStages, laggingFrom);
    laggingFrom = std::max (laggingFrom, end);
}

void MultiModeFilter::Cascade::resetStates() noexcept
{
    for (auto& stage : states)
        for (auto& channel : stage)
            channel[0] = channel[1] = 0.0;
}

//==================================================================================================
MultiModeFilter::MultiModeFilter()
{
    publish (Design{});
    setSampleRate (44100.0f);
}

void MultiModeFilter::setSampleRate (float sampleRate)
{
    if (!(sampleRate > 0.0f) || !std::isfinite (sampleRate))
        return;

    const int length = (int) (sampleRate / 100.0f);
    rampLengthSamples.store (length);

    for (auto* cascade : { &mainCascade, &allPassCascade })
    {
        cascade->catchUp (maxStages);
        for (auto& v : cascade->latestTarget)
            v = (double) (float) v;
        cascade->settledStages = 0;
        cascade->oneGlideStages = 0;
        for (auto& ramp : cascade->ramps)
        {
            for (size_t k = 0; k < 5; ++k)
            {
                ramp.current[k] = (double) (float) ramp.current[k];
                ramp.target[k] = (double) (float) ramp.target[k];
            }
            if (ramp.current == ramp.target)
                ramp.jumpToTarget();
            else
                ramp.glideToTarget (length);
        }
    }
}

MultiModeFilter::Design MultiModeFilter::makeDesign (int type, int numStages, float sampleRate, float frequencyHz,
                                                     float q, float linearGain) noexcept
{
    using Maker = juce::dsp::IIR::ArrayCoefficients<float>;

    const float highestHz = std::min (20000.0f, 0.49f * sampleRate);
    const float f = juce::jlimit (std::min (20.0f, highestHz), highestHz, frequencyHz);
    const float clampedQ = juce::jlimit (0.01f, 20.0f, q);
    const double rate = (double) sampleRate;

    // The all-pass section, the low and band passes and the notch are JUCE's makers written out
    // with their common terms (one tangent, 1 / Q and the normalising factor) worked out once: the
    // same single-precision operations on the same values, so the same coefficients to the bit.
    const float n = 1 / std::tan (juce::MathConstants<float>::pi * f / (float) rate);
    const float nSquared = n * n;
    const float invQ = 1 / clampedQ;
    const float c1 = 1 / (1 + invQ * n + nSquared);
    const float allPassB0 = c1 * (1 - n * invQ + nSquared);
    const float allPassB1 = c1 * 2 * (1 - nSquared);

    Design d;
    const int shape = juce::jlimit ((int) lowPass, (int) peakDefault, type);
    // Only the shelves and the peak take a gain.
    const auto stageGain = [linearGain, numStages]
    {
        const float gain = juce::jlimit (0.001f, 100.0f, linearGain);
        return std::pow (gain, 1.0f / (float) juce::jlimit (1, maxStages, numStages));
    };
    switch (shape)
    {
        case lowPass:
            d.main = normalise ({ c1, c1 * 2, c1, 1, allPassB1, allPassB0 });
            break;
        case highPass:
            d.main = normalise (Maker::makeHighPass (rate, f, clampedQ));
            break;
        case bandPass:
            d.main = normalise ({ c1 * n * invQ, 0, -c1 * n * invQ, 1, allPassB1, allPassB0 });
            break;
        case notch:
        {
            const float b0 = c1 * (1 + nSquared);
            d.main = normalise ({ b0, allPassB1, b0, 1, allPassB1, allPassB0 });
            break;
        }
        case lowShelf:
            d.main = normalise (Maker::makeLowShelf (rate, f, clampedQ, stageGain()));
            break;
        case highShelf:
            d.main = normalise (Maker::makeHighShelf (rate, f, clampedQ, stageGain()));
            break;
        default:
            d.main = normalise (Maker::makePeakFilter (rate, f, clampedQ, stageGain()));
            break;
    }
    d.allPass = normalise ({ allPassB0, allPassB1, 1, 1, allPassB1, allPassB0 });
    return d;
}

namespace
{
bool areDesignInputsUsable (float sampleRate, float frequencyHz, float q, float linearGain) noexcept
{
    const auto isUsable = [] (float v) { return std::isfinite (v) && v > 0.0f; };
    return isUsable (sampleRate) && isUsable (frequencyHz) && isUsable (q) && std::isfinite (linearGain);
}
} // namespace

void MultiModeFilter::design (float sampleRate, float frequencyHz, float q, float linearGain)
{
    if (!areDesignInputsUsable (sampleRate, frequencyHz, q, linearGain))
        return;

    enabled.store (true);
    inUse.store (true);
    publish (makeDesign (getFilterType(), getOrder(), sampleRate, frequencyHz, q, linearGain));
}

void MultiModeFilter::redesign (float sampleRate, float frequencyHz, float q, float linearGain)
{
    if (areDesignInputsUsable (sampleRate, frequencyHz, q, linearGain))
        publish (makeDesign (getFilterType(), getOrder(), sampleRate, frequencyHz, q, linearGain));
}

void MultiModeFilter::publish (const Design& d) noexcept
{
    // By contract designs come from one thread at a time, so the lock's writer exclusion never waits.
    publishedDesign.write (d);
}

MultiModeFilter::Design MultiModeFilter::getPublishedDesign() const noexcept
{
    return publishedDesign.read();
}

void MultiModeFilter::adoptNewer (Cascade& cascade, bool isMain) noexcept
{
    Design design;
    std::uint32_t version = 0;
    if (!publishedDesign.tryRead (design, &version))
        return; // a design is being written; the next block picks it up

    const Biquad target = isMain ? design.main : design.allPass;
    const int length = rampLengthSamples.load (std::memory_order_relaxed);
    std::array<double, 5> newTarget{};
    for (int k = 0; k < 5; ++k)
        newTarget[(size_t) k] = readCoefficient (target, k);
    // Every section holds (or is due to take) the latest target, so whether the new one differs
    // beyond rounding is one question for all of them. When it differs, all five coefficients of a
    // section restart together, so the section moves along a straight line from where it is to the
    // new design. Stable second-order sections form a convex set, so every point of that line is
    // stable too. Coefficients gliding on their own schedules (one still finishing an earlier glide
    // while another starts a new one) leave that set when designs arrive faster than a glide lasts,
    // and a resonant cascade then blows up.
    int numStages = getOrder();
    cascade.catchUp (numStages);
    bool hasMoved = false;
    for (size_t k = 0; k < 5; ++k)
        hasMoved = hasMoved || !juce::approximatelyEqual (newTarget[k], cascade.latestTarget[k]);
    if (hasMoved)
    {
        cascade.latestTarget = newTarget;
        // A jump moves a section at once: every section takes it now.
        if (length <= 0)
        {
            numStages = maxStages;
            cascade.catchUp (numStages);
        }
        // Sections that are the same glide take the target the same way: the first one's result
        // serves the rest.
        const int alike = std::max (1, std::min (cascade.oneGlideStages, numStages));
        for (int s = 0; s < numStages; ++s)
        {
            auto& ramp = cascade.ramps[(size_t) s];
            if (s > 0 && s < alike)
            {
                ramp = cascade.ramps[0];
                continue;
            }
            ramp.target = newTarget;
            ramp.glideToTarget (length);
        }
        cascade.laggingFrom = numStages;
        cascade.laggingLength = length;
        cascade.oneGlideStages = std::min (cascade.oneGlideStages, numStages);
    }
    cascade.settledStages = 0;

    (isMain ? adopted.main : adopted.allPass) = target;
    cascade.adoptedSequence = version;
}

void MultiModeFilter::processBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    processBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void MultiModeFilter::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (!enabled.load (std::memory_order_relaxed) || !inUse.load (std::memory_order_relaxed))
        return;

    adoptLatest (mainCascade, true);
    mainCascade.process (channels, numChannels, numSamples, getOrder(), useLeft.load (std::memory_order_relaxed),
                         useRight.load (std::memory_order_relaxed));
}

void MultiModeFilter::processPair (MultiModeFilter& a, float* const* aChannels, MultiModeFilter& b,
                                   float* const* bChannels, int numSamples) noexcept
{
    if (!canPairCascades || !hasFourLaneDoubles() || !a.isProcessing() || !b.isProcessing() || numSamples <= 0)
    {
        a.processBlock (aChannels, 2, numSamples);
        b.processBlock (bChannels, 2, numSamples);
        return;
    }

    a.adoptLatest (a.mainCascade, true);
    b.adoptLatest (b.mainCascade, true);
    const int numStages = a.getOrder();
    if (!a.isPairable (numStages) || !b.isPairable (numStages))
    {
        if (a.isGlidePairable (numStages) && b.isGlidePairable (numStages))
        {
            processGlidingPair (a, aChannels, b, bChannels, numSamples, numStages);
            return;
        }
        for (auto [filter, channels] : { std::pair{ &a, aChannels }, std::pair{ &b, bChannels } })
            filter->mainCascade.process (channels, 2, numSamples, filter->getOrder(),
                                         filter->useLeft.load (std::memory_order_relaxed),
                                         filter->useRight.load (std::memory_order_relaxed));
        return;
    }

    LaneCascade lanes[2];
    a.fillLanes (lanes[0], aChannels, numStages);
    b.fillLanes (lanes[1], bChannels, numStages);
    LaneCascade* const cascades[2] = { &lanes[0], &lanes[1] };
    runPairedForStages<1> (numStages, cascades, numSamples);
}

void MultiModeFilter::processGlidingPair (MultiModeFilter& a, float* const* aChannels, MultiModeFilter& b,
                                          float* const* bChannels, int numSamples, int numStages) noexcept
{
    MultiModeFilter* const filters[2] = { &a, &b };
    const auto nextChunk = [&filters, numStages, numSamples] (int k, int position, double (&c)[5]) noexcept
    { return filters[k]->mainCascade.nextSharedChunk (numStages, numSamples, position, c); };

    LaneCascade lanes[2];
    PairGlides glides;
    for (int k = 0; k < 2; ++k)
    {
        float* const* channels = k == 0 ? aChannels : bChannels;
        auto& cascade = filters[k]->mainCascade;
        lanes[k].channels[0] = channels[0];
        lanes[k].channels[1] = channels[1];
        lanes[k].states = cascade.states;
        auto& ramp = cascade.ramps[0];
        glides.current[k] = ramp.current.data();
        glides.step[k] = ramp.step.data();
        glides.countdown[k] = &ramp.countdown;
        glides.isFollowed[k] = cascade.settledStages < numStages;
    }
    forStageCount (numStages, [&] (auto stages) noexcept
                   { runGlidingPair<decltype (stages)::value> (lanes[0], lanes[1], numSamples, glides, nextChunk); });
    for (auto* f : filters)
        f->mainCascade.spreadFirstRamp (numStages);
}

void MultiModeFilter::processQuad (MultiModeFilter* const (&filters)[4], float* const* const (&channels)[4],
                                   int numSamples) noexcept
{
    // Adopting again in processPair changes nothing: the designs were adopted for this block.
    const auto runAsPairs = [&]
    {
        processPair (*filters[0], channels[0], *filters[1], channels[1], numSamples);
        processPair (*filters[2], channels[2], *filters[3], channels[3], numSamples);
    };
    if (!canPairCascades || !hasFourLaneDoubles() || numSamples <= 0 ||
        !std::all_of (std::begin (filters), std::end (filters), [] (auto* f) { return f->isProcessing(); }))
    {
        runAsPairs();
        return;
    }

    for (auto* f : filters)
        f->adoptLatest (f->mainCascade, true);
    const int numStages = filters[0]->getOrder();
    float* allChannels[8];
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 2; ++ch)
            allChannels[2 * k + ch] = channels[k][ch];
    // Interleaved, the second pair reads each sample before the first pair has written all of its
    // own: shared samples would see a different order than two passes one after the other.
    if (!areDisjoint (allChannels, numSamples) ||
        !std::all_of (std::begin (filters), std::end (filters),
                      [numStages] (auto* f) { return f->isPairable (numStages); }))
    {
        runAsPairs();
        return;
    }

    LaneCascade lanes[4];
    for (int k = 0; k < 4; ++k)
        filters[k]->fillLanes (lanes[k], channels[k], numStages);
    LaneCascade* const cascades[4] = { &lanes[0], &lanes[1], &lanes[2], &lanes[3] };
    runPairedForStages<2> (numStages, cascades, numSamples);
}

bool MultiModeFilter::processBandSum (MultiModeFilter* const (&outer)[2], MultiModeFilter* const (&inner)[2][2],
                                      float* const (&channels)[2], BandGains& gains, float* scratch, int numSamples,
                                      BandSumSetUp& setUp) noexcept
{
    // The equaliser's sections are second order: that is the one kernel built.
    constexpr int numStages = 2;
    MultiModeFilter* const filters[6] = { outer[0], outer[1], inner[0][0], inner[0][1], inner[1][0], inner[1][1] };
    if (!canPairCascades || !hasFourLaneDoubles() || numSamples <= 0 || scratch == nullptr ||
        !areDisjoint (channels, numSamples) ||
        !std::all_of (std::begin (filters), std::end (filters), [] (auto* f) { return f->isProcessing(); }))
        return false;

    // Adopting again on the band-by-band path changes nothing: the designs were adopted for this block.
    for (auto* f : filters)
        f->adoptLatest (f->mainCascade, true);
    if (!std::all_of (std::begin (filters), std::end (filters), [] (auto* f) { return f->isPairable (numStages); }))
        return false;

    // Every section now rests, and has rested since the count it gives was taken, or the set-up is
    // taken again.
    bool isKept = true;
    for (size_t k = 0; k < 6; ++k)
        isKept = isKept && setUp.filters[k] == filters[k] && setUp.restCounts[k] == filters[k]->mainCascade.restCount;
    if (!isKept)
    {
        // The passes' lanes: the outer bands, then the inner bands' first and second sections, each
        // with a cascade's left and right and then another's.
        constexpr int passCascades[3][2] = { { 0, 1 }, { 2, 4 }, { 3, 5 } };
        bool sharesOuterTaps = true;
        for (int pass = 0; pass < 3; ++pass)
            for (size_t s = 0; s < (size_t) numStages; ++s)
            {
                const auto& a = filters[passCascades[pass][0]]->mainCascade.ramps[s].current;
                const auto& b = filters[passCascades[pass][1]]->mainCascade.ramps[s].current;
                auto& lanes = setUp.lanes[pass][s];
                for (size_t k = 0; k < 5; ++k)
                {
                    lanes[k][0] = lanes[k][1] = a[k];
                    lanes[k][2] = lanes[k][3] = b[k];
                }
                lanes[5][0] = lanes[5][1] = std::copysign (0.0, a[3]);
                lanes[5][2] = lanes[5][3] = std::copysign (0.0, b[3]);
                // The crossovers' low and high passes have b2 = b0, which lets a section use one
                // product twice.
                for (const auto* c : { &a, &b })
                    sharesOuterTaps = sharesOuterTaps && std::memcmp (&(*c)[0], &(*c)[2], sizeof (double)) == 0;
            }
        setUp.sharesOuterTaps = sharesOuterTaps;
        for (size_t k = 0; k < 6; ++k)
        {
            setUp.filters[k] = filters[k];
            setUp.restCounts[k] = filters[k]->mainCascade.restCount;
        }
    }

    const auto lane = [&filters] (int k) noexcept { return SumLane{ filters[k]->mainCascade.states }; };
    const SumLane outerLanes[2] = { lane (0), lane (1) };
    const SumLane innerLanes[2][2] = { { lane (2), lane (3) }, { lane (4), lane (5) } };
    if (setUp.sharesOuterTaps)
        runBandSum<numStages, true> (setUp.lanes, outerLanes, innerLanes, channels, gains, scratch, numSamples);
    else
        runBandSum<numStages, false> (setUp.lanes, outerLanes, innerLanes, channels, gains, scratch, numSamples);
    return true;
}

bool MultiModeFilter::isGlidePairable (int numStages) noexcept
{
    return numStages > 0 && getOrder() == numStages && usesBothChannels() && mainCascade.glidesAsOne (numStages);
}

template <typename Lanes>
void MultiModeFilter::fillLanes (Lanes& lanes, float* const* channels, int numStages) noexcept
{
    lanes.channels[0] = channels[0];
    lanes.channels[1] = channels[1];
    for (int s = 0; s < numStages; ++s)
        for (size_t k = 0; k < 5; ++k)
            lanes.c[s][k] = mainCascade.ramps[(size_t) s].current[k];
    lanes.states = mainCascade.states;
}

void MultiModeFilter::processAllPass (juce::AudioBuffer<float>& buffer) noexcept
{
    adoptLatest (allPassCascade, false);
    allPassCascade.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
                            getOrder(), useLeft.load (std::memory_order_relaxed),
                            useRight.load (std::memory_order_relaxed));
}

void MultiModeFilter::reset() noexcept
{
    mainCascade.resetStates();
    allPassCascade.resetStates();
}

void MultiModeFilter::settle() noexcept
{
    adoptLatest (mainCascade, true);
    adoptLatest (allPassCascade, false);
    for (auto* cascade : { &mainCascade, &allPassCascade })
    {
        cascade->catchUp (maxStages);
        for (auto& ramp : cascade->ramps)
            ramp.jumpToTarget();
        cascade->oneGlideStages = 0;
    }
    reset();
}

void MultiModeFilter::setFilterType (int newType) noexcept
{
    filterType.store (juce::jlimit ((int) lowPass, (int) peakDefault, newType));
}

void MultiModeFilter::setOrder (int newOrder) noexcept
{
    order.store (juce::jlimit (0, maxStages, newOrder));
}

double MultiModeFilter::getMagnitudeForFrequency (double frequencyHz, double sampleRate) const noexcept
{
    const auto d = getPublishedDesign();
    const double stageMagnitude = d.main.getMagnitude (frequencyHz, sampleRate);
    return std::pow (stageMagnitude, (double) getOrder());
}

bool MultiModeFilter::isGliding() const noexcept
{
    // A section still to take the latest target would glide to it.
    if (mainCascade.laggingFrom < getOrder())
        return true;
    for (int s = 0; s < getOrder(); ++s)
        if (mainCascade.ramps[(size_t) s].isMoving())
            return true;
    return false;
}
