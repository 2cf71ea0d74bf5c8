#include "frame/AudioNode.h"

#include "base/MessageThreadSetUp.h"
#include "base/PaletteColours.h"
#include "dsp/BlockSum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
constexpr int maxMeterWindow = (int) (AudioNode::maxMeteredSampleRate / 10.0);
constexpr float silenceDb = -100.0f;

float decibelsToGain (float dB)
{
    return dB > silenceDb ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}
} // namespace

// ---- LevelMeter --------------------------------------------------------------------------------

namespace
{
constexpr int chunkLength = AudioNode::LevelMeter::chunkLength;

int roundUpToChunks (int samples)
{
    return (samples + chunkLength - 1) / chunkLength * chunkLength;
}

// Room for the window and one chunk more, in whole chunks: the sample leaving the window is never
// the one being written, and the ring stays small enough for the meters of a whole session to
// share the processor's caches.
int ringLengthFor (int window)
{
    return roundUpToChunks (window + chunkLength);
}

struct Figures
{
    float peak, squares, sum;
};

// The peaks of a strip's two channels over a stretch.
struct PairPeaks
{
    float x, y;
};

// Four-lane vectors (the compiler's vector extension: SSE on x86-64, NEON on ARM), so that the one
// pass over a stretch runs four samples at a time in two independent chains. A chunk's 64
// single-precision terms lose nothing a meter shows.
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));

inline Float4 load4 (const float* x) noexcept
{
    Float4 v;
    std::memcpy (&v, x, sizeof (v));
    return v;
}

inline Float4 magnitude4 (Float4 v) noexcept
{
    return (Float4) ((Int4) v & 0x7fffffff);
}

inline Float4 max4 (Float4 a, Float4 b) noexcept
{
    return a < b ? b : a;
}

Figures figuresOf (const float* x, int count) noexcept
{
    Float4 peaks[2] = {}, squares[2] = {}, sums[2] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int j = 0; j < 2; ++j)
        {
            const Float4 v = load4 (x + i + 4 * j);
            peaks[j] = max4 (peaks[j], magnitude4 (v));
            squares[j] += v * v;
            sums[j] += v;
        }

    Figures f{ 0.0f, 0.0f, 0.0f };
    for (int j = 0; j < 2; ++j)
        for (int lane = 0; lane < 4; ++lane)
        {
            f.peak = std::max (f.peak, peaks[j][lane]);
            f.squares += squares[j][lane];
            f.sum += sums[j][lane];
        }
    for (; i < count; ++i)
    {
        const float v = x[i];
        f.peak = std::max (f.peak, std::abs (v));
        f.squares += v * v;
        f.sum += v;
    }
    return f;
}

// The same three figures over a run of whole chunks, from their own figures.
Figures chunkFiguresOf (const float* peaks, const float* squares, const float* sums, int count) noexcept
{
    Float4 peak4 = {}, squares4 = {}, sums4 = {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        peak4 = max4 (peak4, load4 (peaks + i));
        squares4 += load4 (squares + i);
        sums4 += load4 (sums + i);
    }

    Figures f{ 0.0f, 0.0f, 0.0f };
    for (int lane = 0; lane < 4; ++lane)
    {
        f.peak = std::max (f.peak, peak4[lane]);
        f.squares += squares4[lane];
        f.sum += sums4[lane];
    }
    for (; i < count; ++i)
    {
        f.peak = std::max (f.peak, peaks[i]);
        f.squares += squares[i];
        f.sum += sums[i];
    }
    return f;
}

// Copies a stretch into the ring and returns its largest magnitude, in one pass: a strip that no
// display reads still keeps its samples and its block peak every block, so this is all it pays.
float copyWithPeak (const float* source, float* destination, int count) noexcept
{
    Float4 peaks[2] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int j = 0; j < 2; ++j)
        {
            const Float4 v = load4 (source + i + 4 * j);
            std::memcpy (destination + i + 4 * j, &v, sizeof (v));
            peaks[j] = max4 (peaks[j], magnitude4 (v));
        }

    // Magnitudes are never -0, and a NaN never replaces a lane's peak (the comparison with it is
    // false), so the order in which they are compared does not matter.
    const Float4 lanes = max4 (peaks[0], peaks[1]);
    float peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    for (; i < count; ++i)
    {
        destination[i] = source[i];
        peak = std::max (peak, std::abs (source[i]));
    }
    return peak;
}

#if defined(__x86_64__) || defined(__i386__)
bool hasEightLaneFloats() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// The largest of eight magnitudes (none of them a NaN).
__attribute__ ((target ("avx"), always_inline)) inline float largestLane (__m256 x) noexcept
{
    __m128 lanes = _mm_max_ps (_mm256_castps256_ps128 (x), _mm256_extractf128_ps (x, 1));
    lanes = _mm_max_ps (lanes, _mm_movehl_ps (lanes, lanes));
    lanes = _mm_max_ss (lanes, _mm_shuffle_ps (lanes, lanes, 1));
    return _mm_cvtss_f32 (lanes);
}

// copyWithPeak sixteen samples at a time, for processors with 256-bit float vectors (chosen when
// the program runs): the copy is every strip's cost per sample. The peak is the same whatever the
// grouping (see copyWithPeak); max_ps (m, peak) keeps the peak where m is a NaN, as max4 does.
__attribute__ ((target ("avx"))) float copyWithPeakEightLanes (const float* source, float* destination,
                                                               int count) noexcept
{
    const __m256 magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 peaks[2] = { _mm256_setzero_ps(), _mm256_setzero_ps() };
    int i = 0;
    for (; i + 16 <= count; i += 16)
        for (int j = 0; j < 2; ++j)
        {
            const __m256 v = _mm256_loadu_ps (source + i + 8 * j);
            _mm256_storeu_ps (destination + i + 8 * j, v);
            peaks[j] = _mm256_max_ps (_mm256_and_ps (v, magnitudeMask), peaks[j]);
        }
    const float peak = largestLane (_mm256_max_ps (peaks[0], peaks[1]));
    // The rest (fewer than 16) as the four-lane copy does it.
    return std::max (peak, copyWithPeak (source + i, destination + i, count - i));
}
// copyWithPeak on two stretches at once (a strip's two channels): the peak of each.
__attribute__ ((target ("avx"))) PairPeaks copyPairWithPeaksEightLanes (const float* x, const float* y, float* toX,
                                                                        float* toY, int count) noexcept
{
    const __m256 magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 peakX = _mm256_setzero_ps();
    __m256 peakY = _mm256_setzero_ps();
    int i = 0;
    // Sixteen a channel at a time while they last: the loop's own count is then paid half as often.
    for (; i + 16 <= count; i += 16)
        for (int j = 0; j < 16; j += 8)
        {
            const __m256 u = _mm256_loadu_ps (x + i + j);
            const __m256 v = _mm256_loadu_ps (y + i + j);
            _mm256_storeu_ps (toX + i + j, u);
            _mm256_storeu_ps (toY + i + j, v);
            peakX = _mm256_max_ps (_mm256_and_ps (u, magnitudeMask), peakX);
            peakY = _mm256_max_ps (_mm256_and_ps (v, magnitudeMask), peakY);
        }
    for (; i + 8 <= count; i += 8)
    {
        const __m256 u = _mm256_loadu_ps (x + i);
        const __m256 v = _mm256_loadu_ps (y + i);
        _mm256_storeu_ps (toX + i, u);
        _mm256_storeu_ps (toY + i, v);
        peakX = _mm256_max_ps (_mm256_and_ps (u, magnitudeMask), peakX);
        peakY = _mm256_max_ps (_mm256_and_ps (v, magnitudeMask), peakY);
    }
    float px = largestLane (peakX);
    float py = largestLane (peakY);
    for (; i < count; ++i)
    {
        toX[i] = x[i];
        toY[i] = y[i];
        px = std::max (px, std::abs (x[i]));
        py = std::max (py, std::abs (y[i]));
    }
    return { px, py };
}

// samples[k] *= start + k * step, eight at a time (the strip's gain ramp). Each lane works out its
// gain from its own index exactly as one sample at a time does (the indices are whole floats, exact
// below 2^24), so the products are the same to the bit.
__attribute__ ((target ("avx"))) void multiplyByRampEightLanes (float* samples, int count, float start,
                                                                float step) noexcept
{
    const __m256 start8 = _mm256_set1_ps (start);
    const __m256 step8 = _mm256_set1_ps (step);
    const __m256 eight = _mm256_set1_ps (8.0f);
    __m256 index = _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 gain = _mm256_add_ps (start8, _mm256_mul_ps (index, step8));
        _mm256_storeu_ps (samples + k, _mm256_mul_ps (_mm256_loadu_ps (samples + k), gain));
        index = _mm256_add_ps (index, eight);
    }
    for (; k < count; ++k)
        samples[k] *= start + (float) k * step;
}

// Eight samples of each channel from `first`, the lanes' indices in `at`, each scaled by its
// channel's ramp: start + index * step.
__attribute__ ((target ("avx"), always_inline)) inline void scalePairByRampsAt (float* left, float* right, int first,
                                                                                __m256 at, const __m256 (&starts)[2],
                                                                                const __m256 (&steps)[2]) noexcept
{
    const __m256 gainLeft = _mm256_add_ps (starts[0], _mm256_mul_ps (at, steps[0]));
    _mm256_storeu_ps (left + first, _mm256_mul_ps (_mm256_loadu_ps (left + first), gainLeft));
    const __m256 gainRight = _mm256_add_ps (starts[1], _mm256_mul_ps (at, steps[1]));
    _mm256_storeu_ps (right + first, _mm256_mul_ps (_mm256_loadu_ps (right + first), gainRight));
}

// multiplyByRampEightLanes on a strip's two channels in one pass: each sample's gain is the same
// product and sum as on its own channel, and the two channels share the index and the loop. A
// sample is scaled by its own channel's gain before the other channel's is read, so channels that
// are one and the same come out as two passes leave them.
__attribute__ ((target ("avx"))) void multiplyPairByRampsEightLanes (float* left, float* right, int count,
                                                                     float startLeft, float stepLeft, float startRight,
                                                                     float stepRight) noexcept
{
    const __m256 starts[] = { _mm256_set1_ps (startLeft), _mm256_set1_ps (startRight) };
    const __m256 steps[] = { _mm256_set1_ps (stepLeft), _mm256_set1_ps (stepRight) };
    const __m256 eight = _mm256_set1_ps (8.0f);
    __m256 index = _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    int k = 0;
    // Sixteen at a time while they last: the loop's own count and the index's step are then paid
    // half as often (the indices stay whole floats either way).
    const __m256 sixteen = _mm256_set1_ps (16.0f);
    for (; k + 16 <= count; k += 16)
    {
        scalePairByRampsAt (left, right, k, index, starts, steps);
        scalePairByRampsAt (left, right, k + 8, _mm256_add_ps (index, eight), starts, steps);
        index = _mm256_add_ps (index, sixteen);
    }
    if (k + 8 <= count)
    {
        scalePairByRampsAt (left, right, k, index, starts, steps);
        k += 8;
    }
    for (; k < count; ++k)
    {
        left[k] *= startLeft + (float) k * stepLeft;
        right[k] *= startRight + (float) k * stepRight;
    }
}

// Both channels of a strip times their steady gains in one pass, each product as the buffer's own
// multiply gives it (the sample first).
__attribute__ ((target ("avx"))) void multiplyPairEightLanes (float* left, float* right, int count, float gainLeft,
                                                              float gainRight) noexcept
{
    const __m256 left8 = _mm256_set1_ps (gainLeft);
    const __m256 right8 = _mm256_set1_ps (gainRight);
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        _mm256_storeu_ps (left + k, _mm256_mul_ps (_mm256_loadu_ps (left + k), left8));
        _mm256_storeu_ps (right + k, _mm256_mul_ps (_mm256_loadu_ps (right + k), right8));
    }
    for (; k < count; ++k)
    {
        left[k] *= gainLeft;
        right[k] *= gainRight;
    }
}
#else
bool hasEightLaneFloats() noexcept
{
    return false;
}

void multiplyPairEightLanes (float* left, float* right, int count, float gainLeft, float gainRight) noexcept
{
    juce::FloatVectorOperations::multiply (left, gainLeft, count);
    juce::FloatVectorOperations::multiply (right, gainRight, count);
}

void multiplyByRampEightLanes (float* samples, int count, float start, float step) noexcept
{
    for (int k = 0; k < count; ++k)
        samples[k] *= start + (float) k * step;
}

void multiplyPairByRampsEightLanes (float* left, float* right, int count, float startLeft, float stepLeft,
                                    float startRight, float stepRight) noexcept
{
    multiplyByRampEightLanes (left, count, startLeft, stepLeft);
    multiplyByRampEightLanes (right, count, startRight, stepRight);
}

PairPeaks copyPairWithPeaksEightLanes (const float* x, const float* y, float* toX, float* toY, int count) noexcept
{
    return { copyWithPeak (x, toX, count), copyWithPeak (y, toY, count) };
}

float copyWithPeakEightLanes (const float* source, float* destination, int count) noexcept
{
    return copyWithPeak (source, destination, count);
}
#endif
} // namespace

void AudioNode::LevelMeter::reserve (int maxWindow)
{
    const auto size = (size_t) ringLengthFor (std::max (0, maxWindow));
    if (ring.size() >= size)
        return;
    ring.resize (size, 0.0f);
    for (auto* figures : { &chunkPeaks, &chunkSquares, &chunkSums })
        figures->resize (size / (size_t) chunkLength, 0.0f);
    peakDeque.resize (size, 0);
}

void AudioNode::LevelMeter::setWindowSize (int N)
{
    if (N == window || N <= 0)
        return;

    window = N;
    writePosition = 0;
    sumOfSquares = 0.0;
    mean = 0.0f;
    head = tail = 0;
    isPerSampleStateCurrent = true;
    areChunkFiguresStale = false;

    const int needed = ringLengthFor (N);
    if ((int) ring.size() < needed)
        reserve (N); // only when the owner did not reserve room (allocates)
    length = std::max (length, needed);

    std::fill (ring.begin(), ring.begin() + length, 0.0f);
    silentSamples = length;
    for (auto* figures : { &chunkPeaks, &chunkSquares, &chunkSums })
        std::fill (figures->begin(), figures->begin() + length / chunkLength, 0.0f);
    publishRms();
    peak.store (0.0f, std::memory_order_relaxed);
}

int AudioNode::LevelMeter::ringIndexBack (int count) const noexcept
{
    const int index = writePosition - count;
    return index < 0 ? index + length : index;
}

void AudioNode::LevelMeter::refreshChunk (int chunk) noexcept
{
    const auto f = figuresOf (ring.data() + chunk * chunkLength, chunkLength);
    chunkPeaks[(size_t) chunk] = f.peak;
    chunkSquares[(size_t) chunk] = f.squares;
    chunkSums[(size_t) chunk] = f.sum;
}

AudioNode::LevelMeter::Stats AudioNode::LevelMeter::windowStats() const noexcept
{
    // The window's whole chunks are complete (each was refreshed when its last sample arrived) and
    // are taken from the chunk figures; only the partial chunks at its two ends are read sample by
    // sample.
    Stats stats;
    auto add = [&stats] (const Figures& f)
    {
        stats.peak = std::max (stats.peak, f.peak);
        stats.squares += f.squares;
        stats.sum += f.sum;
    };

    int position = ringIndexBack (window);
    int remaining = window;
    const int offset = position & (chunkLength - 1);
    if (offset != 0)
    {
        const int span = std::min (remaining, chunkLength - offset);
        add (figuresOf (ring.data() + position, span));
        remaining -= span;
        position = wrap (position + span);
    }

    const int numChunks = length / chunkLength;
    int chunk = position / chunkLength;
    int wholeChunks = remaining / chunkLength;
    while (wholeChunks > 0)
    {
        const int span = std::min (wholeChunks, numChunks - chunk);
        add (chunkFiguresOf (chunkPeaks.data() + chunk, chunkSquares.data() + chunk, chunkSums.data() + chunk, span));
        wholeChunks -= span;
        remaining -= span * chunkLength;
        chunk = chunk + span == numChunks ? 0 : chunk + span;
    }

    if (remaining > 0)
        add (figuresOf (ring.data() + chunk * chunkLength, remaining));
    return stats;
}

void AudioNode::LevelMeter::appendToDeque (int index) noexcept
{
    // The deque holds ring indices of decreasing magnitude; its head is the window's peak.
    const int Q = length;
    const float magnitude = std::abs (ring[(size_t) index]);
    while (head != tail)
    {
        const int last = tail == 0 ? Q - 1 : tail - 1;
        if (magnitude < std::abs (ring[(size_t) peakDeque[(size_t) last]]))
            break;
        tail = last;
    }
    peakDeque[(size_t) tail] = index;
    tail = tail + 1 == Q ? 0 : tail + 1;
}

void AudioNode::LevelMeter::rebuildPerSampleState() noexcept
{
    head = tail = 0;
    sumOfSquares = 0.0;
    double sum = 0.0;
    int index = ringIndexBack (window);
    for (int i = 0; i < window; ++i)
    {
        const double x = ring[(size_t) index];
        sumOfSquares += x * x;
        sum += x;
        appendToDeque (index);
        index = wrap (index + 1);
    }
    mean = (float) (sum / (double) window);
    isPerSampleStateCurrent = true;
}

void AudioNode::LevelMeter::publishRms() noexcept
{
    const float root = (float) std::sqrt (std::max (0.0, sumOfSquares) * (1.0 / (double) window));
    rms.store (root, std::memory_order_relaxed);
}

void AudioNode::LevelMeter::pushSample (float x) noexcept
{
    if (length == 0 || window < 1)
        return;
    refreshStaleChunks();
    if (!isPerSampleStateCurrent)
        rebuildPerSampleState();

    const int leaving = ringIndexBack (window);
    const float inverseN = 1.0f / (float) window;
    const float left = ring[(size_t) leaving];
    mean += x * inverseN - left * inverseN;
    sumOfSquares = std::max (0.0, sumOfSquares - (double) left * (double) left + (double) x * (double) x);

    if (head != tail && peakDeque[(size_t) head] == leaving)
        head = head + 1 == length ? 0 : head + 1;
    ring[(size_t) writePosition] = x;
    silentSamples = 0;
    appendToDeque (writePosition);

    if (((writePosition + 1) & (chunkLength - 1)) == 0)
        refreshChunk (writePosition / chunkLength);
    writePosition = wrap (writePosition + 1);

    publishRms();
    peak.store (head != tail ? std::abs (ring[(size_t) peakDeque[(size_t) head]]) : 0.0f, std::memory_order_relaxed);
}

void AudioNode::LevelMeter::refreshStaleChunks() noexcept
{
    if (!areChunkFiguresStale)
        return;
    // Every chunk, the one being written included: its figures are not read before its last
    // sample arrives and refreshes it again.
    for (int chunk = 0; chunk < length / chunkLength; ++chunk)
        refreshChunk (chunk);
    areChunkFiguresStale = false;
}

void AudioNode::LevelMeter::writeToRing (const float* samples, int count, bool refreshesChunks) noexcept
{
    const bool hasAvx = hasEightLaneFloats();
    float blockPeak = 0.0f;
    while (count > 0)
    {
        const int start = writePosition;
        const int piece = std::min (count, length - start);
        const float piecePeak = hasAvx ? copyWithPeakEightLanes (samples, ring.data() + start, piece)
                                       : copyWithPeak (samples, ring.data() + start, piece);
        blockPeak = std::max (blockPeak, piecePeak);
        // Chunks whose last sample arrived in this piece.
        if (refreshesChunks)
            for (int chunk = start / chunkLength; (chunk + 1) * chunkLength <= start + piece; ++chunk)
                refreshChunk (chunk);
        writePosition = wrap (start + piece);
        samples += piece;
        count -= piece;
    }
    lastBlockPeak.store (blockPeak, std::memory_order_relaxed);
    isPerSampleStateCurrent = false;
    silentSamples = 0;
}

void AudioNode::LevelMeter::keepSamples (const float* samples, int count) noexcept
{
    if (length == 0 || window < 1 || samples == nullptr || count <= 0)
        return;
    writeToRing (samples, count, false);
    areChunkFiguresStale = true;
}

void AudioNode::LevelMeter::keepSilenceInRing (int count) noexcept
{
    if (length == 0 || window < 1 || count <= 0)
        return;
    if (silentSamples < length)
    {
        for (int remaining = std::min (count, length); remaining > 0;)
        {
            const int piece = std::min (remaining, length - writePosition);
            std::fill_n (ring.begin() + writePosition, piece, 0.0f);
            writePosition = wrap (writePosition + piece);
            remaining -= piece;
        }
        silentSamples = std::min (length, silentSamples + count);
        count -= std::min (count, length);
    }
    writePosition = (writePosition + count) % length;
    noteKeptBlock (0.0f);
}

bool AudioNode::LevelMeter::findPairSpace (LevelMeter& a, LevelMeter& b, int count, float* (&rings)[2]) noexcept
{
    // keepSamplesOfPair's one-piece pass: meters standing together, and the block before the end.
    const int first = a.writePosition;
    if (a.length != b.length || first != b.writePosition || a.length == 0 || a.window < 1 || b.window < 1 ||
        count <= 0 || count > a.length - first || !hasEightLaneFloats())
        return false;
    rings[0] = a.ring.data() + first;
    rings[1] = b.ring.data() + first;
    return true;
}

void AudioNode::LevelMeter::notePairKept (LevelMeter& a, LevelMeter& b, int count, const float (&peaks)[2]) noexcept
{
    // As keepSamplesOfPair's one-piece pass leaves the meters.
    a.writePosition = b.writePosition = a.wrap (a.writePosition + count);
    a.silentSamples = b.silentSamples = 0;
    a.noteKeptBlock (std::max (0.0f, peaks[0]));
    b.noteKeptBlock (std::max (0.0f, peaks[1]));
}

void AudioNode::LevelMeter::keepSamplesOfPair (LevelMeter& a, const float* x, LevelMeter& b, const float* y,
                                               int count) noexcept
{
    // A strip's two meters take the same blocks, so they stand at the same place in rings of the
    // same length: one pass serves both. Anything else goes one meter at a time.
    if (a.length != b.length || a.writePosition != b.writePosition || a.length == 0 || a.window < 1 || b.window < 1 ||
        x == nullptr || y == nullptr || count <= 0 || !hasEightLaneFloats())
    {
        a.keepSamples (x, count);
        b.keepSamples (y, count);
        return;
    }

    // The usual block ends before the ring does: one piece.
    const int first = a.writePosition;
    if (count <= a.length - first)
    {
        const auto peaks = copyPairWithPeaksEightLanes (x, y, a.ring.data() + first, b.ring.data() + first, count);
        a.writePosition = b.writePosition = a.wrap (first + count);
        a.silentSamples = b.silentSamples = 0;
        a.noteKeptBlock (std::max (0.0f, peaks.x));
        b.noteKeptBlock (std::max (0.0f, peaks.y));
        return;
    }

    float peaks[2] = { 0.0f, 0.0f };
    while (count > 0)
    {
        const int start = a.writePosition;
        const int piece = std::min (count, a.length - start);
        const auto piecePeaks = copyPairWithPeaksEightLanes (x, y, a.ring.data() + start, b.ring.data() + start, piece);
        peaks[0] = std::max (peaks[0], piecePeaks.x);
        peaks[1] = std::max (peaks[1], piecePeaks.y);
        a.writePosition = b.writePosition = a.wrap (start + piece);
        x += piece;
        y += piece;
        count -= piece;
    }
    a.silentSamples = b.silentSamples = 0;
    a.noteKeptBlock (peaks[0]);
    b.noteKeptBlock (peaks[1]);
}

void AudioNode::LevelMeter::pushSamples (const float* samples, int count) noexcept
{
    if (length == 0 || window < 1 || samples == nullptr || count <= 0)
        return;
    refreshStaleChunks();
    writeToRing (samples, count, true);

    const auto stats = windowStats();
    sumOfSquares = std::max (0.0, stats.squares);
    mean = (float) (stats.sum / (double) window);
    publishRms();
    peak.store (stats.peak, std::memory_order_relaxed);
}

// ---- AudioNode ---------------------------------------------------------------------------------

AudioNode::AudioNode (const juce::String& nodeName)
    : name (nodeName)
    , sharedData (MySharedData::getInstance())
{
    for (auto& meter : meters)
        meter.reserve (maxMeterWindow);
    for (auto& queue : displayQueues)
        queue = new LockFreeQueue (displayQueueSize);

    volume = std::make_unique<MidiParam> ("Volume", ParameterValueObject::PlainRange{ -80.0f, 6.0f });
    volume->setSkewForCentre (-12.0f);
    volume->setUnits ("dB");
    volume->setPlainValue (0.0f);
    volume->setDefaultValue (0.0f, false);

    pan = std::make_unique<MidiParam> ("Pan", ParameterValueObject::PlainRange{ -100.0f, 100.0f });
    pan->setUnits ("%");
    pan->setPlainValue (0.0f);
    pan->setDefaultValue (0.5f, true);

    mute = std::make_unique<MidiParam> ("Mute", juce::NormalisableRange<float> (0.0f, 1.0f));
    mute->setTriggerMode (0);
    mute->setDefaultValue (0.0f, true);

    solo = std::make_unique<MidiParam> ("Solo", juce::NormalisableRange<float> (0.0f, 1.0f));
    solo->setTriggerMode (0);
    solo->setDefaultValue (0.0f, true);
    solo->setName ("S");

    // The look and feel belongs to the message thread, and a host may build the strip (with its
    // processor) on a thread of its own. The value objects are held, not the strip, which may be gone
    // by then. Without the program's look and feel (a build without views) the buttons keep their own
    // colour.
    MessageThreadSetUp::run (
        [shared = sharedData, muteValue = ParameterValueObject::Ptr (mute->getValueObject()),
         soloValue = ParameterValueObject::Ptr (solo->getValueObject())]
        {
            shared->installStyleSheet();
            auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
            if (lookAndFeel.isColourSpecified (PaletteColours::muteColourId))
                muteValue->setColour (lookAndFeel.findColour (PaletteColours::muteColourId), true);
            if (lookAndFeel.isColourSpecified (PaletteColours::soloColourId))
                soloValue->setColour (lookAndFeel.findColour (PaletteColours::soloColourId), true);
        });
}

AudioNode::~AudioNode() = default;

void AudioNode::prepareForNewSettings()
{
    const int blockSize = sharedData->getBlockSize();
    const double sharedRate = sharedData->getSampleRate();
    lastRate = sharedRate;

    const int rate = (int) sharedRate;
    // Rates above the reserved room keep the largest window, so the audio thread never allocates.
    const int meterWindow = std::min (rate / 10, maxMeterWindow);

    if (blockSize == lastBlockSize && meterWindow == meters[0].getWindowSize())
        return;

    lastBlockSize = blockSize;
    for (auto& meter : meters)
        meter.setWindowSize (meterWindow);

    // A running ramp carries on from where it is, over the new length.
    const int rampLength = (int) std::floor (rampTimeMs / 1000.0 * rate);
    gainLeft.setLengthAndRestart (rampLength);
    gainRight.setLengthAndRestart (rampLength);
}

void AudioNode::updateGainTargets()
{
    prepare();
    updateTargets();
}

namespace
{
// LinearRamp::skip (n), without the call for a ramp at rest on its target (mostly the case): such a
// ramp stays as it is. The values are compared as bits, so that a rest on -0 towards +0 still goes
// through skip, which lands on the target.
inline float skipRamp (LinearRamp& ramp, int n) noexcept
{
    const float current = ramp.getCurrentValue();
    const float target = ramp.getTargetValue();
    if (!ramp.isRamping() && std::memcmp (&current, &target, sizeof (float)) == 0)
        return current;
    return ramp.skip (n);
}

// Whether the ramp rests exactly on the value: its value and target hold the value's bits.
inline bool restsAt (const LinearRamp& ramp, float value) noexcept
{
    const float current = ramp.getCurrentValue();
    const float target = ramp.getTargetValue();
    return !ramp.isRamping() && std::memcmp (&current, &value, sizeof (float)) == 0 &&
           std::memcmp (&target, &value, sizeof (float)) == 0;
}

// LinearRamp::setTargetValue ignores a target equal to its own; the strip's targets mostly stay
// put, and this leaves the call out for them.
inline void setRampTarget (LinearRamp& ramp, float target) noexcept
{
    if (target != ramp.getTargetValue())
        ramp.setTargetValue (target);
}
} // namespace

void AudioNode::updateTargets() noexcept
{
    // The count is read before the values it vouches for: a change stored after this reading moves
    // it again, and the next block looks.
    const auto changeCount = ParameterValueObject::getDerivationChangeCount();
    const float extra = extraGain.load (std::memory_order_relaxed);
    std::uint32_t extraBits;
    std::memcpy (&extraBits, &extra, sizeof (extraBits));
    // Every strip asks every block, and a strip's settings rarely move.
    if (changeCount != targetsChangeCount || extraBits != targetsExtraGainBits)
        setTargets (changeCount, extra);
}

void AudioNode::setTargets (std::uint64_t changeCount, float extra) noexcept
{
    targetsChangeCount = changeCount;
    std::memcpy (&targetsExtraGainBits, &extra, sizeof (targetsExtraGainBits));

    // Solo takes no part: no Solo control has an audible effect.
    if (mute->getCurrentValue() != 0.0f)
    {
        setRampTarget (gainLeft, 0.0f);
        setRampTarget (gainRight, 0.0f);
        return;
    }

    auto* panValue = pan->getValueObject();
    const float normalisedPan = panValue != nullptr ? panValue->convertTo0to1Remembered (panValue->getValue()) : 0.0f;
    const GainInputs inputs{ juce::jlimit (0.01f, 0.99f, normalisedPan), volume->getCurrentValue(), extra };

    // The powers are worked out again only when an input changed.
    if (std::memcmp (&inputs, &lastGainInputs, sizeof (GainInputs)) != 0)
    {
        const float p = inputs.pan;
        const float leftDb = 6.0f - 3.0f / (1.0f - p);
        const float rightDb = 6.0f - 3.0f / p;
        const float volumeGain = decibelsToGain (inputs.volumeDb);
        lastGainInputs = inputs;
        lastGainTargets = { volumeGain * decibelsToGain (leftDb) * inputs.extra,
                            volumeGain * decibelsToGain (rightDb) * inputs.extra };
    }

    setRampTarget (gainLeft, lastGainTargets[0]);
    setRampTarget (gainRight, lastGainTargets[1]);
}

namespace
{
// The gain of one channel for a block: steady, or a ramp from start to end. Kept out of line: most
// strips rest at unity and never come here, and their per-block visit stays short.
[[gnu::noinline]] void applyGain (float* samples, int n, float start, float end) noexcept
{
    if (start == end)
    {
        juce::FloatVectorOperations::multiply (samples, start, n);
        return;
    }
    const float step = (end - start) / (float) n;
    // Float indices count exactly only up to 2^24.
    if (hasEightLaneFloats() && n <= (1 << 24))
        multiplyByRampEightLanes (samples, n, start, step);
    else
        for (int k = 0; k < n; ++k)
            samples[k] *= start + (float) k * step;
}

// applyGain on a strip's two channels while both ramp (a fader or the pan moving): one pass over
// both. Channels that overlap other than exactly, or blocks past the float indices' exact range, go
// one channel at a time.
[[gnu::noinline]] void applyRampsToPair (float* left, float* right, int n, const float (&starts)[2],
                                         const float (&ends)[2]) noexcept
{
    if (!(hasEightLaneFloats() && n <= (1 << 24) && BlockSum::areSameOrApart (left, right, n)))
    {
        applyGain (left, n, starts[0], ends[0]);
        applyGain (right, n, starts[1], ends[1]);
        return;
    }
    multiplyPairByRampsEightLanes (left, right, n, starts[0], (ends[0] - starts[0]) / (float) n, starts[1],
                                   (ends[1] - starts[1]) / (float) n);
}

// applyGain on a strip's two channels while both hold a steady gain other than 1 (a fader left
// off 0 dB or the pan off centre, the usual case): one pass over both.
[[gnu::noinline]] void applySteadyToPair (float* left, float* right, int n, float gainLeft, float gainRight) noexcept
{
    if (!(hasEightLaneFloats() && BlockSum::areSameOrApart (left, right, n)))
    {
        applyGain (left, n, gainLeft, gainLeft);
        applyGain (right, n, gainRight, gainRight);
        return;
    }
    multiplyPairEightLanes (left, right, n, gainLeft, gainRight);
}

// The meters' and the display queues' share of a block of n samples on the strip's first channels:
// inline in both callers, for every strip comes here every block, most with little else to do.
[[gnu::always_inline]] inline void meterAndQueue (AudioNode& node, const juce::AudioBuffer<float>& buffer, int n,
                                                  int channels, bool isSilent)
{
    auto& meters = node.meters;
    if (node.isMetering())
    {
        for (int channel = 0; channel < channels; ++channel)
            meters[(size_t) channel].pushSamples (buffer.getReadPointer (channel), n);
    }
    else if (isSilent)
    {
        for (int channel = 0; channel < channels; ++channel)
            meters[(size_t) channel].keepSilence (n);
    }
    else if (channels == 2)
    {
        AudioNode::LevelMeter::keepSamplesOfPair (meters[0], buffer.getReadPointer (0), meters[1],
                                                  buffer.getReadPointer (1), n);
    }
    else if (channels == 1)
    {
        meters[0].keepSamples (buffer.getReadPointer (0), n);
    }

    // A queue only the strip holds has no display reading it.
    const auto& queues = node.displayQueues;
    if (channels > 0 && queues[0]->getReferenceCount() > 1)
        queues[0]->push (buffer.getReadPointer (0), n);
    if (channels > 1 && queues[1]->getReferenceCount() > 1)
        queues[1]->push (buffer.getReadPointer (1), n);
}
} // namespace

void AudioNode::process (juce::AudioBuffer<float>& buffer)
{
    prepare();
    updateTargets();

    // The rate prepare has just read.
    if (lastRate == 0.0)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    const bool isSilent = buffer.hasBeenCleared();
    const int channels = std::min (2, buffer.getNumChannels());
    // Most strips rest on unity: both ramps at rest with their values and targets exactly 1, which
    // skipping leaves as they are, and which leaves the samples as they are.
    if (!(restsAt (gainLeft, 1.0f) && restsAt (gainRight, 1.0f)))
    {
        const float starts[] = { gainLeft.getCurrentValue(), gainRight.getCurrentValue() };
        const float ends[] = { skipRamp (gainLeft, n), skipRamp (gainRight, n) };

        // A steady unity gain leaves the samples as they are.
        const bool ramps = starts[0] != ends[0] && starts[1] != ends[1];
        const bool holdsOffUnity =
            starts[0] == ends[0] && starts[1] == ends[1] && starts[0] != 1.0f && starts[1] != 1.0f;
        if (!isSilent && channels == 2 && ramps)
            applyRampsToPair (buffer.getWritePointer (0), buffer.getWritePointer (1), n, starts, ends);
        else if (!isSilent && channels == 2 && holdsOffUnity)
            applySteadyToPair (buffer.getWritePointer (0), buffer.getWritePointer (1), n, starts[0], starts[1]);
        else if (!isSilent)
            for (int channel = 0; channel < channels; ++channel)
                if (!(starts[channel] == 1.0f && ends[channel] == 1.0f))
                    applyGain (buffer.getWritePointer (channel), n, starts[channel], ends[channel]);
    }

    meterAndQueue (*this, buffer, n, channels, isSilent);
}

bool AudioNode::takeRampsOfPair (int numSamples, PairRamps& ramps) noexcept
{
    prepare();
    updateTargets();
    // Float indices count exactly only up to 2^24.
    if (lastRate == 0.0 || numSamples <= 0 || numSamples > (1 << 24) ||
        (restsAt (gainLeft, 1.0f) && restsAt (gainRight, 1.0f)))
        return false;

    // Moved on in copies, kept only when both ramp, as process would scale them.
    LinearRamp left = gainLeft, right = gainRight;
    const float starts[] = { left.getCurrentValue(), right.getCurrentValue() };
    const float ends[] = { skipRamp (left, numSamples), skipRamp (right, numSamples) };
    if (!(starts[0] != ends[0] && starts[1] != ends[1]))
        return false;
    gainLeft = left;
    gainRight = right;
    for (int c = 0; c < 2; ++c)
    {
        ramps.starts[c] = starts[c];
        ramps.steps[c] = (ends[c] - starts[c]) / (float) numSamples;
    }
    return true;
}

void AudioNode::finishBlock (const juce::AudioBuffer<float>& buffer)
{
    meterAndQueue (*this, buffer, buffer.getNumSamples(), std::min (2, buffer.getNumChannels()),
                   buffer.hasBeenCleared());
}

bool AudioNode::findRingsOfPair (int numSamples, float* (&rings)[2]) noexcept
{
    // Where meterAndQueue keeps a block of sound on two channels that nobody reads.
    if (isMetering() || displayQueues[0]->getReferenceCount() > 1 || displayQueues[1]->getReferenceCount() > 1)
        return false;
    return LevelMeter::findPairSpace (meters[0], meters[1], numSamples, rings);
}

void AudioNode::finishKeptBlock (int numSamples, const float (&peaks)[2]) noexcept
{
    LevelMeter::notePairKept (meters[0], meters[1], numSamples, peaks);
}

void AudioNode::processMidi (const juce::MidiBuffer& midi, juce::MidiBuffer&)
{
    // Most blocks bring no MIDI: the strip's parameters are not even looked at.
    if (midi.isEmpty())
        return;
    // The parameters' real values are the base of fine controllers.
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->processMidi (midi, {}, p->getValue());
}

float AudioNode::getLevel (int channel) const noexcept
{
    if (channel == -1)
        return 0.5f * (meters[0].getRms() + meters[1].getRms());
    if (channel == 0 || channel == 1)
        return meters[(size_t) channel].getRms();
    return 0.0f;
}

float AudioNode::getPeakLevel (int channel) const noexcept
{
    if (channel == -1)
        return 0.5f * (meters[0].getPeak() + meters[1].getPeak());
    if (channel == 0 || channel == 1)
        return meters[(size_t) channel].getPeak();
    return 0.0f;
}

void AudioNode::saveState (juce::ValueTree tree)
{
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->saveValueState (tree);
}

void AudioNode::loadState (juce::ValueTree tree)
{
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->loadValueState (tree);
}

void AudioNode::loadMidiMappings (juce::ValueTree tree)
{
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->loadMidiMap (tree);
}
