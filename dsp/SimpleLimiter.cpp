#include "dsp/SimpleLimiter.h"

#include <cmath>
#include <limits>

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

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (!enabled.load (std::memory_order_relaxed))
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    float* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (channels[ch][i]));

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
                // between -140 and -100 dB, so those peaks always take the exact path.
                heldPeakLinearBound =
                    heldPeakDb > silenceDb ? std::pow (10.0f, heldPeakDb / 20.0f) * linearBoundMargin : 0.0f;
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

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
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
