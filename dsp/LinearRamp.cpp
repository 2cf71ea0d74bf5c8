/*
 * Moves a value to its target in equal steps, with countdown holding the samples left and 0
 * meaning at rest. skipRunning leaps ahead with one multiplication, while fillNext writes out
 * every value and lets moveOn store the new state. Both finish by assigning the target itself, so
 * rounding in the steps never lingers.
 */
#include "dsp/LinearRamp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

bool LinearRamp::approximatelyEqual (float a, float b) noexcept
{
    // The tolerance grows with the values, about 0.00012 near 1000; FLT_MIN keeps it above zero
    // around 0.
    const float difference = std::abs (a - b);
    const float scale = std::max (std::abs (a), std::abs (b));
    return difference <= std::max (FLT_MIN, FLT_EPSILON * scale);
}

void LinearRamp::setLengthAndJump (int newLengthSamples) noexcept
{
    lengthSamples = std::max (0, newLengthSamples);
    setCurrentAndTargetValue (target);
}

void LinearRamp::setLengthAndRestart (int newLengthSamples) noexcept
{
    lengthSamples = std::max (0, newLengthSamples);

    if (countdown <= 0 || lengthSamples == 0 || approximatelyEqual (current, target))
    {
        setCurrentAndTargetValue (target);
        return;
    }

    // The remaining distance is spread over the whole new length: from 0.25 to 1 in 300 samples
    // gives a step of 0.0025.
    countdown = lengthSamples;
    step = (target - current) / (float) countdown;
}

void LinearRamp::setOtherTarget (float newTarget) noexcept
{
    // Setting the same target again must not restart a ramp under way.
    if (approximatelyEqual (newTarget, target))
        return;

    if (lengthSamples <= 0)
    {
        setCurrentAndTargetValue (newTarget);
        return;
    }

    target = newTarget;
    countdown = lengthSamples;
    // Starts from current, so a new target in mid-ramp causes no jump.
    step = (target - current) / (float) countdown;
}

void LinearRamp::setCurrentAndTargetValue (float newValue) noexcept
{
    current = target = newValue;
    countdown = 0;
    step = 0.0f;
}

float LinearRamp::skipRunning (int numSamples) noexcept
{
    if (numSamples <= 0)
        return current;

    if (numSamples >= countdown)
    {
        setCurrentAndTargetValue (target);
        return current;
    }

    current += step * (float) numSamples;
    countdown -= numSamples;
    return current;
}

// With countdown at 4, a request for 10 gives 3 steps; at rest it gives 0.
int LinearRamp::countSteps (int numSamples) const noexcept
{
    // All but the last step of a ramp add the step to the value before; the last lands on the target.
    return std::max (0, std::min (numSamples, countdown - 1));
}

void LinearRamp::moveOn (int numSamples, float lastStepped) noexcept
{
    const int stepping = countSteps (numSamples);
    if (stepping > 0)
    {
        // Takes the caller's running sum, since multiplying the step could round differently from
        // the values already written.
        current = lastStepped;
        countdown -= stepping;
    }
    if (stepping < numSamples && countdown > 0)
    {
        current = target;
        countdown = 0;
    }
}

void LinearRamp::fillNext (float* values, int numSamples) noexcept
{
    // Must be taken before moveOn, which changes the countdown it depends on.
    const int stepping = countSteps (numSamples);
    float value = current;
    int i = 0;
    for (; i + 4 <= stepping; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            value += step;
            values[i + k] = value;
        }
    for (; i < stepping; ++i)
    {
        value += step;
        values[i] = value;
    }
    moveOn (numSamples, value);
    if (stepping < numSamples)
        std::fill (values + stepping, values + numSamples, target);
}
