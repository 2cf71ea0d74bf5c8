#include "dsp/SimpleLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
const juce::Identifier useLimiterId ("useLimiter");
const juce::Identifier thresholdId ("limThreshold");
const juce::Identifier attackId ("limAtt");
const juce::Identifier releaseId ("limRel");

constexpr float silenceDb = -100.0f;
constexpr float silenceFloor = 1.0e-7f;
// Linear peaks below the held peak by more than float rounding in the dB domain can reach
// (about 0.0009 dB here, against 0.00002 dB of rounding at -140 dB) cannot beat it.
constexpr float linearBoundMargin = 1.0f - 1.0e-4f;

// A target counts as unchanged when it is within one float epsilon of the present one (relative),
// or within the smallest normal float (absolute). This keeps a running ramp from restarting for
// rounding noise in the target.
bool approximatelyEqual (float a, float b) noexcept
{
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// Ramp lengths come from user floats: truncated and kept within int range.
int toSteps (float samples) noexcept
{
    constexpr float maxSteps = 1.0e9f;
    return static_cast<int> (juce::jlimit (0.0f, maxSteps, samples));
}

float finiteOr (const juce::var& value, float fallback)
{
    const auto number = static_cast<float> (static_cast<double> (value));
    return std::isfinite (number) ? number : fallback;
}
} // namespace

SimpleLimiter::SimpleLimiter()
{
    smoother.setCurrentAndTargetValue (0.0f);
}

void SimpleLimiter::setThreshold (float newThresholdDb) noexcept
{
    if (std::isfinite (newThresholdDb))
        thresholdDb.store (newThresholdDb, std::memory_order_relaxed);
}

void SimpleLimiter::setAttack (float newAttackSamples) noexcept
{
    if (!std::isfinite (newAttackSamples))
        return;
    attackSamples.store (newAttackSamples, std::memory_order_relaxed);
    holdLengthSamples.store (toSteps (newAttackSamples * 0.5f), std::memory_order_relaxed);
}

void SimpleLimiter::setRelease (float newReleaseSamples) noexcept
{
    if (std::isfinite (newReleaseSamples))
        releaseSamples.store (newReleaseSamples, std::memory_order_relaxed);
}

void SimpleLimiter::setEnabled (bool shouldBeEnabled) noexcept
{
    enabled.store (shouldBeEnabled, std::memory_order_relaxed);
}

namespace
{
// Four-lane vectors (the compiler's vector extension: SSE on x86-64, NEON on ARM).
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));

inline Float4 load4 (const float* x) noexcept
{
    Float4 v;
    std::memcpy (&v, x, sizeof (v));
    return v;
}

// The same choice as std::max (a, |x|) lane by lane, so that a NaN sample is passed over alike.
inline Float4 maxMagnitude4 (Float4 a, Float4 x) noexcept
{
    const Float4 magnitude = (Float4) ((Int4) x & 0x7fffffff);
    return a < magnitude ? magnitude : a;
}

// peaks[k] = the largest |channels[ch][k]| over the channels from 0, for k < count (a multiple of
// four), four samples at a time.
void peaksFourLanes (float* const* channels, int numChannels, int start, int count, float* peaks) noexcept
{
    std::fill (peaks, peaks + count, 0.0f);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = channels[ch] + start;
        for (int k = 0; k < count; k += 4)
        {
            const Float4 peak4 = maxMagnitude4 (load4 (peaks + k), load4 (samples + k));
            std::memcpy (peaks + k, &peak4, sizeof (peak4));
        }
    }
}

void multiplyFourLanes (float* samples, const float* gains, int count) noexcept
{
    juce::FloatVectorOperations::multiply (samples, gains, count);
}

#if defined(__x86_64__) || defined(__i386__)
bool hasEightLaneFloats() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// peaksFourLanes eight samples at a time, every channel's magnitude taken while the peak stays in a
// register, for processors with 256-bit float vectors (chosen when the program runs). max_ps (m, p)
// gives p where m is a NaN and m where m > p, which is the choice of maxMagnitude4.
__attribute__ ((target ("avx"))) void peaksEightLanes (float* const* channels, int numChannels, int start, int count,
                                                       float* peaks) noexcept
{
    const __m256 magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        __m256 peak = _mm256_setzero_ps();
        for (int ch = 0; ch < numChannels; ++ch)
            peak = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (channels[ch] + start + k), magnitudeMask), peak);
        _mm256_storeu_ps (peaks + k, peak);
    }
    peaksFourLanes (channels, numChannels, start + k, count - k, peaks + k);
}

__attribute__ ((target ("avx"))) void multiplyEightLanes (float* samples, const float* gains, int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_ps (samples + k, _mm256_mul_ps (_mm256_loadu_ps (samples + k), _mm256_loadu_ps (gains + k)));
    for (; k < count; ++k)
        samples[k] *= gains[k];
}
#else
bool hasEightLaneFloats() noexcept
{
    return false;
}

void peaksEightLanes (float* const* channels, int numChannels, int start, int count, float* peaks) noexcept
{
    peaksFourLanes (channels, numChannels, start, count, peaks);
}

void multiplyEightLanes (float* samples, const float* gains, int count) noexcept
{
    multiplyFourLanes (samples, gains, count);
}
#endif
} // namespace

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (!enabled.load (std::memory_order_relaxed))
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    float* const* channels = buffer.getArrayOfWritePointers();
    const bool hasAvx = hasEightLaneFloats();

    // The gain rests at 1, with its target worked out for the present held peak and threshold.
    auto isSteadyAtUnity = [this]
    {
        return gain == 1.0f && target == 1.0f && !attacking && !smoother.isSmoothing() &&
               smoother.getTargetValue() == 1.0f && heldPeakDb == targetHeldPeakDb &&
               thresholdDb.load (std::memory_order_relaxed) == targetThresholdDb;
    };

    // The rules for one sample's peak; returns the gain for the sample.
    auto nextGain = [this] (float peak)
    {
        // The level in dB is needed only when it may beat the held peak or the hold runs out; a
        // peak clearly below the held one in linear terms is below it in dB too, so its log10 is
        // skipped without changing any result.
        ++holdCounter;
        const bool holdEnds = holdCounter >= holdLengthSamples.load (std::memory_order_relaxed);
        if (holdEnds || peak > heldPeakLinearBound)
        {
            const float levelDb = peak > silenceFloor ? 20.0f * std::log10 (peak) : silenceDb;
            if (levelDb > heldPeakDb || holdEnds)
            {
                heldPeakDb = levelDb;
                holdCounter = 0;
                // Below the silence floor every peak reads -100 dB, which may beat a held level
                // between -140 and -100 dB, so those peaks always take the exact path. Above it,
                // the peak that set the held level bounds the peaks that cannot beat it: 20 log10
                // is rounded to far less than the margin, so no power of ten is needed.
                heldPeakLinearBound = heldPeakDb > silenceDb ? peak * linearBoundMargin : 0.0f;
            }
        }

        // The target moves only with the held peak or the threshold: one power of ten per change.
        const float threshold = thresholdDb.load (std::memory_order_relaxed);
        if (heldPeakDb != targetHeldPeakDb || threshold != targetThresholdDb)
        {
            targetHeldPeakDb = heldPeakDb;
            targetThresholdDb = threshold;
            target = heldPeakDb > threshold ? std::pow (10.0f, (threshold - heldPeakDb) / 20.0f) : 1.0f;
        }

        // A phase change restarts the ramp from the gain reached, with the new phase's length.
        // (JUCE 7's reset(int) jumps to the old target, so current and target are set afterwards.)
        if (target < gain && !attacking)
        {
            attacking = true;
            smoother.reset (toSteps (attackSamples.load (std::memory_order_relaxed)));
            smoother.setCurrentAndTargetValue (gain);
        }
        else if (target >= gain && attacking)
        {
            attacking = false;
            smoother.reset (toSteps (releaseSamples.load (std::memory_order_relaxed)));
            smoother.setCurrentAndTargetValue (gain);
        }

        // JUCE 7 restarts the ramp on any change of target, however small; only a real change may.
        if (!approximatelyEqual (target, smoother.getTargetValue()))
            smoother.setTargetValue (target);
        gain = smoother.getNextValue();
        return gain;
    };

    // The block goes in pieces: the peaks over the channels first, four samples at a time; then the
    // rules, sample by sample, on the peaks alone; then each channel multiplied by the gains.
    constexpr int pieceLength = 64;
    float peaks[pieceLength];
    float gains[pieceLength];

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const int length = std::min (pieceLength, numSamples - start);

        // Over the piece's whole vectors, each sample's peak taking the channels in the same order
        // from 0.
        const int wholeVectors = length & ~3;
        if (hasAvx)
            peaksEightLanes (channels, numChannels, start, wholeVectors, peaks);
        else
            peaksFourLanes (channels, numChannels, start, wholeVectors, peaks);
        int j = wholeVectors;
        for (; j < length; ++j)
        {
            float peak = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                peak = std::max (peak, std::abs (channels[ch][start + j]));
            peaks[j] = peak;
        }

        // Whether every gain of the piece is exactly 1, which leaves the samples as they are.
        bool isUnity = true;
        for (j = 0; j < length; ++j)
        {
            // While steady at unity, a sample that neither ends the hold nor may beat the held
            // peak changes nothing but the hold counter: the target stays 1 and the ramp at rest.
            if (isSteadyAtUnity())
            {
                const int quietRun = std::max (0, holdLengthSamples.load (std::memory_order_relaxed) - 1 - holdCounter);
                const int end = std::min (length, j + std::min (quietRun, pieceLength));
                const int from = j;
                while (j < end && !(peaks[j] > heldPeakLinearBound))
                    gains[j++] = 1.0f;
                holdCounter += j - from;
                if (j == length)
                    break;
            }
            // While the held peak, the threshold and the ramp's target hold still and the ramp
            // keeps its phase, a sample that neither ends the hold nor may beat the held peak only
            // counts the hold and takes the ramp's next step: nextGain would change nothing else.
            const int quietRun = std::max (0, holdLengthSamples.load (std::memory_order_relaxed) - 1 - holdCounter);
            if (quietRun > 0 && !(peaks[j] > heldPeakLinearBound) && heldPeakDb == targetHeldPeakDb &&
                thresholdDb.load (std::memory_order_relaxed) == targetThresholdDb &&
                approximatelyEqual (target, smoother.getTargetValue()))
            {
                const int end = std::min (length, j + quietRun);
                const int from = j;
                const float bound = heldPeakLinearBound;
                const float steadyTarget = target;
                // The phase changes when the target falls below the gain while releasing, or
                // reaches it while attacking (a NaN changes neither).
                const auto keepsPhase = [steadyTarget, isAttacking = attacking] (float g)
                { return isAttacking ? !(steadyTarget >= g) : !(steadyTarget < g); };
                // The ramp steps on a copy: the stores into gains could otherwise alias its value,
                // and it would go through memory at every sample.
                auto ramp = smoother;
                float g = gain;
                while (j < end && !(peaks[j] > bound) && keepsPhase (g))
                {
                    g = ramp.getNextValue();
                    gains[j++] = g;
                    isUnity = isUnity && g == 1.0f;
                }
                smoother = ramp;
                gain = g;
                holdCounter += j - from;
                if (j == length)
                    break;
            }
            gains[j] = nextGain (peaks[j]);
            isUnity = isUnity && gains[j] == 1.0f;
        }

        if (!isUnity)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                if (hasAvx)
                    multiplyEightLanes (channels[ch] + start, gains, length);
                else
                    multiplyFourLanes (channels[ch] + start, gains, length);
            }
    }

    displayGain.store (gain, std::memory_order_relaxed);
    if (numSamples > 0 && numChannels > 0)
        buffer.setNotClear();
}

void SimpleLimiter::saveState (juce::ValueTree state) const
{
    state.setProperty (useLimiterId, isEnabled(), nullptr);
    state.setProperty (thresholdId, getThreshold(), nullptr);
    state.setProperty (attackId, getAttack(), nullptr);
    state.setProperty (releaseId, getRelease(), nullptr);
}

void SimpleLimiter::loadState (const juce::ValueTree& state)
{
    setEnabled (static_cast<bool> (state.getProperty (useLimiterId, true)));
    setThreshold (finiteOr (state.getProperty (thresholdId, -6.0f), -6.0f));
    setAttack (finiteOr (state.getProperty (attackId, 250.0f), 250.0f));
    setRelease (finiteOr (state.getProperty (releaseId, 10000.0f), 10000.0f));
    sendChangeMessage();
}
