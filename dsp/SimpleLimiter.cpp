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
// By the same rounding argument, a peak above the held one by this factor reads above it in dB.
constexpr float linearBeatMargin = 1.0f + 1.0e-4f;
// The smallest peak whose level the steady run below may leave uncomputed for a while: its level
// (about -94 dB) is safely above the silence level, so its linear bound is the plain product.
constexpr float smallestDeferredPeak = 2.0e-5f;
// Peaks the steady run may take as held stay far inside float range (600 dB).
constexpr float largestDeferredPeak = 1.0e30f;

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

// The first k in from..end - 1 with peaks[k] > bound (a NaN is never above), or end.
int firstAboveOneLane (const float* peaks, int from, int end, float bound) noexcept
{
    int k = from;
    while (k < end && !(peaks[k] > bound))
        ++k;
    return k;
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

// firstAboveOneLane eight peaks at a time; the ordered comparison finds no NaN above, as > does.
__attribute__ ((target ("avx"))) int firstAboveEightLanes (const float* peaks, int from, int end, float bound) noexcept
{
    const __m256 bounds = _mm256_set1_ps (bound);
    int k = from;
    for (; k + 8 <= end; k += 8)
        if (const int above = _mm256_movemask_ps (_mm256_cmp_ps (_mm256_loadu_ps (peaks + k), bounds, _CMP_GT_OQ));
            above != 0)
            return k + __builtin_ctz ((unsigned) above);
    return firstAboveOneLane (peaks, k, end, bound);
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

int firstAboveEightLanes (const float* peaks, int from, int end, float bound) noexcept
{
    return firstAboveOneLane (peaks, from, end, bound);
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

    // The target is 1, worked out for the present held peak and threshold, and the gain rests at it
    // or rises to it.
    auto isReleasingToUnity = [this]
    {
        return target == 1.0f && !attacking && smoother.getTargetValue() == 1.0f && heldPeakDb == targetHeldPeakDb &&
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
        // The held peak again reads the held level again, which does not beat it.
        const bool isHeldPeakAgain = !holdEnds && peak == heldPeakLinear && heldPeakDb > silenceDb;
        if ((holdEnds || peak > heldPeakLinearBound) && !isHeldPeakAgain)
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
                heldPeakLinear = peak;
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
            // While the target is 1, peaks that read below the threshold keep it there: they move
            // only the held level and the hold, and the gain rests at 1 or takes the ramp's steps.
            if (isReleasingToUnity())
            {
                const int from = j;
                if (gain == 1.0f && !smoother.isSmoothing())
                {
                    j = runHeldBelowThreshold (peaks, j, length, hasAvx);
                    // Its gains are all 1: written only where the piece's gains are applied or go on.
                    if (j < length || !isUnity)
                        std::fill (gains + from, gains + j, 1.0f);
                }
                else
                {
                    j = runRisingToUnity (peaks, j, length, hasAvx, gains, isUnity);
                }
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

int SimpleLimiter::runRisingToUnity (const float* peaks, int from, int end, bool hasAvx, float* gains,
                                     bool& isUnity) noexcept
{
    // The held levels first, then the ramp's steps over the same samples while it keeps its phase
    // (the gain has not passed the target 1). Where the ramp stops first, the held levels go back
    // and run again up to there.
    const float startHeldPeakDb = heldPeakDb, startHeldPeakLinear = heldPeakLinear;
    const float startBound = heldPeakLinearBound, startTargetHeldPeakDb = targetHeldPeakDb, startTarget = target;
    const std::int32_t startHoldCounter = holdCounter;
    for (;;)
    {
        const int heldEnd = runHeldBelowThreshold (peaks, from, end, hasAvx);
        // A copy in registers, as in process().
        auto ramp = smoother;
        float g = gain;
        bool isRunUnity = isUnity;
        int k = from;
        while (k < heldEnd && !(1.0f < g))
        {
            g = ramp.getNextValue();
            gains[k++] = g;
            isRunUnity = isRunUnity && g == 1.0f;
        }
        if (k == heldEnd)
        {
            smoother = ramp;
            gain = g;
            isUnity = isRunUnity;
            return k;
        }
        heldPeakDb = startHeldPeakDb;
        heldPeakLinear = startHeldPeakLinear;
        heldPeakLinearBound = startBound;
        targetHeldPeakDb = startTargetHeldPeakDb;
        target = startTarget;
        holdCounter = startHoldCounter;
        end = k;
    }
}

int SimpleLimiter::runHeldBelowThreshold (const float* peaks, int j, int end, bool hasAvx) noexcept
{
    // While the target is 1 and worked out, a peak that reads below the threshold leaves the
    // target at 1 whatever it does to the held level: only the held level and the hold counter
    // move. A peak that ends the hold, or beats the held one by more than rounding, becomes
    // the held one without its level; the level of the last one is worked out when the run ends.
    // Anything else (a tie within rounding, a peak near or above the threshold or near the silence
    // floor) ends the run and takes the per-sample rules.
    const float threshold = targetThresholdDb;
    if (!(threshold == quietThresholdDb))
    {
        quietThresholdDb = threshold;
        quietThresholdLinear = std::min (largestDeferredPeak, std::pow (10.0f, threshold / 20.0f) * linearBoundMargin);
    }
    const int holdLength = holdLengthSamples.load (std::memory_order_relaxed);
    float bound = heldPeakLinearBound;
    float held = heldPeakLinear;
    bool isHeldAboveSilence = heldPeakDb > silenceDb;
    bool isLevelDeferred = false;
    int counter = holdCounter;
    while (j < end)
    {
        // Samples that neither end the hold nor may beat the held peak only count.
        const int quietEnd = std::min (end, j + std::max (0, holdLength - 1 - counter));
        const int k =
            hasAvx ? firstAboveEightLanes (peaks, j, quietEnd, bound) : firstAboveOneLane (peaks, j, quietEnd, bound);
        counter += k - j;
        j = k;
        if (j == end)
            break;
        const float peak = peaks[j];
        const bool holdEnds = counter + 1 >= holdLength;
        // The held peak again (a loop plays the same samples again): the same level, no beat.
        if (!holdEnds && isHeldAboveSilence && peak == held)
        {
            ++counter;
            ++j;
            continue;
        }
        if (!(peak >= smallestDeferredPeak && peak <= quietThresholdLinear))
            break;
        if (!holdEnds && isHeldAboveSilence && !(peak > held * linearBeatMargin))
            break;
        held = peak;
        bound = peak * linearBoundMargin;
        isHeldAboveSilence = true;
        isLevelDeferred = true;
        counter = 0;
        ++j;
    }
    holdCounter = counter;
    if (isLevelDeferred)
    {
        heldPeakDb = 20.0f * std::log10 (held);
        heldPeakLinear = held;
        heldPeakLinearBound = bound;
        // What the per-sample rules leave after that peak: the target for the new held level.
        targetHeldPeakDb = heldPeakDb;
        target = heldPeakDb > threshold ? std::pow (10.0f, (threshold - heldPeakDb) / 20.0f) : 1.0f;
    }
    return j;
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
