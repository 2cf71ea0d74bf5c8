#include "engine/PitchShifter.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE4_1__)
    #include <smmintrin.h>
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

// The sweep of both taps over a block, with everything it carries between samples in locals (the
// compiler would otherwise store the position and phase back to the object at every sample, as
// the line writes might alias them). The arithmetic is the per-sample form's, step for step.
template <bool isStereo>
void sweep (const float* inLeft, const float* inRight, float* outLeft, float* outRight, float* frames, int numSamples,
            int lineLength, double window, double phaseStep, int& writeIndex, double& tapPhase) noexcept
{
    const auto length = (double) lineLength;
    int write = writeIndex;
    double phase = tapPhase;

    for (int i = 0; i < numSamples; ++i)
    {
        write = write + 1 < lineLength ? write + 1 : 0;
        const float left = inLeft[i], right = inRight[i];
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
        float yLeft = 0.0f, yRight = 0.0f;
        mixTaps (frames, length, (double) write, phase, otherPhase, window, gainA, gainB, yLeft, yRight);
        outLeft[i] = yLeft;
        if constexpr (isStereo)
            outRight[i] = yRight;
    }

    writeIndex = write;
    tapPhase = phase;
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
        int write = writeIndex;
        for (int i = 0; i < numSamples; ++i)
        {
            write = write + 1 < lineLength ? write + 1 : 0;
            line[2 * write] = in[0][i];
            line[2 * write + 1] = in[1][i];
        }
        writeIndex = write;
        line[2 * lineLength] = line[0];
        line[2 * lineLength + 1] = line[1];
        return;
    }

    // The taps' delays shrink by (ratio - 1) samples per sample (a rising pitch reads the line
    // faster than it is written); one window of delay is one turn of the phase.
    const double phaseStep = (1.0 - (double) ratio) / window;
    if (channels > 1)
        sweep<true> (in[0], in[1], buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), line,
                     numSamples, lineLength, window, phaseStep, writeIndex, tapPhase);
    else
        sweep<false> (in[0], in[1], buffer.getWritePointer (0, start), nullptr, line, numSamples, lineLength, window,
                      phaseStep, writeIndex, tapPhase);
}
