#include "engine/PitchShifter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

void PitchShifter::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    window = std::max (64.0, std::floor (rate * windowSeconds));
    lineLength = (int) window + 8;
    // One guard frame past the end repeats the first, so that a tap's upper frame is always the
    // one after its lower frame, without a wrap of its own; one more, always 0, keeps a read
    // position that rounds up to the very end inside the line.
    frames.assign (2 * ((size_t) lineLength + 2), 0.0f);
    reset();
}

void PitchShifter::reset() noexcept
{
    std::fill (frames.begin(), frames.end(), 0.0f);
    writeIndex = 0;
    tapPhase = 0.0;
}

namespace
{
// sin^2(pi x) for x in 0..1 at tableSize + 1 points, read with linear interpolation: the windows'
// gain without a sine per sample. The largest error, (pi / tableSize)^2 / 4, is about -124 dB.
constexpr int tableSize = 2048;

std::array<float, tableSize + 2> makeWindowTable()
{
    std::array<float, tableSize + 2> table{};
    for (int k = 0; k <= tableSize + 1; ++k)
    {
        const double root = std::sin (juce::MathConstants<double>::pi * k / tableSize);
        table[(size_t) k] = (float) (root * root);
    }
    return table;
}

const std::array<float, tableSize + 2> windowTable = makeWindowTable();

// The window's gain at phase x (0..1).
inline float windowGain (double x) noexcept
{
    const double position = x * tableSize;
    const int k = std::min (tableSize, std::max (0, (int) position));
    const auto t = (float) (position - k);
    return windowTable[(size_t) k] + t * (windowTable[(size_t) k + 1] - windowTable[(size_t) k]);
}

// The two taps, a at phaseA and b at phaseB of the window behind the write position, mixed by their
// window gains: gainA * a + gainB * b for both channels. A tap reads the frame below its position
// and the next one, interpolated linearly by the fraction.
#if defined(__SSE4_1__)
// Both taps at once: their positions in the two double lanes, then both channels of both taps in
// the four float lanes (tap a low, tap b high). Each lane does the scalar form's arithmetic (below)
// for its tap and channel, and the two products are added as there, so the sum is the same to the
// bit; the wrap of a position below 0 is a select of the same sum.
inline void mixTaps (const float* frames, double length, double writePosition, double phaseA, double phaseB,
                     double window, float gainA, float gainB, float& left, float& right) noexcept
{
    const __m128d delays = _mm_mul_pd (_mm_set_pd (phaseB, phaseA), _mm_set1_pd (window));
    __m128d readPosition = _mm_sub_pd (_mm_set1_pd (writePosition), delays);
    readPosition = _mm_blendv_pd (readPosition, _mm_add_pd (readPosition, _mm_set1_pd (length)),
                                  _mm_cmplt_pd (readPosition, _mm_setzero_pd()));
    const __m128i below = _mm_cvttpd_epi32 (readPosition);
    const __m128 t = _mm_cvtpd_ps (_mm_sub_pd (readPosition, _mm_cvtepi32_pd (below)));

    // One 8-byte load per frame (a copy through memcpy would go through the stack).
    const auto* frameA = reinterpret_cast<const __m64*> (frames + 2 * _mm_cvtsi128_si32 (below));
    const auto* frameB = reinterpret_cast<const __m64*> (frames + 2 * _mm_extract_epi32 (below, 1));
    const __m128 lower = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), frameA), frameB);
    const __m128 upper = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), frameA + 1), frameB + 1);
    const __m128 taps = _mm_add_ps (lower, _mm_mul_ps (_mm_unpacklo_ps (t, t), _mm_sub_ps (upper, lower)));

    const __m128 gains = _mm_unpacklo_ps (_mm_set_ss (gainA), _mm_set_ss (gainB));
    const __m128 weighted = _mm_mul_ps (_mm_unpacklo_ps (gains, gains), taps);
    const __m128 y = _mm_add_ps (weighted, _mm_movehl_ps (weighted, weighted));
    left = _mm_cvtss_f32 (y);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
}
#else
inline void mixTaps (const float* frames, double length, double writePosition, double phaseA, double phaseB,
                     double window, float gainA, float gainB, float& left, float& right) noexcept
{
    auto read = [frames, length, writePosition] (double delay, int channel) noexcept
    {
        double readPosition = writePosition - delay;
        if (readPosition < 0.0)
            readPosition += length;
        const int below = (int) readPosition;
        const auto t = (float) (readPosition - below);
        const float lower = frames[2 * below + channel], upper = frames[2 * below + 2 + channel];
        return lower + t * (upper - lower);
    };
    const double delayA = phaseA * window, delayB = phaseB * window;
    left = gainA * read (delayA, 0) + gainB * read (delayB, 0);
    right = gainA * read (delayA, 1) + gainB * read (delayB, 1);
}
#endif

// One sample of the sweep: the input frame into the line (and into the guard frame when it lands on
// the first), the phase one step on, and the two taps mixed.
inline void sweepStep (float left, float right, float* frames, int lineLength, double window, double phaseStep,
                       int& write, double& phase, float& yLeft, float& yRight) noexcept
{
    write = write + 1 < lineLength ? write + 1 : 0;
    frames[2 * write] = left;
    frames[2 * write + 1] = right;
    if (write == 0)
    {
        frames[2 * lineLength] = left;
        frames[2 * lineLength + 1] = right;
    }

    phase += phaseStep;
    if (phase >= 1.0 || phase < 0.0)
        phase -= std::floor (phase);
    double otherPhase = phase + 0.5;
    if (otherPhase >= 1.0)
        otherPhase -= 1.0;

    // sin^2 and cos^2 of the same angle: the two windows always add up to 1.
    const float gainA = windowGain (phase);
    const float gainB = 1.0f - gainA;
    mixTaps (frames, (double) lineLength, (double) write, phase, otherPhase, window, gainA, gainB, yLeft, yRight);
}

// The sweep of both taps over a block, with everything it carries between samples in locals (the
// compiler would otherwise store the position and phase back to the object at every sample, as
// the line writes might alias them). The arithmetic is the per-sample form's, step for step.
template <bool isStereo>
void sweep (const float* inLeft, const float* inRight, float* outLeft, float* outRight, float* frames, int numSamples,
            int lineLength, double window, double phaseStep, int& writeIndex, double& tapPhase) noexcept
{
    int write = writeIndex;
    double phase = tapPhase;
    for (int i = 0; i < numSamples; ++i)
    {
        float yLeft = 0.0f, yRight = 0.0f;
        sweepStep (inLeft[i], inRight[i], frames, lineLength, window, phaseStep, write, phase, yLeft, yRight);
        outLeft[i] = yLeft;
        if constexpr (isStereo)
            outRight[i] = yRight;
    }
    writeIndex = write;
    tapPhase = phase;
}

#if defined(__x86_64__) || defined(__i386__)
bool hasFourLaneDoubles() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// Where a tap reads, in four lanes: its position behind the write position, wrapped into the line
// when it falls below 0.
// The wrap adds the length where a lane is below 0 and exactly 0 elsewhere, which leaves any
// position but -0 as it is, and a position is never -0 (the write position is +0 or more, and
// +0 - +0 is +0). (A select would do the same, but the compiler breaks it into branches per lane.)
__attribute__ ((target ("avx"), always_inline)) inline __m256d
readPositionOf (__m256d tapPhases, __m256d writePositions, __m256d windows, __m256d lengths) noexcept
{
    const __m256d position = _mm256_sub_pd (writePositions, _mm256_mul_pd (tapPhases, windows));
    const __m256d isBelowZero = _mm256_cmp_pd (position, _mm256_setzero_pd(), _CMP_LT_OQ);
    return _mm256_add_pd (position, _mm256_and_pd (isBelowZero, lengths));
}

// The two taps of sample j of a group (frame offsets in framesA and framesB): a tap's frame below its
// position and the frame after it are four floats side by side in the line (lower left, lower
// right, upper left, upper right), tap a in the low half of the vector and tap b in the high half.
// The offsets are never negative (a tap's read position is wrapped into the line), so they index as
// unsigned values, which need no widening to the pointers' width.
template <int j>
__attribute__ ((target ("avx"), always_inline)) inline __m256 tapsOf (const float* frames, __m128i framesA,
                                                                      __m128i framesB) noexcept
{
    const auto a = (std::uint32_t) _mm_extract_epi32 (framesA, j);
    const auto b = (std::uint32_t) _mm_extract_epi32 (framesB, j);
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (frames + a)), _mm_loadu_ps (frames + b), 1);
}

// mixTaps for one channel of the four samples of a group, the samples in the lanes (tap a low, tap b
// high): each lane interpolates and weights its tap as mixTaps does, and the halves add tap a and
// tap b as there.
__attribute__ ((target ("avx"), always_inline)) inline __m128 mixChannel (__m256 lower, __m256 upper, __m256 fractions,
                                                                          __m256 gains) noexcept
{
    const __m256 taps = _mm256_add_ps (lower, _mm256_mul_ps (fractions, _mm256_sub_ps (upper, lower)));
    const __m256 weighted = _mm256_mul_ps (gains, taps);
    return _mm_add_ps (_mm256_castps256_ps128 (weighted), _mm256_extractf128_ps (weighted, 1));
}

// mixTaps for the four samples of a group: the taps turned about (a 4 x 4 transpose in each half)
// so that each vector holds one of a tap's four values for the four samples, then mixed channel by
// channel.
template <bool isStereo>
__attribute__ ((target ("avx"), always_inline)) inline void
mixGroup (const float* frames, __m128i framesA, __m128i framesB, float* outLeft, float* outRight, __m128 fractionA,
          __m128 fractionB, __m128 gainA, __m128 gainB) noexcept
{
    const __m256 taps0 = tapsOf<0> (frames, framesA, framesB), taps1 = tapsOf<1> (frames, framesA, framesB);
    const __m256 taps2 = tapsOf<2> (frames, framesA, framesB), taps3 = tapsOf<3> (frames, framesA, framesB);
    const __m256 lower01 = _mm256_unpacklo_ps (taps0, taps1); // lower left 0 1, lower right 0 1
    const __m256 upper01 = _mm256_unpackhi_ps (taps0, taps1);
    const __m256 lower23 = _mm256_unpacklo_ps (taps2, taps3);
    const __m256 upper23 = _mm256_unpackhi_ps (taps2, taps3);

    const __m256 fractions = _mm256_insertf128_ps (_mm256_castps128_ps256 (fractionA), fractionB, 1);
    const __m256 gains = _mm256_insertf128_ps (_mm256_castps128_ps256 (gainA), gainB, 1);
    _mm_storeu_ps (outLeft,
                   mixChannel (_mm256_shuffle_ps (lower01, lower23, _MM_SHUFFLE (1, 0, 1, 0)),
                               _mm256_shuffle_ps (upper01, upper23, _MM_SHUFFLE (1, 0, 1, 0)), fractions, gains));
    if constexpr (isStereo)
        _mm_storeu_ps (outRight,
                       mixChannel (_mm256_shuffle_ps (lower01, lower23, _MM_SHUFFLE (3, 2, 3, 2)),
                                   _mm256_shuffle_ps (upper01, upper23, _MM_SHUFFLE (3, 2, 3, 2)), fractions, gains));
}

// The sweep four samples at a time, for processors with 256-bit double vectors (chosen when the
// program runs). The phases step one after another as in sweepStep; everything each sample then
// works out from its phase and write position (the other phase, the window gains, where the taps
// read) runs in the four lanes, each lane doing exactly the scalar operations, and so does the
// mixing of the taps (mixGroup). The group's four input frames go into the line
// before its taps read: a tap reads at most one window behind its own sample's frame, and the line
// is longer than that by 8 frames, so the frames of the group's later samples lie where none of
// its taps read. The one exception is a tap on its own sample's frame (no delay, or one too small
// to move the position), whose frame after it is a later sample's; such a group runs sample by
// sample, as does what remains of the block.
template <bool isStereo>
__attribute__ ((target ("avx"))) void sweepFourLanes (const float* inLeft, const float* inRight, float* outLeft,
                                                      float* outRight, float* frames, int numSamples, int lineLength,
                                                      double window, double phaseStep, int& writeIndex,
                                                      double& tapPhase) noexcept
{
    const __m256d ones = _mm256_set1_pd (1.0), windows = _mm256_set1_pd (window);
    const __m256d lengths = _mm256_set1_pd ((double) lineLength);
    int write = writeIndex;
    double phase = tapPhase;

    // sweepStep for samples [from, to).
    auto stepSamples = [&] (int from, int to) noexcept
    {
        for (int j = from; j < to; ++j)
        {
            float yLeft = 0.0f, yRight = 0.0f;
            sweepStep (inLeft[j], inRight[j], frames, lineLength, window, phaseStep, write, phase, yLeft, yRight);
            outLeft[j] = yLeft;
            if constexpr (isStereo)
                outRight[j] = yRight;
        }
    };

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        // The group's frames, first .. first + 3, in one stretch of the line (a group across its
        // end goes sample by sample).
        const int first = write + 1 < lineLength ? write + 1 : 0;
        if (first + 3 >= lineLength)
        {
            stepSamples (i, i + 4);
            continue;
        }

        // The phases stepped without their wrap, which leaves them as they are while they stay in
        // [0, 1): a group where one leaves it goes sample by sample.
        alignas (32) double phases[4];
        double nextPhase = phase;
        for (int j = 0; j < 4; ++j)
        {
            nextPhase += phaseStep;
            phases[j] = nextPhase;
        }
        const __m256d phaseA = _mm256_load_pd (phases);
        const __m256d isOutside = _mm256_or_pd (_mm256_cmp_pd (phaseA, ones, _CMP_NLT_UQ),
                                                _mm256_cmp_pd (phaseA, _mm256_setzero_pd(), _CMP_LT_OQ));
        if (_mm256_movemask_pd (isOutside) != 0)
        {
            stepSamples (i, i + 4);
            continue;
        }

        const __m128i writeIndices = _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3));
        const __m256d writePositions = _mm256_cvtepi32_pd (writeIndices);
        __m256d phaseB = _mm256_add_pd (phaseA, _mm256_set1_pd (0.5));
        // Less 1 where it reached 1, less exactly 0 elsewhere (phase b is 0.5 or more, never -0).
        phaseB = _mm256_sub_pd (phaseB, _mm256_and_pd (_mm256_cmp_pd (phaseB, ones, _CMP_GE_OQ), ones));

        const __m256d positionA = readPositionOf (phaseA, writePositions, windows, lengths);
        const __m256d positionB = readPositionOf (phaseB, writePositions, windows, lengths);
        const __m128i belowA = _mm256_cvttpd_epi32 (positionA), belowB = _mm256_cvttpd_epi32 (positionB);
        const int onOwnFrame = _mm_movemask_ps (_mm_castsi128_ps (
            _mm_or_si128 (_mm_cmpeq_epi32 (belowA, writeIndices), _mm_cmpeq_epi32 (belowB, writeIndices))));
        if (onOwnFrame != 0)
        {
            stepSamples (i, i + 4);
            continue;
        }

        const __m128 fractionA = _mm256_cvtpd_ps (_mm256_sub_pd (positionA, _mm256_cvtepi32_pd (belowA)));
        const __m128 fractionB = _mm256_cvtpd_ps (_mm256_sub_pd (positionB, _mm256_cvtepi32_pd (belowB)));

        // windowGain at phase a, and 1 minus it.
        const __m256d tablePosition = _mm256_mul_pd (phaseA, _mm256_set1_pd ((double) tableSize));
        const __m128i k = _mm_min_epi32 (_mm_set1_epi32 (tableSize),
                                         _mm_max_epi32 (_mm_setzero_si128(), _mm256_cvttpd_epi32 (tablePosition)));
        const __m128 tableFraction = _mm256_cvtpd_ps (_mm256_sub_pd (tablePosition, _mm256_cvtepi32_pd (k)));
        // Each lane's two table points side by side in one 8-byte load, then sorted into the points
        // below and the points above.
        // (k is clamped to 0 or more, so it indexes as an unsigned value.)
        auto pointsAt = [] (int index) noexcept
        {
            const auto* points = windowTable.data() + (std::uint32_t) index;
            return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (points));
        };
        const __m128 points01 = _mm_movelh_ps (pointsAt (_mm_cvtsi128_si32 (k)), pointsAt (_mm_extract_epi32 (k, 1)));
        const __m128 points23 =
            _mm_movelh_ps (pointsAt (_mm_extract_epi32 (k, 2)), pointsAt (_mm_extract_epi32 (k, 3)));
        const __m128 tableBelow = _mm_shuffle_ps (points01, points23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 tableAbove = _mm_shuffle_ps (points01, points23, _MM_SHUFFLE (3, 1, 3, 1));
        const __m128 gainA = _mm_add_ps (tableBelow, _mm_mul_ps (tableFraction, _mm_sub_ps (tableAbove, tableBelow)));
        const __m128 gainB = _mm_sub_ps (_mm_set1_ps (1.0f), gainA);

        // The four frames interleaved in two stores.
        const __m128 lefts = _mm_loadu_ps (inLeft + i), rights = _mm_loadu_ps (inRight + i);
        const __m128 framesLow = _mm_unpacklo_ps (lefts, rights);
        _mm_storeu_ps (frames + 2 * first, framesLow);
        _mm_storeu_ps (frames + 2 * first + 4, _mm_unpackhi_ps (lefts, rights));
        if (first == 0)
            _mm_storel_pi (reinterpret_cast<__m64*> (frames + 2 * lineLength), framesLow);
        write = first + 3;
        phase = nextPhase;

        mixGroup<isStereo> (frames, _mm_add_epi32 (belowA, belowA), _mm_add_epi32 (belowB, belowB), outLeft + i,
                            isStereo ? outRight + i : nullptr, fractionA, fractionB, gainA, gainB);
    }

    stepSamples (i, numSamples);
    writeIndex = write;
    tapPhase = phase;
}
#endif

// Two channels into the line's frames (the line never overlaps the buffer it is given).
__attribute__ ((always_inline)) inline void interleaveBody (float* __restrict to, const float* __restrict left,
                                                            const float* __restrict right, int count) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        to[2 * j] = left[j];
        to[2 * j + 1] = right[j];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight frames at a time for processors with 256-bit vectors (chosen when the program runs).
__attribute__ ((target ("avx"), noinline)) void interleaveAvx (float* to, const float* left, const float* right,
                                                               int count) noexcept
{
    int j = 0;
    for (; j + 8 <= count; j += 8)
    {
        const __m256 l = _mm256_loadu_ps (left + j), r = _mm256_loadu_ps (right + j);
        const __m256 low = _mm256_unpacklo_ps (l, r), high = _mm256_unpackhi_ps (l, r);
        _mm256_storeu_ps (to + 2 * j, _mm256_permute2f128_ps (low, high, 0x20));
        _mm256_storeu_ps (to + 2 * j + 8, _mm256_permute2f128_ps (low, high, 0x31));
    }
    interleaveBody (to + 2 * j, left + j, right + j, count - j);
}
#endif

void interleave (float* to, const float* left, const float* right, int count) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasFourLaneDoubles())
    {
        interleaveAvx (to, left, right, count);
        return;
    }
#endif
    interleaveBody (to, left, right, count);
}
} // namespace

void PitchShifter::process (juce::AudioBuffer<float>& buffer, int start, int numSamples, float ratio) noexcept
{
    if (lineLength == 0 || numSamples <= 0 || start < 0 || start + numSamples > buffer.getNumSamples())
        return;
    const int channels = std::min (2, buffer.getNumChannels());
    if (channels <= 0)
        return;
    // Ratios within a hundredth of a cent of 1 pass through: a shifter at almost 1 would only add
    // its delay.
    if (!std::isfinite (ratio) || ratio <= 0.0f || std::abs (ratio - 1.0f) < 1.0e-5f)
        ratio = 1.0f;

    float* const line = frames.data();
    const float* in[2] = { buffer.getReadPointer (0, start), buffer.getReadPointer (channels - 1, start) };

    if (ratio == 1.0f)
    {
        // In stretches up to the end of the line, each a plain interleaving copy.
        int write = writeIndex;
        for (int i = 0; i < numSamples;)
        {
            const int first = write + 1 < lineLength ? write + 1 : 0;
            const int stretch = std::min (numSamples - i, lineLength - first);
            interleave (line + 2 * first, in[0] + i, in[1] + i, stretch);
            i += stretch;
            write = first + stretch - 1;
        }
        writeIndex = write;
        line[2 * lineLength] = line[0];
        line[2 * lineLength + 1] = line[1];
        return;
    }

    // The taps' delays shrink by (ratio - 1) samples per sample (a rising pitch reads the line
    // faster than it is written); one window of delay is one turn of the phase.
    const double phaseStep = (1.0 - (double) ratio) / window;
#if defined(__x86_64__) || defined(__i386__)
    if (hasFourLaneDoubles())
    {
        if (channels > 1)
            sweepFourLanes<true> (in[0], in[1], buffer.getWritePointer (0, start), buffer.getWritePointer (1, start),
                                  line, numSamples, lineLength, window, phaseStep, writeIndex, tapPhase);
        else
            sweepFourLanes<false> (in[0], in[1], buffer.getWritePointer (0, start), nullptr, line, numSamples,
                                   lineLength, window, phaseStep, writeIndex, tapPhase);
        return;
    }
#endif
    if (channels > 1)
        sweep<true> (in[0], in[1], buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), line,
                     numSamples, lineLength, window, phaseStep, writeIndex, tapPhase);
    else
        sweep<false> (in[0], in[1], buffer.getWritePointer (0, start), nullptr, line, numSamples, lineLength, window,
                      phaseStep, writeIndex, tapPhase);
}
