/*
 * Adds, offsets and scales blocks of floats, with 256-bit AVX code where the processor has it and
 * JUCE calls or plain loops elsewhere. add, addConstant and copyScaledPlus each drop empty counts
 * and then ask hasEightLaneFloats for the route, so the AVX functions run only after that check.
 * On other architectures the check returns false, and plain functions of the same names let the
 * calls compile. addFrom settles the cleared-buffer cases before it hands over to add.
 */
#include "dsp/BlockSum.h"

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
#if defined(__x86_64__) || defined(__i386__)
bool hasEightLaneFloats() noexcept
{
    // The static local asks the processor once, on the first call; later calls read the stored
    // answer.
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// The target attribute allows AVX in this function alone, whatever the build's baseline is, so a
// call without the hasEightLaneFloats check could stop the program with an illegal instruction.
__attribute__ ((target ("avx"))) void addEightLanes (float* destination, const float* source, int count) noexcept
{
    int k = 0;
    for (; k + 16 <= count; k += 16)
    {
        // Unaligned loads and stores let a block start at any sample, not just on a 32-byte
        // boundary.
        const __m256 a = _mm256_add_ps (_mm256_loadu_ps (destination + k), _mm256_loadu_ps (source + k));
        const __m256 b = _mm256_add_ps (_mm256_loadu_ps (destination + k + 8), _mm256_loadu_ps (source + k + 8));
        _mm256_storeu_ps (destination + k, a);
        _mm256_storeu_ps (destination + k + 8, b);
    }
    // Takes what is left below sixteen: with count 35 the vector loop ends at k = 32 and this loop
    // adds samples 32 to 34.
    for (; k < count; ++k)
        destination[k] += source[k];
}

__attribute__ ((target ("avx"))) void addConstantEightLanes (float* destination, const float* source, float amount,
                                                             int count) noexcept
{
    const __m256 amount8 = _mm256_set1_ps (amount);
    int k = 0;
    for (; k + 16 <= count; k += 16)
    {
        const __m256 a = _mm256_add_ps (_mm256_loadu_ps (source + k), amount8);
        const __m256 b = _mm256_add_ps (_mm256_loadu_ps (source + k + 8), amount8);
        _mm256_storeu_ps (destination + k, a);
        _mm256_storeu_ps (destination + k + 8, b);
    }
    for (; k < count; ++k)
        destination[k] = source[k] + amount;
}

__attribute__ ((target ("avx"))) void copyScaledPlusEightLanes (float* destination, const float* source, float gain,
                                                                float amount, int count) noexcept
{
    const __m256 gain8 = _mm256_set1_ps (gain);
    const __m256 amount8 = _mm256_set1_ps (amount);
    int k = 0;
    for (; k + 16 <= count; k += 16)
    {
        // Separate multiply and add instructions round twice, as the scalar expression does; a
        // fused multiply-add would round once and could change the last bit.
        const __m256 a = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (source + k), gain8), amount8);
        const __m256 b = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (source + k + 8), gain8), amount8);
        _mm256_storeu_ps (destination + k, a);
        _mm256_storeu_ps (destination + k + 8, b);
    }
    for (; k < count; ++k)
        destination[k] = source[k] * gain + amount;
}
#else
bool hasEightLaneFloats() noexcept
{
    return false;
}

void copyScaledPlusEightLanes (float* destination, const float* source, float gain, float amount, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        destination[k] = source[k] * gain + amount;
}

void addConstantEightLanes (float* destination, const float* source, float amount, int count) noexcept
{
    juce::FloatVectorOperations::add (destination, source, amount, count);
}

void addEightLanes (float* destination, const float* source, int count) noexcept
{
    juce::FloatVectorOperations::add (destination, source, count);
}
#endif
} // namespace

void BlockSum::add (float* destination, const float* source, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    if (hasEightLaneFloats())
        addEightLanes (destination, source, numSamples);
    else
        juce::FloatVectorOperations::add (destination, source, numSamples);
}

void BlockSum::addConstant (float* destination, const float* source, float amount, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    if (hasEightLaneFloats())
        addConstantEightLanes (destination, source, amount, numSamples);
    else
        juce::FloatVectorOperations::add (destination, source, amount, numSamples);
}

void BlockSum::copyScaledPlus (float* destination, const float* source, float gain, float amount,
                               int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    if (hasEightLaneFloats())
    {
        copyScaledPlusEightLanes (destination, source, gain, amount, numSamples);
        return;
    }
    for (int k = 0; k < numSamples; ++k)
        destination[k] = source[k] * gain + amount;
}

void BlockSum::addFrom (juce::AudioBuffer<float>& destination, int destinationChannel,
                        const juce::AudioBuffer<float>& source, int sourceChannel, int numSamples) noexcept
{
    if (numSamples <= 0 || source.hasBeenCleared())
        return;
    // Cleared samples count as zero, so a copy gives the same sum without reading them.
    if (destination.hasBeenCleared())
        destination.copyFrom (destinationChannel, 0, source, sourceChannel, 0, numSamples);
    else
        add (destination.getWritePointer (destinationChannel), source.getReadPointer (sourceChannel), numSamples);
}
