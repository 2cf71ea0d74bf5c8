#include "dsp/SteppedGainRamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
// The gains of a ramp are worked out a piece at a time into the stack, the sum carrying on from
// piece to piece exactly as one running sum does.
constexpr int pieceLength = 64;

// How many steps of `increment` from `gain` move it by the same whole number of units in the last
// place (ulpsPerStep), as far as maxSteps: 0 where that cannot be shown. While the gain and every
// rounded sum stay strictly inside one binade, where the floats are the multiples of one unit, a sum
// rounds to the gain plus the increment rounded to whole units, which is the same number of units
// at every step unless the increment lies exactly halfway between two (a tie rounds to even,
// which depends on the gain). Keeping one unit clear of both ends of the binade keeps each exact sum
// inside it. Gains and increments that are negative, not normal or not finite are left to the
// plain steps (flushing modes would treat a subnormal increment as 0).
int countWholeUnitSteps (float gain, float increment, int maxSteps, std::int32_t& ulpsPerStep) noexcept
{
    std::uint32_t bits = 0, incrementBits = 0;
    std::memcpy (&bits, &gain, sizeof (bits));
    std::memcpy (&incrementBits, &increment, sizeof (incrementBits));
    const std::uint32_t exponent = bits >> 23; // with the sign, which must be clear
    const std::uint32_t incrementExponent = (incrementBits >> 23) & 0xffu;
    const bool isIncrementUsable = (incrementExponent != 0 && incrementExponent != 0xffu) || increment == 0.0f;
    if (exponent == 0 || exponent >= 0xffu || !isIncrementUsable)
        return 0;

    // The increment in units of the gain's binade (2^(exponent - 150)): a float times a power of two
    // is exact in double.
    const std::uint64_t scaleBits = (std::uint64_t) (1023 + 150 - (int) exponent) << 52;
    double scale = 0.0;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    const double units = (double) increment * scale;
    if (!(std::abs (units) < 8388608.0))
        return 0;
    const double below = std::floor (units);
    const double fraction = units - below; // exact
    if (fraction == 0.5)
        return 0;
    const auto step = (std::int64_t) below + (fraction > 0.5 ? 1 : 0);

    // The gain's significand with its leading 1: the binade holds 2^23 .. 2^24 - 1.
    const auto significand = (std::int64_t) ((bits & 0x7fffffu) | 0x800000u);
    constexpr std::int64_t lowest = 0x800001, highest = 0xffffff;
    std::int64_t room = maxSteps;
    if (step > 0)
        room = (highest - significand) / step;
    else if (step < 0)
        room = significand >= lowest ? (significand - lowest) / -step : 0;
    else if (significand < lowest)
        room = 0;
    ulpsPerStep = (std::int32_t) step;
    return (int) std::min<std::int64_t> (room, maxSteps);
}

// Each step is one rounded sum on the last, so the steps cannot be taken side by side; eight to a
// pass spares the loop's own count and test between them.
float fillGains (float* gains, int count, float gain, float increment) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        for (int j = 0; j < 8; ++j)
        {
            gains[k + j] = gain;
            gain += increment;
        }
    for (; k < count; ++k)
    {
        gains[k] = gain;
        gain += increment;
    }
    return gain;
}

// The plain forms: one sample at a time, as the buffer's own loops (which the compiler widens to
// four lanes; a product and a sum round the same in any lane).
void multiplyPlain (float* samples, const float* gains, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        samples[k] *= gains[k];
}

void addPlain (float* destination, const float* source, const float* gains, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        destination[k] += gains[k] * source[k];
}

// What applyAndAdd keeps of each destination sample before adding: +0 (a cleared channel), the
// sample, the sample times one gain, or the sample times its stepped gain.
enum class Keep
{
    none,
    all,
    scaled,
    stepped
};

// destination[k] = kept + gains[k] * source[k], where kept is as `keep` says (keepGains[0] is the
// one gain of `scaled`): the buffer's gain and its ramped add, each rounded as they round.
template <Keep keep>
void keepAndAddPlain (float* destination, const float* source, const float* keepGains, const float* gains,
                      int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float added = gains[k] * source[k];
        if constexpr (keep == Keep::none)
            destination[k] = 0.0f + added;
        else if constexpr (keep == Keep::all)
            destination[k] = destination[k] + added;
        else if constexpr (keep == Keep::scaled)
            destination[k] = destination[k] * keepGains[0] + added;
        else
            destination[k] = destination[k] * keepGains[k] + added;
    }
}

// The channels and ramps of addRampedAndMix, held by value: the vector stores may alias anything,
// so pointers read through the caller's arrays would be read again after every store.
struct MixInto
{
    float* destinations[2];
    const float* sources[2];
    float* outputs[2];
    float rampStarts[2];
    float rampSteps[2];
};

// addRampedAndMix over count samples from the block's sample `first`, the add gains in `gains`:
// the add as keepAndAddPlain<Keep::none> rounds it, the strip's gain as its own loop works it out
// from the float index, and the sum into the output. Each sample goes to the first output channel
// before the second reads it, as two channels in turn leave an output that is one channel twice.
template <bool copiesFirst>
void mixPiecePlain (const MixInto& mix, int first, const float* gains, int count, float (&peaks)[2]) noexcept
{
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < 2; ++c)
        {
            const int i = first + k;
            const float added = 0.0f + gains[k] * mix.sources[c][i];
            const float scaled = added * (mix.rampStarts[c] + (float) i * mix.rampSteps[c]);
            mix.destinations[c][i] = scaled;
            float* output = mix.outputs[c] + i;
            *output = copiesFirst && c == 0 ? scaled : *output + scaled;
            // A NaN never replaces the peak (the comparison with it is false).
            peaks[c] = std::max (peaks[c], std::abs (scaled));
        }
}

#if defined(__x86_64__) || defined(__i386__)
bool hasEightLaneFloats() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// Eight samples of both channels of addRampedAndMix from the block's sample `first`, whose float
// indices are in `at`, with their add gains in `gains`.
template <bool copiesFirst>
__attribute__ ((target ("avx"), always_inline)) inline void
mixEight (const MixInto& mix, int first, __m256 at, __m256 gains, const __m256 (&starts)[2], const __m256 (&steps)[2],
          __m256 (&peaks)[2]) noexcept
{
    const __m256 magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    for (int c = 0; c < 2; ++c)
    {
        const __m256 added =
            _mm256_add_ps (_mm256_setzero_ps(), _mm256_mul_ps (gains, _mm256_loadu_ps (mix.sources[c] + first)));
        const __m256 scaled = _mm256_mul_ps (added, _mm256_add_ps (starts[c], _mm256_mul_ps (at, steps[c])));
        _mm256_storeu_ps (mix.destinations[c] + first, scaled);
        float* output = mix.outputs[c] + first;
        _mm256_storeu_ps (output, copiesFirst && c == 0 ? scaled : _mm256_add_ps (_mm256_loadu_ps (output), scaled));
        // max_ps (m, peak) keeps the peak where m is a NaN, as the plain form does.
        peaks[c] = _mm256_max_ps (_mm256_and_ps (scaled, magnitudeMask), peaks[c]);
    }
}

// The largest of eight magnitudes into a peak (a NaN never gets into the lanes).
__attribute__ ((target ("avx"), always_inline)) inline void takeLargestLane (__m256 x, float& peak) noexcept
{
    __m128 lanes = _mm_max_ps (_mm256_castps256_ps128 (x), _mm256_extractf128_ps (x, 1));
    lanes = _mm_max_ps (lanes, _mm_movehl_ps (lanes, lanes));
    lanes = _mm_max_ss (lanes, _mm_shuffle_ps (lanes, lanes, 1));
    peak = std::max (peak, _mm_cvtss_f32 (lanes));
}

// The float indices first .. first + 7 (exact: every index of the block is below 2^24).
__attribute__ ((target ("avx"), always_inline)) inline __m256 indicesFrom (int first) noexcept
{
    return _mm256_add_ps (_mm256_set1_ps ((float) first),
                          _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f));
}

// mixPiecePlain eight samples at a time, for processors with 256-bit float vectors.
template <bool copiesFirst>
__attribute__ ((target ("avx"))) void mixPieceEightLanes (const MixInto& mix, int first, const float* gains, int count,
                                                          float (&peaks)[2]) noexcept
{
    __m256 peakLanes[] = { _mm256_setzero_ps(), _mm256_setzero_ps() };
    const __m256 starts[] = { _mm256_set1_ps (mix.rampStarts[0]), _mm256_set1_ps (mix.rampStarts[1]) };
    const __m256 steps[] = { _mm256_set1_ps (mix.rampSteps[0]), _mm256_set1_ps (mix.rampSteps[1]) };
    const __m256 eight = _mm256_set1_ps (8.0f);
    __m256 at = indicesFrom (first);
    const MixInto local = mix;
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        mixEight<copiesFirst> (local, first + k, at, _mm256_loadu_ps (gains + k), starts, steps, peakLanes);
        at = _mm256_add_ps (at, eight);
    }
    for (int c = 0; c < 2; ++c)
        takeLargestLane (peakLanes[c], peaks[c]);
    mixPiecePlain<copiesFirst> (mix, first + k, gains + k, count - k, peaks);
}

// The same operations eight at a time, for processors with 256-bit float vectors (chosen when the
// program runs). No fused multiply-add: the product is rounded before the sum, as in the plain form.
__attribute__ ((target ("avx"))) void multiplyEightLanes (float* samples, const float* gains, int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps (samples + k, _mm256_mul_ps (_mm256_loadu_ps (samples + k), _mm256_loadu_ps (gains + k)));
    multiplyPlain (samples + k, gains + k, count - k);
}

__attribute__ ((target ("avx"))) void addEightLanes (float* destination, const float* source, const float* gains,
                                                     int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 product = _mm256_mul_ps (_mm256_loadu_ps (gains + k), _mm256_loadu_ps (source + k));
        _mm256_storeu_ps (destination + k, _mm256_add_ps (_mm256_loadu_ps (destination + k), product));
    }
    addPlain (destination + k, source + k, gains + k, count - k);
}

template <Keep keep>
__attribute__ ((target ("avx"))) void keepAndAddEightLanes (float* destination, const float* source,
                                                            const float* keepGains, const float* gains,
                                                            int count) noexcept
{
    int k = 0;
    const __m256 keepGain = _mm256_set1_ps (keepGains[0]);
    for (; k + 8 <= count; k += 8)
    {
        const __m256 added = _mm256_mul_ps (_mm256_loadu_ps (gains + k), _mm256_loadu_ps (source + k));
        __m256 kept;
        if constexpr (keep == Keep::none)
            kept = _mm256_setzero_ps();
        else if constexpr (keep == Keep::all)
            kept = _mm256_loadu_ps (destination + k);
        else if constexpr (keep == Keep::scaled)
            kept = _mm256_mul_ps (_mm256_loadu_ps (destination + k), keepGain);
        else
            kept = _mm256_mul_ps (_mm256_loadu_ps (destination + k), _mm256_loadu_ps (keepGains + k));
        _mm256_storeu_ps (destination + k, _mm256_add_ps (kept, added));
    }
    keepAndAddPlain<keep> (destination + k, source + k, keep == Keep::stepped ? keepGains + k : keepGains, gains + k,
                           count - k);
}

bool hasEightLaneWholeNumbers() noexcept
{
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
}

// keepAndAdd over count samples whose add gains are whole-unit steps from `gain` (see
// countWholeUnitSteps), the gains made in the lanes from their bits rather than filled and read
// back; returns the gain after them. The kept part of Keep::scaled is times keepGain.
template <Keep keep>
__attribute__ ((target ("avx2"))) float keepAndAddWholeUnits (float* const* destinations, const float* const* sources,
                                                              int numChannels, int start, int count, float keepGain,
                                                              float gain, std::int32_t ulpsPerStep) noexcept
{
    static_assert (keep != Keep::stepped);
    std::uint32_t bits = 0;
    std::memcpy (&bits, &gain, sizeof (bits));
    const int whole = count - count % 8;
    const __m256i firstBits = _mm256_add_epi32 (
        _mm256_set1_epi32 ((int) bits),
        _mm256_mullo_epi32 (_mm256_set1_epi32 (ulpsPerStep), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i bitsPerPass = _mm256_set1_epi32 (8 * ulpsPerStep);
    const __m256 keepGains = _mm256_set1_ps (keepGain);
    for (int c = 0; c < numChannels; ++c)
    {
        float* destination = destinations[c] + start;
        const float* source = sources[c] + start;
        __m256i gainBits = firstBits;
        for (int k = 0; k < whole; k += 8)
        {
            const __m256 added = _mm256_mul_ps (_mm256_castsi256_ps (gainBits), _mm256_loadu_ps (source + k));
            gainBits = _mm256_add_epi32 (gainBits, bitsPerPass);
            __m256 kept;
            if constexpr (keep == Keep::none)
                kept = _mm256_setzero_ps();
            else if constexpr (keep == Keep::all)
                kept = _mm256_loadu_ps (destination + k);
            else
                kept = _mm256_mul_ps (_mm256_loadu_ps (destination + k), keepGains);
            _mm256_storeu_ps (destination + k, _mm256_add_ps (kept, added));
        }
        if (whole < count)
        {
            float gains[8];
            for (int k = whole; k < count; ++k)
            {
                const std::uint32_t stepped = bits + (std::uint32_t) (k * ulpsPerStep);
                std::memcpy (gains + (k - whole), &stepped, sizeof (stepped));
            }
            keepAndAddPlain<keep> (destination + whole, source + whole, &keepGain, gains, count - whole);
        }
    }
    const std::uint32_t last = bits + (std::uint32_t) (count * ulpsPerStep);
    float next = 0.0f;
    std::memcpy (&next, &last, sizeof (next));
    return next;
}

// addRampedAndMix over count samples from the block's sample `first` whose add gains are whole-unit
// steps from `gain`, made in the lanes from their bits as keepAndAddWholeUnits makes them; returns
// the gain after them.
template <bool copiesFirst>
__attribute__ ((target ("avx2"))) float mixWholeUnits (const MixInto& mix, int first, int count, float gain,
                                                       std::int32_t ulpsPerStep, float (&peaks)[2]) noexcept
{
    __m256 peakLanes[] = { _mm256_setzero_ps(), _mm256_setzero_ps() };
    std::uint32_t bits = 0;
    std::memcpy (&bits, &gain, sizeof (bits));
    const int whole = count - count % 8;
    __m256i gainBits = _mm256_add_epi32 (
        _mm256_set1_epi32 ((int) bits),
        _mm256_mullo_epi32 (_mm256_set1_epi32 (ulpsPerStep), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i bitsPerPass = _mm256_set1_epi32 (8 * ulpsPerStep);
    const __m256 starts[] = { _mm256_set1_ps (mix.rampStarts[0]), _mm256_set1_ps (mix.rampStarts[1]) };
    const __m256 steps[] = { _mm256_set1_ps (mix.rampSteps[0]), _mm256_set1_ps (mix.rampSteps[1]) };
    const __m256 eight = _mm256_set1_ps (8.0f);
    const __m256 sixteen = _mm256_set1_ps (16.0f);
    __m256 at = indicesFrom (first);
    const MixInto local = mix;
    int k = 0;
    // Sixteen at a time while they last: the loop's own count is then paid half as often.
    for (; k + 16 <= whole; k += 16)
    {
        mixEight<copiesFirst> (local, first + k, at, _mm256_castsi256_ps (gainBits), starts, steps, peakLanes);
        gainBits = _mm256_add_epi32 (gainBits, bitsPerPass);
        mixEight<copiesFirst> (local, first + k + 8, _mm256_add_ps (at, eight), _mm256_castsi256_ps (gainBits), starts,
                               steps, peakLanes);
        gainBits = _mm256_add_epi32 (gainBits, bitsPerPass);
        at = _mm256_add_ps (at, sixteen);
    }
    if (k < whole)
        mixEight<copiesFirst> (local, first + k, at, _mm256_castsi256_ps (gainBits), starts, steps, peakLanes);
    for (int c = 0; c < 2; ++c)
        takeLargestLane (peakLanes[c], peaks[c]);
    if (whole < count)
    {
        float gains[8];
        for (int j = whole; j < count; ++j)
        {
            const std::uint32_t stepped = bits + (std::uint32_t) (j * ulpsPerStep);
            std::memcpy (gains + (j - whole), &stepped, sizeof (stepped));
        }
        mixPiecePlain<copiesFirst> (mix, first + whole, gains, count - whole, peaks);
    }
    const std::uint32_t last = bits + (std::uint32_t) (count * ulpsPerStep);
    float next = 0.0f;
    std::memcpy (&next, &last, sizeof (next));
    return next;
}
#else
template <bool copiesFirst>
float mixWholeUnits (const MixInto&, int, int, float, std::int32_t, float (&)[2]) noexcept
{
    return 0.0f;
}

template <bool copiesFirst>
void mixPieceEightLanes (const MixInto& mix, int first, const float* gains, int count, float (&peaks)[2]) noexcept
{
    mixPiecePlain<copiesFirst> (mix, first, gains, count, peaks);
}

bool hasEightLaneFloats() noexcept
{
    return false;
}

bool hasEightLaneWholeNumbers() noexcept
{
    return false;
}

template <Keep keep>
float keepAndAddWholeUnits (float* const*, const float* const*, int, int, int, float, float, std::int32_t) noexcept
{
    return 0.0f;
}

template <Keep keep>
void keepAndAddEightLanes (float* destination, const float* source, const float* keepGains, const float* gains,
                           int count) noexcept
{
    keepAndAddPlain<keep> (destination, source, keepGains, gains, count);
}

void multiplyEightLanes (float* samples, const float* gains, int count) noexcept
{
    multiplyPlain (samples, gains, count);
}

void addEightLanes (float* destination, const float* source, const float* gains, int count) noexcept
{
    addPlain (destination, source, gains, count);
}
#endif
} // namespace

namespace
{
// Works out the stepped gains a piece at a time, once for every channel, and hands each channel's
// piece to runPiece (channel, first sample, gains, count).
template <typename RunPiece>
void forEachPiece (int numChannels, int numSamples, float startGain, float endGain, RunPiece&& runPiece) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;
    const float increment = (endGain - startGain) / (float) numSamples;
    float gains[pieceLength];
    float gain = startGain;
    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const int count = std::min (pieceLength, numSamples - start);
        gain = fillGains (gains, count, gain, increment);
        for (int c = 0; c < numChannels; ++c)
            runPiece (c, start, gains, count);
    }
}

// The add gains of a block as applyAndAdd and addRampedAndMix step them: where canStepInLanes,
// runs of whole-unit steps (mostly the whole block) go to runWholeUnits (first sample, count, gain,
// ulps per step), which makes them in the lanes and returns the gain after them; the rest is worked
// out a piece at a time and handed to runPiece (first sample, gains, count).
template <typename RunWholeUnits, typename RunPiece>
void forEachRunOrPiece (int numSamples, float startGain, float endGain, bool canStepInLanes,
                        RunWholeUnits&& runWholeUnits, RunPiece&& runPiece) noexcept
{
    const float increment = (endGain - startGain) / (float) numSamples;
    float gains[pieceLength];
    float gain = startGain;
    for (int start = 0; start < numSamples;)
    {
        if (canStepInLanes)
        {
            std::int32_t ulpsPerStep = 0;
            const int run = countWholeUnitSteps (gain, increment, numSamples - start, ulpsPerStep);
            if (run >= 16)
            {
                gain = runWholeUnits (start, run, gain, ulpsPerStep);
                start += run;
                continue;
            }
        }
        const int count = std::min (pieceLength, numSamples - start);
        gain = fillGains (gains, count, gain, increment);
        runPiece (start, gains, count);
        start += count;
    }
}
} // namespace

void SteppedGainRamp::apply (float* const* channels, int numChannels, int numSamples, float startGain,
                             float endGain) noexcept
{
    const bool hasAvx = hasEightLaneFloats();
    forEachPiece (numChannels, numSamples, startGain, endGain,
                  [&] (int c, int start, const float* gains, int count)
                  {
                      if (hasAvx)
                          multiplyEightLanes (channels[c] + start, gains, count);
                      else
                          multiplyPlain (channels[c] + start, gains, count);
                  });
}

void SteppedGainRamp::add (float* const* destinations, const float* const* sources, int numChannels, int numSamples,
                           float startGain, float endGain) noexcept
{
    const bool hasAvx = hasEightLaneFloats();
    forEachPiece (numChannels, numSamples, startGain, endGain,
                  [&] (int c, int start, const float* gains, int count)
                  {
                      if (hasAvx)
                          addEightLanes (destinations[c] + start, sources[c] + start, gains, count);
                      else
                          addPlain (destinations[c] + start, sources[c] + start, gains, count);
                  });
}

namespace
{
template <Keep keep>
void keepAndAdd (bool hasAvx, float* destination, const float* source, const float* keepGains, const float* gains,
                 int count) noexcept
{
    if (hasAvx)
        keepAndAddEightLanes<keep> (destination, source, keepGains, gains, count);
    else
        keepAndAddPlain<keep> (destination, source, keepGains, gains, count);
}
} // namespace

void SteppedGainRamp::applyAndAdd (float* const* destinations, const float* const* sources, int numChannels,
                                   int numSamples, float keepStart, float keepEnd, float addStart,
                                   float addEnd) noexcept
{
    if (numSamples <= 0 || numChannels <= 0)
        return;
    const bool hasAvx = hasEightLaneFloats();
    const Keep keep = keepStart != keepEnd ? Keep::stepped
                      : keepStart == 0.0f  ? Keep::none
                      : keepStart == 1.0f  ? Keep::all
                                           : Keep::scaled;
    const float keepIncrement = (keepEnd - keepStart) / (float) numSamples;
    float keepGains[pieceLength];
    keepGains[0] = keepStart;
    float keepGain = keepStart;
    // With one kept gain, runs of whole-unit steps of the add gain make their gains in the lanes.
    const bool canStepInLanes = keep != Keep::stepped && hasEightLaneWholeNumbers();
    forEachRunOrPiece (
        numSamples, addStart, addEnd, canStepInLanes,
        [&] (int start, int run, float addGain, std::int32_t ulpsPerStep)
        {
            switch (keep)
            {
                case Keep::none:
                    return keepAndAddWholeUnits<Keep::none> (destinations, sources, numChannels, start, run, keepStart,
                                                             addGain, ulpsPerStep);
                case Keep::all:
                    return keepAndAddWholeUnits<Keep::all> (destinations, sources, numChannels, start, run, keepStart,
                                                            addGain, ulpsPerStep);
                case Keep::scaled:
                case Keep::stepped:
                    break;
            }
            return keepAndAddWholeUnits<Keep::scaled> (destinations, sources, numChannels, start, run, keepStart,
                                                       addGain, ulpsPerStep);
        },
        [&] (int start, const float* addGains, int count)
        {
            if (keep == Keep::stepped)
                keepGain = fillGains (keepGains, count, keepGain, keepIncrement);
            for (int c = 0; c < numChannels; ++c)
            {
                float* destination = destinations[c] + start;
                const float* source = sources[c] + start;
                switch (keep)
                {
                    case Keep::none:
                        keepAndAdd<Keep::none> (hasAvx, destination, source, keepGains, addGains, count);
                        break;
                    case Keep::all:
                        keepAndAdd<Keep::all> (hasAvx, destination, source, keepGains, addGains, count);
                        break;
                    case Keep::scaled:
                        keepAndAdd<Keep::scaled> (hasAvx, destination, source, keepGains, addGains, count);
                        break;
                    case Keep::stepped:
                        keepAndAdd<Keep::stepped> (hasAvx, destination, source, keepGains, addGains, count);
                        break;
                }
            }
        });
}

namespace
{
template <bool copiesFirst>
void mixInto (const MixInto& mix, int numSamples, float addStart, float addEnd, float (&peaks)[2]) noexcept
{
    // The add gains as applyAndAdd steps them with the kept gains at 0.
    const bool hasAvx = hasEightLaneFloats();
    forEachRunOrPiece (
        numSamples, addStart, addEnd, hasEightLaneWholeNumbers(),
        [&] (int start, int run, float gain, std::int32_t ulpsPerStep)
        { return mixWholeUnits<copiesFirst> (mix, start, run, gain, ulpsPerStep, peaks); },
        [&] (int start, const float* gains, int count)
        {
            if (hasAvx)
                mixPieceEightLanes<copiesFirst> (mix, start, gains, count, peaks);
            else
                mixPiecePlain<copiesFirst> (mix, start, gains, count, peaks);
        });
}
} // namespace

void SteppedGainRamp::addRampedAndMix (float* const* destinations, const float* const* sources, float* const* outputs,
                                       int numSamples, float addStart, float addEnd, const float (&rampStarts)[2],
                                       const float (&rampSteps)[2], bool isOutputClear, float (&peaks)[2]) noexcept
{
    peaks[0] = peaks[1] = 0.0f;
    if (numSamples <= 0)
        return;
    const MixInto mix{ { destinations[0], destinations[1] },
                       { sources[0], sources[1] },
                       { outputs[0], outputs[1] },
                       { rampStarts[0], rampStarts[1] },
                       { rampSteps[0], rampSteps[1] } };
    if (isOutputClear)
        mixInto<true> (mix, numSamples, addStart, addEnd, peaks);
    else
        mixInto<false> (mix, numSamples, addStart, addEnd, peaks);
}
