#include "dsp/VarispeedResampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace
{
constexpr double highestCutoffRatio = 0.49;
constexpr double lowestCutoffRatio = 1.0e-4;
constexpr float fastSpeed = 1.0001f;      // above this the source is filtered before interpolation
constexpr float designStep = 0.005f;      // speed change that warrants a new design
constexpr float outputLimit = 100.0f;     // anything louder is a numerical accident
constexpr int offlineChunkSamples = 2048; // a stop request is honoured between chunks

inline float finiteOrZero (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}

// One step of a read head's low pass, on a float or on vector lanes, each lane doing exactly the
// float arithmetic.
template <typename T>
__attribute__ ((always_inline)) inline T lowPassStep (T x, T& s1, T& s2, T g, T h, T gPlusR2) noexcept
{
    const T yHP = h * (x - s1 * gPlusR2 - s2);
    const T yBP = yHP * g + s1;
    s1 = yHP * g + yBP;
    const T yLP = yBP * g + s2;
    s2 = yBP * g + yLP;
    return yLP;
}

// Position wrapped into 0 .. length - 1, whatever its sign or size.
inline double wrapPosition (double p, int length) noexcept
{
    // Already inside: the remainder would give it back as it is (fmod is exact).
    if (p >= 0.0 && p < (double) length)
        return p;
    p = std::fmod (p, (double) length);
    if (p < 0.0)
        p += length;
    return p < (double) length ? p : 0.0;
}

inline int wrapIndex (juce::int64 index, int length) noexcept
{
    auto i = index % length;
    return (int) (i < 0 ? i + length : i);
}

inline float lerp (float a, float b, float t) noexcept
{
    return a + t * (b - a);
}
} // namespace

inline float VarispeedReader::LowPass::process (float x, float g, float h, float gPlusR2) noexcept
{
    return lowPassStep (x, s1, s2, g, h, gPlusR2);
}

//==================================================================================================
VarispeedResampler::VarispeedResampler()
{
    jumps.ensureStorageAllocated (4096);
    jumpCapacity = 4096;
}

void VarispeedResampler::prepare (int newSampleRate, int maximumBlockSize)
{
    fraction = 0.0f;
    if (newSampleRate == 0)
        return;

    if ((float) newSampleRate != sampleRate)
        sampleRate = (float) newSampleRate;

    if (maximumBlockSize > jumpCapacity)
    {
        jumps.ensureStorageAllocated (maximumBlockSize);
        jumpCapacity = maximumBlockSize;
    }

    setSpeed (1.0f);
    clearState();
}

void VarispeedResampler::setSpeed (float newSpeed) noexcept
{
    if (!std::isfinite (newSpeed))
        return;

    newSpeed = std::abs (newSpeed);
    if (newSpeed == speed)
        return;

    speed = newSpeed;
    design (newSpeed);
}

void VarispeedResampler::design (float newSpeed) noexcept
{
    // A first-order Butterworth low pass (bilinear, warped onto the cut-off). Its cut-off depends
    // only on the ratio to the rate. At the Nyquist frequency its pole would sit on the unit
    // circle, so the ratio stays below 0.49, and around speed 1, where there is nothing to remove,
    // the filter is left out.
    const double ratio = newSpeed > 1.0f ? 0.5 / newSpeed : 0.5 * newSpeed;
    cutoffRatio = ratio > highestCutoffRatio ? 0.5 : std::max (ratio, lowestCutoffRatio);

    LowPass designed;
    if (cutoffRatio < 0.5)
    {
        const double n = std::tan (juce::MathConstants<double>::pi * cutoffRatio);
        designed.b0 = designed.b1 = (float) (n / (n + 1.0));
        designed.a1 = (float) ((n - 1.0) / (n + 1.0));
    }

    for (auto& f : filters)
    {
        f.b0 = designed.b0;
        f.b1 = designed.b1;
        f.a1 = designed.a1;
    }
}

void VarispeedResampler::clearState() noexcept
{
    fraction = 0.0f;
    for (auto& h : histories)
        h = {};
    for (auto& f : filters)
        f.state = 0.0f;
}

//==================================================================================================
double VarispeedResampler::processWithSpeedBuffer (const juce::AudioBuffer<float>& source,
                                                   juce::AudioBuffer<float>& output, const float* speeds,
                                                   float startPosition, int count) noexcept
{
    jumps.clearQuick();
    const int length = source.getNumSamples();
    count = speeds == nullptr ? 0 : juce::jlimit (0, output.getNumSamples(), count);

    double p = std::isfinite (startPosition) ? (double) startPosition : 0.0;
    if (length > 0)
        p = wrapPosition (p, length);
    fraction = (float) (p - std::floor (p));

    if (count == 0)
        return fraction;

    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += std::abs (finiteOrZero (speeds[i]));
    speed = (float) (sum / count);

    const int numChannels = std::min (output.getNumChannels(), source.getNumChannels());
    for (int c = numChannels; c < output.getNumChannels(); ++c)
        output.clear (c, 0, count); // no source for these channels

    for (int i = 0; i < count; ++i)
    {
        const float v = finiteOrZero (speeds[i]);

        if (std::abs (v) > jumpSpeed)
        {
            fadeGain = 0.0f;
            if (jumps.size() < jumpCapacity)
                jumps.add ((float) i);
        }
        else if (fadeGain < 1.0f)
        {
            fadeGain = std::min (1.0f, fadeGain + 0.001f);
        }

        if (length == 0)
        {
            for (int c = 0; c < numChannels; ++c)
                output.setSample (c, i, 0.0f);
        }
        else
        {
            // Interpolate at the position itself, whichever way the line is read: from the sample
            // below it towards the one above by the fraction (equivalently, reading backwards,
            // from the one above towards the one below by 1 - fraction).
            const int below = (int) std::floor (p);
            const int above = wrapIndex ((juce::int64) below + 1, length);
            const float f = (float) (p - below);
            for (int c = numChannels; --c >= 0;)
            {
                const float* in = source.getReadPointer (c);
                const float m = f != 0.0f ? lerp (in[below], in[above], f) : in[below];
                output.setSample (c, i, m * fadeGain);
            }

            p = wrapPosition (p + v, length);
        }

        fraction = (float) (p - std::floor (p));
    }

    return fraction;
}

//==================================================================================================
void VarispeedResampler::walkTo (const juce::AudioBuffer<float>& source, int numChannels, int stopIndex, int direction,
                                 int maxSteps) noexcept
{
    const int length = source.getNumSamples();
    const auto distance = ((juce::int64) stopIndex - readIndex) * direction;
    if (distance <= 0)
    {
        if (distance < 0) // turned round: re-read the pair around the position
            readIndex = (juce::int64) stopIndex - 2 * direction;
        else
            return;
    }
    else if (distance > maxSteps)
    {
        readIndex = (juce::int64) stopIndex - (juce::int64) maxSteps * direction;
    }

    for (; readIndex != stopIndex; readIndex += direction)
    {
        if (readIndex < 0 || readIndex >= length)
        {
            // Past the end in the reading direction: nothing more to read.
            if ((direction > 0) == (readIndex >= length))
                break;
            continue;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const float x = filters[(size_t) c].process (source.getSample (c, (int) readIndex));
            auto& h = histories[(size_t) c];
            h.previous = h.current;
            h.current = x;
        }
    }
    readIndex = stopIndex;
}

float VarispeedResampler::processWithSpeedArray (const juce::AudioBuffer<float>& source,
                                                 juce::AudioBuffer<float>& output, const juce::Array<float>& speeds,
                                                 float startPosition) noexcept
{
    const int length = source.getNumSamples();
    const int count = std::min (speeds.size(), output.getNumSamples());
    const int numChannels = std::min ({ maxChannels, source.getNumChannels(), output.getNumChannels() });
    double p = std::isfinite (startPosition) ? (double) startPosition : 0.0;

    // The filtered pair spans floor(p) .. floor(p) + 1: reading forwards the next sample to read
    // is floor(p) + 1, backwards floor(p).
    const bool startsForward = count == 0 || finiteOrZero (speeds.getUnchecked (0)) >= 0.0f;
    readIndex = (juce::int64) std::floor (p) + (startsForward ? 1 : 0);

    float lastSpeed = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float v = finiteOrZero (speeds.getUnchecked (i));
        const float absoluteSpeed = std::abs (v);
        lastSpeed = v;

        if (std::abs (speed - absoluteSpeed) >= designStep && absoluteSpeed >= 0.01f)
            setSpeed (absoluteSpeed);

        const bool isForward = v >= 0.0f;
        const double below = std::floor (p);
        const float f = (float) (p - below);

        if (length > 0 && numChannels > 0)
        {
            if (speed > fastSpeed)
            {
                // Every source sample passes the low pass on its way into the history; the walk
                // never needs more than the speed plus the pair around the position.
                const int maxSteps = (int) std::min ((double) length + 2.0, std::ceil (absoluteSpeed) + 2.0);
                const int stop = (int) juce::jlimit (-2.0, (double) length + 2.0, below + (isForward ? 2.0 : -1.0));
                walkTo (source, numChannels, stop, isForward ? 1 : -1, maxSteps);

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto& h = histories[(size_t) c];
                    // Forwards the pair is (floor, floor + 1); backwards (floor + 1, floor).
                    float y = lerp (h.previous, h.current, isForward ? f : 1.0f - f);
                    if (!(std::abs (y) <= outputLimit))
                        y = 0.0f;
                    output.addSample (c, i, y);
                }
            }
            else
            {
                const double lower = below, upper = std::ceil (p);
                if (lower >= 0.0 && upper < (double) length)
                {
                    for (int c = 0; c < numChannels; ++c)
                    {
                        const float* in = source.getReadPointer (c);
                        const float a = in[(int) lower], b = in[(int) upper];
                        float y = lerp (a, b, f);
                        if (!(std::abs (y) <= outputLimit))
                            y = 0.0f;

                        y = filters[(size_t) c].process (y);
                        auto& h = histories[(size_t) c];
                        h.previous = isForward ? b : a;
                        h.current = y;
                        if (!(std::abs (y) <= outputLimit))
                        {
                            clearState();
                            y = 0.0f;
                        }
                        output.addSample (c, i, y);
                    }
                }
            }
        }

        p += v;
    }

    // Bring the histories up to the final position, so that the next block continues seamlessly.
    if (speed > fastSpeed && lastSpeed != 0.0f && length > 0 && numChannels > 0)
    {
        const bool isForward = lastSpeed > 0.0f;
        const double below = std::floor (p);
        const int stop = (int) juce::jlimit (-2.0, (double) length + 2.0, below + 1.0);
        const int maxSteps = (int) std::min ((double) length + 2.0, std::ceil (std::abs (lastSpeed)) + 2.0);
        walkTo (source, numChannels, isForward ? stop : stop - 1, isForward ? 1 : -1, maxSteps);
    }

    return (float) p;
}

//==================================================================================================
void VarispeedResampler::resampleOffline (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output)
{
    const int sourceLength = source.getNumSamples();
    const int outputLength = output.getNumSamples();
    if (outputLength <= 0)
        return;

    const int numChannels = std::min ({ maxChannels, source.getNumChannels(), output.getNumChannels() });
    for (int c = numChannels; c < output.getNumChannels(); ++c)
        output.clear (c, 0, outputLength);
    if (sourceLength <= 0)
    {
        output.clear();
        return;
    }

    const double ratio = (double) sourceLength / outputLength;
    for (auto& interpolator : interpolators)
        interpolator.reset();
    speed = (float) ratio;
    design ((float) ratio); // even when the ratio equals the last block's speed
    clearState();

    auto lowPassInPlace = [this, numChannels] (juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto* data = buffer.getWritePointer (c);
            auto& f = filters[(size_t) c];
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                data[i] = f.process (data[i]);
        }
    };

    if (ratio > (double) fastSpeed)
        lowPassInPlace (source);

    auto* thread = juce::Thread::getCurrentThread();
    const float silence = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = source.getReadPointer (c);
        float* out = output.getWritePointer (c);
        int consumed = 0;
        for (int start = 0; start < outputLength; start += offlineChunkSamples)
        {
            if (thread != nullptr && thread->threadShouldExit())
                return;

            const int n = std::min (offlineChunkSamples, outputLength - start);
            // Past the source end the interpolator is fed silence, never samples beyond it.
            if (consumed < sourceLength)
                consumed += interpolators[(size_t) c].process (ratio, in + consumed, out + start, n,
                                                               sourceLength - consumed, 0);
            else
                interpolators[(size_t) c].process (ratio, &silence, out + start, n, 1, 0);
        }
    }

    if (ratio <= (double) fastSpeed)
        lowPassInPlace (output);
}

//==================================================================================================
namespace
{
constexpr double nominalRate = 48000.0;
constexpr float readerFastSpeed = 1.0001f;
const float readerResonance = 1.0f / juce::MathConstants<float>::sqrt2;

// std::floor for the positions the reader meets (exactly the same value), without a library call
// per sample.
inline double floorOf (double x) noexcept
{
    if (!(std::abs (x) < 1.0e15))
        return std::floor (x);
    const auto whole = (double) (juce::int64) x;
    return whole > x ? whole - 1.0 : whole;
}

// wrapIndex for indices that are at most one lap outside the source, as the pairs around a wrapped
// position are, without a division per sample.
inline int wrapNear (juce::int64 index, int length) noexcept
{
    if (index >= 0 && index < length)
        return (int) index;
    if (index >= length && index < 2 * (juce::int64) length)
        return (int) (index - length);
    if (index < 0 && index >= -(juce::int64) length)
        return (int) (index + length);
    return wrapIndex (index, length);
}

// The source index a read position lands on: wrapped round a looping source, else held at its ends.
template <bool wrap>
inline int placeIndex (double index, int length) noexcept
{
    if (wrap)
        return wrapNear ((juce::int64) index, length);
    return (int) juce::jlimit (0.0, (double) length - 1.0, index);
}
} // namespace

VarispeedReader::VarispeedReader() = default;

void VarispeedReader::reset (float value) noexcept
{
    sampleA = sampleB = { 0, value };
    for (auto& f : filters)
        f.s1 = f.s2 = value;
    isFilterIdle = false;
    readIndex = 0;
}

void VarispeedReader::updateAntiAlias (float absoluteSpeed) noexcept
{
    if (!std::isfinite (absoluteSpeed))
        return;

    const double s = std::abs ((double) absoluteSpeed);
    const double mean = (designedSpeed + s) / 2.0;
    if (mean < 0.01 || std::abs (designedSpeed - s) < 0.05 * mean)
        return;

    designedSpeed = s;
    const double limited = std::min (s, 10000.0);
    const double r = s < 1.0e-4 ? 5.0e-5 : (limited > 1.0 ? 0.5 / limited : 0.5 * limited);
    const auto cutoffHz = (float) (juce::jlimit (0.025, 0.45, r) * nominalRate);
    // The coefficients as juce::dsp::StateVariableTPTFilter computes them, in the same precision.
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / nominalRate);
    const auto r2 = (float) (1.0 / readerResonance);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
    gPlusR2 = g + r2;
    hasFilterDesign = true;
}

float VarispeedReader::filter (float x) noexcept
{
    if (!hasFilterDesign)
        return x;
    if (isFilterIdle)
    {
        // Resting at the signal's level (a low pass's state for a steady input): no step when the
        // filters take up again after a stretch at speed 1.
        for (auto& f : filters)
        {
            f.s1 = 0.0f;
            f.s2 = x;
        }
        isFilterIdle = false;
    }
    return filters[1].process (filters[0].process (x, g, h, gPlusR2), g, h, gPlusR2);
}

void VarispeedReader::advanceTo (int targetIndex, const float* source, int length, bool isForward, bool wrap) noexcept
{
    if (source == nullptr || length <= 0)
        return;

    // Without wrapping, a target behind the read index (a new start position, a change of
    // direction) cannot be reached by walking on: restart just before it instead.
    const int direction = isForward ? 1 : -1;
    if (!wrap && (targetIndex - readIndex) * direction < 0)
        readIndex = juce::jlimit (0, length - 1, targetIndex - 2 * direction);

    // At most one lap of the source, so a target that cannot be reached ends the walk.
    for (int steps = 0; readIndex != targetIndex && steps <= length; ++steps)
    {
        int next = readIndex + direction;
        if (wrap)
            next = wrapNear (next, length);
        if (next < 0 || next >= length)
            break;

        readIndex = next;
        sampleA = sampleB;
        sampleB = { readIndex, filter (source[readIndex]) };
    }
}

template <bool wrap, bool isForward, bool isFast>
double VarispeedReader::readRun (float* output, const float* source, int length, double p, float v, int count,
                                 double& sum) noexcept
{
    // The general loop of processWithSpeedValues (with advanceTo and filter) for a run of one
    // speed that is either above the filtering threshold or exactly 1: the same arithmetic, with
    // the decisions taken once and the reader's state in locals, since the output could alias it.
    auto place = [length] (double index) { return placeIndex<wrap> (index, length); };

    int index = readIndex;
    Sample a = sampleA, b = sampleB;
    LowPass first = filters[0], second = filters[1];
    const float gain = g, norm = h, damping = gPlusR2;
    const bool isDesigned = hasFilterDesign;
    bool isIdle = isFilterIdle;
    auto filtered = [&] (float x)
    {
        if (!isDesigned)
            return x;
        if (isIdle)
        {
            first = { 0.0f, x };
            second = { 0.0f, x };
            isIdle = false;
        }
        return second.process (first.process (x, gain, norm, damping), gain, norm, damping);
    };

    double before = p;
    for (int i = 0; i < count; ++i)
    {
        if (!isFast && isForward && wrap && i == 1 && length >= 2 && p >= 0.0 && p < (double) length &&
            p == floorOf (p))
        {
            // A whole position read forwards at speed 1 stays whole (the steps and the wrap are
            // exact), so the rest of the run interpolates at fraction 0 between fresh source
            // samples (the first sample, done above, may have reused a filtered one).
            int k = (int) p;
            for (; i < count; ++i)
            {
                const int next = k + 1 < length ? k + 1 : 0;
                output[i] = lerp (source[k], source[next], 0.0f);
                before = (double) k;
                k = next;
                sum += v;
            }
            a = { (int) before, source[(int) before] };
            b = { k, source[k] };
            p = (double) k;
            break;
        }

        const double below = floorOf (p);
        float f = (float) (p - below);
        const double base = below + (isForward ? 0.0 : 1.0);
        if (!isForward)
            f = 1.0f - f;
        const int far = place (base + (isForward ? 1.0 : -1.0));

        if (isFast)
        {
            constexpr int direction = isForward ? 1 : -1;
            if (!wrap && (far - index) * direction < 0)
                index = juce::jlimit (0, length - 1, far - 2 * direction);

            for (int steps = 0; index != far && steps <= length; ++steps)
            {
                int next = index + direction;
                if (wrap)
                    next = wrapNear (next, length);
                if (next < 0 || next >= length)
                    break;

                index = next;
                a = b;
                b = { index, filtered (source[index]) };
            }
        }
        else
        {
            const int near = place (base);
            if (a.index != near)
                a = { near, source[near] };
            if (b.index != far)
                b = { far, source[far] };
        }

        output[i] = lerp (a.value, b.value, f);
        before = p;
        p += v;
        if (wrap && !(p >= 0.0 && p < (double) length))
            p = wrapPosition (p, length);
        sum += v;
    }

    sampleA = a;
    sampleB = b;
    if (isFast)
    {
        readIndex = index;
        filters[0] = first;
        filters[1] = second;
        isFilterIdle = isIdle;
    }
    else if (count > 0)
    {
        readIndex = place (std::trunc (before));
        isFilterIdle = true;
    }
    return p;
}

double VarispeedReader::processWithSpeedValues (float* output, const float* source, int length, double startPosition,
                                                const juce::Array<float>& speeds, bool wrap) noexcept
{
    double sum = 0.0;
    if (output == nullptr)
        return sum;

    const float* speed = speeds.begin();
    const int count = speeds.size();
    if (source == nullptr || length <= 0)
    {
        for (int i = 0; i < count; ++i)
        {
            output[i] = 0.0f;
            sum += finiteOrZero (speed[i]);
        }
        return sum;
    }

    double p = std::isfinite (startPosition) ? startPosition : 0.0;
    if (wrap)
        p = wrapPosition (p, length);

    const double lastIndex = (double) length - 1.0;
    auto place = [length, wrap, lastIndex] (double index)
    {
        if (wrap)
            return wrapNear ((juce::int64) index, length);
        return (int) juce::jlimit (0.0, lastIndex, index);
    };

    float s = 1.0f;
    float previousSpeed = std::numeric_limits<float>::quiet_NaN();
    bool isForward = true;
    for (int i = 0; i < count;)
    {
        const float v = finiteOrZero (speed[i]);
        isForward = v >= 0.0f;
        s = std::abs (v);
        // The design depends on the speed alone: worked out again only when the speed moves.
        if (v != previousSpeed)
        {
            previousSpeed = v;
            updateAntiAlias (s);
        }

        // A run of one speed above the filtering threshold or at exactly 1 (the usual case: a
        // player's speed holds still for a block) takes the loop specialised for it.
        if (s > readerFastSpeed || s == 1.0f)
        {
            int end = i + 1;
            while (end < count && speed[end] == speed[i])
                ++end;
            const int n = end - i;
            float* out = output + i;
            if (s > readerFastSpeed)
            {
                if (wrap)
                    p = isForward ? readRun<true, true, true> (out, source, length, p, v, n, sum)
                                  : readRun<true, false, true> (out, source, length, p, v, n, sum);
                else
                    p = isForward ? readRun<false, true, true> (out, source, length, p, v, n, sum)
                                  : readRun<false, false, true> (out, source, length, p, v, n, sum);
            }
            else
            {
                if (wrap)
                    p = isForward ? readRun<true, true, false> (out, source, length, p, v, n, sum)
                                  : readRun<true, false, false> (out, source, length, p, v, n, sum);
                else
                    p = isForward ? readRun<false, true, false> (out, source, length, p, v, n, sum)
                                  : readRun<false, false, false> (out, source, length, p, v, n, sum);
            }
            i = end;
            continue;
        }

        const double below = floorOf (p);
        float f = (float) (p - below);
        // The pair spans floor(p) .. floor(p) + 1 in both directions (backwards the near sample is
        // the upper one), so that a whole position reads exactly its own sample.
        const double base = below + (isForward ? 0.0 : 1.0);
        if (!isForward)
            f = 1.0f - f;
        const int near = place (base);
        const int far = place (base + (isForward ? 1.0 : -1.0));

        readIndex = place (std::trunc (p));
        if (sampleA.index != near)
            sampleA = { near, source[near] };
        if (sampleB.index != far)
            sampleB = { far, source[far] };

        float y = lerp (sampleA.value, sampleB.value, f);
        if (s < 0.01f)
            y *= s / 0.01f; // fade towards standstill

        p += v;
        // Within one lap the subtraction is exactly what the remainder gives.
        if (wrap && !(p >= 0.0 && p < (double) length))
            p = wrapPosition (p, length);

        y = filter (y);
        output[i] = y;
        sum += v;
        ++i;
    }

    finishBlock (p, s, isForward, count, source, length, wrap);
    return sum;
}

void VarispeedReader::finishBlock (double p, float lastSpeed, bool isForward, int count, const float* source,
                                   int length, bool wrap) noexcept
{
    const double lastIndex = (double) length - 1.0;
    const double end = count == 0 ? std::ceil (p) : (isForward ? std::ceil (p) : std::floor (p));
    if (count == 0)
        lastSpeed = 1.0f;
    const int endIndex = wrap ? wrapNear ((juce::int64) end, length) : (int) juce::jlimit (0.0, lastIndex, end);
    if (lastSpeed > readerFastSpeed && endIndex != readIndex)
        advanceTo (endIndex, source, length, isForward, wrap);

    for (auto& f : filters)
    {
        juce::dsp::util::snapToZero (f.s1);
        juce::dsp::util::snapToZero (f.s2);
    }
}

bool VarispeedReader::isInStepWith (const VarispeedReader& other) const noexcept
{
    return readIndex == other.readIndex && sampleA.index == other.sampleA.index &&
           sampleB.index == other.sampleB.index && designedSpeed == other.designedSpeed &&
           hasFilterDesign == other.hasFilterDesign && isFilterIdle == other.isFilterIdle && g == other.g &&
           h == other.h && gPlusR2 == other.gPlusR2;
}

namespace
{
// Both channels of a pair side by side in the lanes of one vector (the upper two lanes idle): each
// lane does exactly the scalar arithmetic, so the results are the same to the bit.
using Float4 = float __attribute__ ((vector_size (16)));

// VarispeedReader::LowPass::process on every lane. The coefficients come spread over the lanes
// (the same products as scalar times vector).
__attribute__ ((always_inline)) inline Float4 lowPassLanes (Float4 x, Float4& s1, Float4& s2, Float4 gain, Float4 norm,
                                                            Float4 damping) noexcept
{
    return lowPassStep (x, s1, s2, gain, norm, damping);
}

// The first low pass then the second, on both lanes.
__attribute__ ((always_inline)) inline Float4 lowPassBoth (Float4 x, Float4& s1First, Float4& s2First, Float4& s1Second,
                                                           Float4& s2Second, Float4 gain, Float4 norm,
                                                           Float4 damping) noexcept
{
    return lowPassLanes (lowPassLanes (x, s1First, s2First, gain, norm, damping), s1Second, s2Second, gain, norm,
                         damping);
}

// What the two heads of an in-step pair carry from one source sample to the next.
struct PairWalk
{
    Float4 a, b;                                 // the filtered samples at indexA and indexB
    Float4 s1First, s2First, s1Second, s2Second; // the two low passes' states
    int index, indexA, indexB;
};

// The pair's fast loop for a looping source read forwards with the filters running: the general
// form's arithmetic with what it cannot meet here left out. A wrapped position lies in
// [0, length), so its floor is its truncation and the sample after it is the next index or 0; and
// the walk from an index inside the source reaches any other within a lap, so the bound on its
// steps never ends it. Everything lives in locals for the length of the run (the compiler would
// otherwise keep the filter states in memory between output samples).
//
// The two low passes run in one vector, the second one source sample behind the first: lanes 0 and
// 1 filter the sample after the index through the first low pass while lanes 2 and 3 filter the
// first low pass's output for the index through the second. Both low passes have the same
// coefficients and each lane does exactly its filter's arithmetic, so every value is the same to
// the bit, for half the operations. The first low pass thus runs one sample ahead (it reads the
// sample after the walk's last, which a looping source always has); at the end it is given back
// the state it had at the walk's last sample.
__attribute__ ((always_inline)) inline double walkLoopingForwards (PairWalk& walk, float* outputLeft,
                                                                   float* outputRight, const float* sourceLeft,
                                                                   const float* sourceRight, int length, double p,
                                                                   float v, int count, float gain, float norm,
                                                                   float damping) noexcept
{
    // The indices at the pointers' width, so that the loads need no widening.
    std::ptrdiff_t index = walk.index, indexA = walk.indexA, indexB = walk.indexB;
    const std::ptrdiff_t end = length;
    auto after = [end] (std::ptrdiff_t i) noexcept { return i + 1 < end ? i + 1 : 0; };
    // The coefficients spread over the lanes once (the same products as scalar times vector).
    const Float4 gains{ gain, gain, gain, gain }, norms{ norm, norm, norm, norm };
    const Float4 dampings{ damping, damping, damping, damping };

    // The first low pass's states in lanes 0 and 1, the second's in lanes 2 and 3; the filtered
    // samples in lanes 2 and 3, where the second low pass gives them.
    Float4 s1 = __builtin_shufflevector (walk.s1First, walk.s1Second, 0, 1, 4, 5);
    Float4 s2 = __builtin_shufflevector (walk.s2First, walk.s2Second, 0, 1, 4, 5);
    Float4 a = __builtin_shufflevector (walk.a, walk.a, 0, 1, 0, 1);
    Float4 b = __builtin_shufflevector (walk.b, walk.b, 0, 1, 0, 1);
    // The states before the first low pass last moved on: its lanes hold its state at the index.
    Float4 s1AtIndex = s1, s2AtIndex = s2;

    // The first low pass takes the sample after the index on its own; the second keeps its state.
    std::ptrdiff_t ahead = after (index);
    int steps = 0;
    Float4 ahead1 = s1, ahead2 = s2;
    Float4 pending = lowPassLanes (Float4{ sourceLeft[ahead], sourceRight[ahead], 0.0f, 0.0f }, ahead1, ahead2, gains,
                                   norms, dampings);
    s1 = __builtin_shufflevector (ahead1, s1, 0, 1, 6, 7);
    s2 = __builtin_shufflevector (ahead2, s2, 0, 1, 6, 7);

    for (int i = 0; i < count; ++i)
    {
        const auto whole = (std::ptrdiff_t) p;
        const auto f = (float) (p - (double) whole);
        const std::ptrdiff_t far = whole + 1 < end ? whole + 1 : 0;

        while (index != far)
        {
            index = ahead;
            ahead = after (ahead);
            s1AtIndex = s1;
            s2AtIndex = s2;
            // The sample after the new index into the first low pass, the first's output for the
            // new index into the second.
            Float4 x = __builtin_shufflevector (pending, pending, 0, 1, 0, 1);
            x[0] = sourceLeft[ahead];
            x[1] = sourceRight[ahead];
            a = b;
            b = pending = lowPassLanes (x, s1, s2, gains, norms, dampings);
            ++steps;
        }

        const Float4 y = a + f * (b - a);
        outputLeft[i] = y[2];
        outputRight[i] = y[3];
        // Forwards the position only grows from where it was, inside the source: only its end
        // can be passed.
        p += v;
        if (!(p < (double) length))
            p = wrapPosition (p, length);
    }

    // Each step moves the index to the one after it, so the sample before the last step's lies
    // just behind the index (the walk starts inside the source).
    if (steps > 0)
    {
        indexA = steps > 1 ? (index > 0 ? index - 1 : end - 1) : indexB;
        indexB = index;
    }
    walk.a = __builtin_shufflevector (a, a, 2, 3, 2, 3);
    walk.b = __builtin_shufflevector (b, b, 2, 3, 2, 3);
    walk.s1First = s1AtIndex;
    walk.s2First = s2AtIndex;
    walk.s1Second = __builtin_shufflevector (s1, s1, 2, 3, 2, 3);
    walk.s2Second = __builtin_shufflevector (s2, s2, 2, 3, 2, 3);
    walk.index = (int) index;
    walk.indexA = (int) indexA;
    walk.indexB = (int) indexB;
    return p;
}

#if defined(__x86_64__) || defined(__i386__)
bool hasAvx() noexcept
{
    static const bool isSupported = __builtin_cpu_supports ("avx");
    return isSupported;
}

// The same loop in the three-operand encoding (chosen when the program runs): the same operations
// without the register copies that the two-operand form needs. No fused multiply-adds.
__attribute__ ((target ("avx"), noinline)) double walkLoopingForwardsAvx (PairWalk& walk, float* outputLeft,
                                                                          float* outputRight, const float* sourceLeft,
                                                                          const float* sourceRight, int length,
                                                                          double p, float v, int count, float gain,
                                                                          float norm, float damping) noexcept
{
    return walkLoopingForwards (walk, outputLeft, outputRight, sourceLeft, sourceRight, length, p, v, count, gain, norm,
                                damping);
}
#else
bool hasAvx() noexcept
{
    return false;
}

double walkLoopingForwardsAvx (PairWalk&, float*, float*, const float*, const float*, int, double p, float, int, float,
                               float, float) noexcept
{
    return p;
}
#endif

// A stretch read at speed 1 from whole positions: each output interpolates at fraction 0 between
// a source sample and the next.
__attribute__ ((always_inline)) inline void readStretchBody (float* __restrict output, const float* __restrict from,
                                                             int count) noexcept
{
    for (int j = 0; j < count; ++j)
        output[j] = lerp (from[j], from[j + 1], 0.0f);
}

#if defined(__x86_64__) || defined(__i386__)
// The same stretch eight samples at a time (chosen when the program runs), each lane doing the
// scalar operations (no fused multiply-adds).
__attribute__ ((target ("avx"), noinline)) void readStretchAvx (float* output, const float* from, int count) noexcept
{
    readStretchBody (output, from, count);
}
#endif

void readStretchAtFractionZero (float* output, const float* from, int count) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx())
    {
        readStretchAvx (output, from, count);
        return;
    }
#endif
    readStretchBody (output, from, count);
}

__attribute__ ((noinline)) double walkLoopingForwardsBase (PairWalk& walk, float* outputLeft, float* outputRight,
                                                           const float* sourceLeft, const float* sourceRight,
                                                           int length, double p, float v, int count, float gain,
                                                           float norm, float damping) noexcept
{
    return walkLoopingForwards (walk, outputLeft, outputRight, sourceLeft, sourceRight, length, p, v, count, gain, norm,
                                damping);
}
} // namespace

template <bool wrap, bool isForward>
double VarispeedReader::readFastRunPair (VarispeedReader& left, VarispeedReader& right, float* outputLeft,
                                         float* outputRight, const float* sourceLeft, const float* sourceRight,
                                         int length, double p, float v, int count) noexcept
{
    // readRun<wrap, isForward, true> for two heads in step: the positions and the walk once, the
    // samples and the filters of both channels in the two lanes.
    auto place = [length] (double index) { return placeIndex<wrap> (index, length); };

    int index = left.readIndex;
    int indexA = left.sampleA.index, indexB = left.sampleB.index;
    Float4 a{ left.sampleA.value, right.sampleA.value, 0.0f, 0.0f };
    Float4 b{ left.sampleB.value, right.sampleB.value, 0.0f, 0.0f };
    Float4 s1First{ left.filters[0].s1, right.filters[0].s1, 0.0f, 0.0f };
    Float4 s2First{ left.filters[0].s2, right.filters[0].s2, 0.0f, 0.0f };
    Float4 s1Second{ left.filters[1].s1, right.filters[1].s1, 0.0f, 0.0f };
    Float4 s2Second{ left.filters[1].s2, right.filters[1].s2, 0.0f, 0.0f };
    const float gain = left.g, norm = left.h, damping = left.gPlusR2;
    const bool isDesigned = left.hasFilterDesign;
    bool isIdle = left.isFilterIdle;

    const Float4 gains{ gain, gain, gain, gain }, norms{ norm, norm, norm, norm };
    const Float4 dampings{ damping, damping, damping, damping };
    auto filtered = [&] (Float4 x) noexcept
    { return lowPassBoth (x, s1First, s2First, s1Second, s2Second, gains, norms, dampings); };

    // A looping source read forwards with the filters running (after their first sample) goes on
    // in walkLoopingForwards once the index lies inside the source (it may not after a clip of
    // another length): nothing in the run changes any of that again.
    auto isLoopingForwards = [&]() noexcept
    { return wrap && isForward && isDesigned && !isIdle && index >= 0 && index < length; };

    int i = 0;
    for (; i < count && !isLoopingForwards(); ++i)
    {
        const double below = floorOf (p);
        float f = (float) (p - below);
        const double base = below + (isForward ? 0.0 : 1.0);
        if (!isForward)
            f = 1.0f - f;
        const int far = place (base + (isForward ? 1.0 : -1.0));

        constexpr int direction = isForward ? 1 : -1;
        if (!wrap && (far - index) * direction < 0)
            index = juce::jlimit (0, length - 1, far - 2 * direction);

        for (int steps = 0; index != far && steps <= length; ++steps)
        {
            int next = index + direction;
            if (wrap)
                next = wrapNear (next, length);
            if (next < 0 || next >= length)
                break;

            index = next;
            indexA = indexB;
            indexB = index;
            a = b;
            Float4 x{ sourceLeft[index], sourceRight[index], 0.0f, 0.0f };
            if (isDesigned)
            {
                if (isIdle)
                {
                    s1First = s1Second = Float4{};
                    s2First = s2Second = x;
                    isIdle = false;
                }
                x = filtered (x);
            }
            b = x;
        }

        const Float4 y = a + f * (b - a);
        outputLeft[i] = y[0];
        outputRight[i] = y[1];
        p += v;
        if (wrap && !(p >= 0.0 && p < (double) length))
            p = wrapPosition (p, length);
    }

    if (wrap && isForward && i < count)
    {
        PairWalk walk{ a, b, s1First, s2First, s1Second, s2Second, index, indexA, indexB };
        auto* const loop = hasAvx() ? walkLoopingForwardsAvx : walkLoopingForwardsBase;
        p = loop (walk, outputLeft + i, outputRight + i, sourceLeft, sourceRight, length, p, v, count - i, gain, norm,
                  damping);
        a = walk.a;
        b = walk.b;
        s1First = walk.s1First;
        s2First = walk.s2First;
        s1Second = walk.s1Second;
        s2Second = walk.s2Second;
        index = walk.index;
        indexA = walk.indexA;
        indexB = walk.indexB;
    }

    for (auto* head : { &left, &right })
    {
        const int lane = head == &left ? 0 : 1;
        head->readIndex = index;
        head->sampleA = { indexA, a[lane] };
        head->sampleB = { indexB, b[lane] };
        head->filters[0] = { s1First[lane], s2First[lane] };
        head->filters[1] = { s1Second[lane], s2Second[lane] };
        head->isFilterIdle = isIdle;
    }
    return p;
}

template <bool wrap, bool isForward>
double VarispeedReader::readUnitRunPair (VarispeedReader& left, VarispeedReader& right, float* outputLeft,
                                         float* outputRight, const float* sourceLeft, const float* sourceRight,
                                         int length, double p, float v, int count) noexcept
{
    // readRun<wrap, isForward, false> for two heads in step: the positions once, the samples of
    // both channels side by side.
    auto place = [length] (double index) { return placeIndex<wrap> (index, length); };

    Sample aLeft = left.sampleA, bLeft = left.sampleB, aRight = right.sampleA, bRight = right.sampleB;
    double before = p;
    for (int i = 0; i < count; ++i)
    {
        if (isForward && wrap && i == 1 && length >= 2 && p >= 0.0 && p < (double) length && p == floorOf (p))
        {
            // In stretches up to the source's last sample, whose samples are independent of each
            // other (so that the compiler can work on several at once), then the wrap alone.
            int k = (int) p;
            while (i < count)
            {
                const int stretch = std::min (count - i, length - 1 - k);
                float* const left = outputLeft + i;
                float* const right = outputRight + i;
                const float* const fromLeft = sourceLeft + k;
                const float* const fromRight = sourceRight + k;
                readStretchAtFractionZero (left, fromLeft, stretch);
                readStretchAtFractionZero (right, fromRight, stretch);
                i += stretch;
                k += stretch;
                if (i < count)
                {
                    outputLeft[i] = lerp (sourceLeft[k], sourceLeft[0], 0.0f);
                    outputRight[i] = lerp (sourceRight[k], sourceRight[0], 0.0f);
                    ++i;
                    k = 0;
                }
            }
            // The last sample read from k - 1 (or from the source's end, after a wrap).
            before = (double) (k > 0 ? k - 1 : length - 1);
            aLeft = { (int) before, sourceLeft[(int) before] };
            aRight = { (int) before, sourceRight[(int) before] };
            bLeft = { k, sourceLeft[k] };
            bRight = { k, sourceRight[k] };
            p = (double) k;
            break;
        }

        const double below = floorOf (p);
        float f = (float) (p - below);
        const double base = below + (isForward ? 0.0 : 1.0);
        if (!isForward)
            f = 1.0f - f;
        const int far = place (base + (isForward ? 1.0 : -1.0));
        const int near = place (base);
        // The heads are in step, so the left head's indices stand for both.
        if (aLeft.index != near)
        {
            aLeft = { near, sourceLeft[near] };
            aRight = { near, sourceRight[near] };
        }
        if (bLeft.index != far)
        {
            bLeft = { far, sourceLeft[far] };
            bRight = { far, sourceRight[far] };
        }

        outputLeft[i] = lerp (aLeft.value, bLeft.value, f);
        outputRight[i] = lerp (aRight.value, bRight.value, f);
        before = p;
        p += v;
        if (wrap && !(p >= 0.0 && p < (double) length))
            p = wrapPosition (p, length);
    }

    left.sampleA = aLeft;
    left.sampleB = bLeft;
    right.sampleA = aRight;
    right.sampleB = bRight;
    if (count > 0)
    {
        left.readIndex = right.readIndex = place (std::trunc (before));
        left.isFilterIdle = right.isFilterIdle = true;
    }
    return p;
}

double VarispeedReader::processPairWithSpeedValues (VarispeedReader& left, VarispeedReader& right, float* outputLeft,
                                                    float* outputRight, const float* sourceLeft,
                                                    const float* sourceRight, int length, double startPosition,
                                                    const juce::Array<float>& speeds, bool wrap) noexcept
{
    const float* speed = speeds.begin();
    const int count = speeds.size();
    const float s = count > 0 ? std::abs (finiteOrZero (speed[0])) : 0.0f;
    bool isOneSpeed = count > 0 && (s > readerFastSpeed || s == 1.0f);
    // Counted without an early exit, so that the compiler can compare several speeds at once.
    int numSame = 0;
    for (int i = 0; isOneSpeed && i < count; ++i)
        numSame += speed[i] == speed[0] ? 1 : 0;
    isOneSpeed = isOneSpeed && numSame == count;

    double sum = 0.0;
    if (isOneSpeed && readPairRun (left, right, outputLeft, outputRight, sourceLeft, sourceRight, length, startPosition,
                                   speed[0], count, wrap, sum))
        return sum;

    sum = left.processWithSpeedValues (outputLeft, sourceLeft, length, startPosition, speeds, wrap);
    right.processWithSpeedValues (outputRight, sourceRight, length, startPosition, speeds, wrap);
    return sum;
}

double VarispeedReader::processPairAtSpeed (VarispeedReader& left, VarispeedReader& right, float* outputLeft,
                                            float* outputRight, const float* sourceLeft, const float* sourceRight,
                                            int length, double startPosition, float speed, int count,
                                            juce::Array<float>& scratch, bool wrap) noexcept
{
    double sum = 0.0;
    if (readPairRun (left, right, outputLeft, outputRight, sourceLeft, sourceRight, length, startPosition, speed, count,
                     wrap, sum))
        return sum;

    // The general form reads a speed per sample: the held one spelled out (within the scratch's
    // storage, reserved by its owner).
    scratch.clearQuick();
    for (int i = 0; i < count; ++i)
        scratch.add (speed);
    sum = left.processWithSpeedValues (outputLeft, sourceLeft, length, startPosition, scratch, wrap);
    right.processWithSpeedValues (outputRight, sourceRight, length, startPosition, scratch, wrap);
    return sum;
}

bool VarispeedReader::readPairRun (VarispeedReader& left, VarispeedReader& right, float* outputLeft, float* outputRight,
                                   const float* sourceLeft, const float* sourceRight, int length, double startPosition,
                                   float speed, int count, bool wrap, double& sum) noexcept
{
    const float v = finiteOrZero (speed);
    const float s = std::abs (v);
    const bool isFast = s > readerFastSpeed;
    if (!(count > 0 && (isFast || s == 1.0f) && outputLeft != nullptr && outputRight != nullptr &&
          sourceLeft != nullptr && sourceRight != nullptr && length > 0))
        return false;

    // The design depends on the speed alone, so two heads in step stay in step.
    left.updateAntiAlias (s);
    right.updateAntiAlias (s);
    if (!left.isInStepWith (right))
        return false;

    double p = std::isfinite (startPosition) ? startPosition : 0.0;
    if (wrap)
        p = wrapPosition (p, length);

    const bool isForward = v >= 0.0f;
    auto run = [&] (auto read)
    { return read (left, right, outputLeft, outputRight, sourceLeft, sourceRight, length, p, v, count); };
    if (isFast)
    {
        if (wrap)
            p = isForward ? run (readFastRunPair<true, true>) : run (readFastRunPair<true, false>);
        else
            p = isForward ? run (readFastRunPair<false, true>) : run (readFastRunPair<false, false>);
    }
    else
    {
        if (wrap)
            p = isForward ? run (readUnitRunPair<true, true>) : run (readUnitRunPair<true, false>);
        else
            p = isForward ? run (readUnitRunPair<false, true>) : run (readUnitRunPair<false, false>);
    }

    left.finishBlock (p, s, isForward, count, sourceLeft, length, wrap);
    right.finishBlock (p, s, isForward, count, sourceRight, length, wrap);
    // The speeds summed one by one from 0, as processWithSpeedValues sums them, give exactly this
    // product: v is a float (24 significant bits) and count (a block's samples) is far below 2^29, so every partial
    // sum k v is a double exactly and no addition rounds; nor does the product.
    sum = (double) count * (double) v;
    return true;
}
