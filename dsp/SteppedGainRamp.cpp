#include "dsp/SteppedGainRamp.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
// The gains of a ramp are worked out a piece at a time into the stack, the sum carrying on from
// piece to piece exactly as one running sum does.
constexpr int pieceLength = 64;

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

#if defined(__x86_64__) || defined(__i386__)
bool hasEightLaneFloats() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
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
#else
bool hasEightLaneFloats() noexcept
{
    return false;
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
