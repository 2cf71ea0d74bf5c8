#pragma once

// A linear ramp from the current value towards a target over a fixed number of samples.
//
// JUCE 7.0.5's SmoothedValue differs from what the parameter store and the mixing strip need: its
// setTargetValue compares targets with ==, and its reset(int) jumps to the target. This ramp keeps
// the rules explicit:
//   - a new target approximately equal to the present one is ignored (relative tolerance of one
//     float epsilon, absolute floor of the smallest normal float);
//   - with a length of 0 a new target is taken at once;
//   - the last step lands exactly on the target.
// Plain data, no allocation; it belongs to one thread (the audio thread of its owner).
class LinearRamp
{
public:
    LinearRamp() = default;
    explicit LinearRamp (float initialValue) noexcept
        : current (initialValue)
        , target (initialValue)
    {
    }

    // Any thread that owns the ramp. Sets the ramp length for later targets; a running ramp ends at
    // its target at once.
    void setLengthAndJump (int lengthSamples) noexcept;

    // Any thread that owns the ramp. Sets the ramp length; a running ramp restarts from its current
    // value towards the same target over the new length (or jumps when the new length is 0 or the
    // current value already approximately equals the target).
    void setLengthAndRestart (int lengthSamples) noexcept;

    // Starts a ramp towards the new target (see the class comment).
    void setTargetValue (float newTarget) noexcept
    {
        // Most callers set again the target they set before; a difference of exactly 0 is one the
        // tolerance ignores, and that is decided here without a call.
        if (newTarget - target == 0.0f)
            return;
        setOtherTarget (newTarget);
    }

    // Jumps to the value and stops ramping.
    void setCurrentAndTargetValue (float newValue) noexcept;

    // One step of the ramp; returns the new current value.
    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    // Advances numSamples steps at once; returns the new current value.
    float skip (int numSamples) noexcept
    {
        // A ramp at rest (most of them, most blocks) settles on its target without a call.
        if (countdown <= 0)
            return current = target;
        return skipRunning (numSamples);
    }

    // Writes the next numSamples values getNextValue would return, one call at a time, and moves the
    // ramp on as far: the same values to the bit, without a branch per value.
    void fillNext (float* values, int numSamples) noexcept;

    // For a caller that works out the next numSamples values itself, in its own form: how many of
    // them step (each the value before plus getStep(), the first from getCurrentValue()); the rest
    // are the target.
    int countSteps (int numSamples) const noexcept;
    float getStep() const noexcept { return step; }
    // Moves the ramp on numSamples values whose stepped ones the caller worked out, the last of them
    // being lastStepped (not read when none step): where numSamples getNextValue calls leave it.
    void moveOn (int numSamples, float lastStepped) noexcept;

    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    int getLengthSamples() const noexcept { return lengthSamples; }
    int getRemainingSamples() const noexcept { return countdown; }
    bool isRamping() const noexcept { return countdown > 0; }

    static bool approximatelyEqual (float a, float b) noexcept;

private:
    // setTargetValue for a target not equal to the present one.
    void setOtherTarget (float newTarget) noexcept;
    // skip while ramping.
    float skipRunning (int numSamples) noexcept;

    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int lengthSamples = 0;
};
