/*
 * Turns a detector signal into one linear gain per sample for up to two channels. process measures
 * a level per short chunk, smooths it into an envelope, looks up the gain change in dB with
 * computeGain and stores the linear result in gains. getGainDb evaluates the same curve for a
 * single level without smoothing. prepare has to set the rate and sizes first, and the envelopes
 * carry over between calls.
 */
#include "effects/CompressorDetector.h"

#include <cmath>

namespace
{
float toDb (float v, float lo, float hi) noexcept
{
    // Written as a negated test so that NaN also ends up at the lower limit.
    if (!(v > 0.0f))
        return lo;
    return juce::jlimit (lo, hi, juce::jmax (-100.0f, 20.0f * std::log10 (v)));
}

void pushOne (LockFreeQueue& queue, float v) noexcept
{
    queue.push (&v, 1);
}
} // namespace

// Returns the reduction in dB: positive cuts, negative boosts. R is the slope of the change, so
// compressDown with T = -20 and R = 0.5 returns 5 for x = -10.
float CompressorDetector::computeGain (int mode, float x, float T, float R, float K, float yLow, float yHigh) noexcept
{
    if (K > 0.0f && K - 0.1f > std::abs (x - T))
    {
        // A quadratic curve from yLow to yHigh with T as its control point. It meets the straight
        // lines at T - K and T + K.
        const float h = juce::jlimit (0.0f, 1.0f, (x - (T - K)) / (2.0f * K));
        return (1.0f - h) * ((1.0f - h) * yLow + h * T) + h * ((1.0f - h) * T + h * yHigh) - x;
    }
    switch (mode)
    {
        case compressDown:
            return x > T ? (x - T) * R : 0.0f;
        case compressUp:
            return x < T ? -(T - x) * R : 0.0f;
        case expandDown:
            return x < T ? (T - x) * R : 0.0f;
        case expandUp:
            return x > T ? (T - x) * R : 0.0f;
        default:
            return 0.0f;
    }
}

CompressorDetector::Knee CompressorDetector::makeKnee (int mode, float T, float R, float knee) noexcept
{
    // The width counts on each side of the threshold: a knee of 0.5 reaches 12 dB below and above.
    // The end points come from computeGain with no knee, so the curve joins the straight parts.
    // With T = -20 and R = 0.5, compressDown gets yLow = -32 and yHigh = -2, which gives 1.5 dB at
    // the threshold.
    Knee k;
    k.width = knee * 24.0f;
    if (k.width > 0.0f)
    {
        k.yLow = (T - k.width) + computeGain (mode, T - k.width, T, R, 0.0f, 0.0f, 0.0f);
        k.yHigh = (T + k.width) + computeGain (mode, T + k.width, T, R, 0.0f, 0.0f, 0.0f);
    }
    return k;
}

float CompressorDetector::getGainDb (const Settings& s, float level) noexcept
{
    const float x = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    const auto k = makeKnee (s.mode, s.thresholdDb, s.ratio, s.knee);
    // Boost is negative here, so this lower bound is what limits it.
    return juce::jmax (-maxBoostDb, computeGain (s.mode, x, s.thresholdDb, s.ratio, k.width, k.yLow, k.yHigh));
}

void CompressorDetector::prepare (double sampleRate, int maxBlock)
{
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    for (auto& g : gains)
        g.assign ((size_t) juce::jmax (1, maxBlock), 1.0f);
    for (auto& m : meters)
        m.reserve (juce::jmax (1, (int) (rate / 1000.0)));
}

void CompressorDetector::process (const juce::AudioBuffer<float>& detector, int n, const Settings& s) noexcept
{
    // Samples beyond the prepared size get no new gain.
    n = juce::jmin (n, (int) gains[0].size(), detector.getNumSamples());
    if (n <= 0)
        return;

    const int window = juce::jmax (1, (int) (rate / 1000.0));
    // The processor's own rate: the shared one may still be 0 before a device has published one,
    // which would make every coefficient 0 and the envelope jump.
    const double k = -1.0 / rate;
    // One-pole coefficients: 10 ms at 48000 Hz gives exp(-1/480), so the envelope covers about 63
    // % of a step in that time. The lower bound on the times avoids a division by zero.
    const double attackCoef = std::exp (1000.0 / juce::jmax (0.001f, s.attackMs) * k);
    double releaseCoef = std::exp (1000.0 / juce::jmax (0.001f, s.releaseMs) * k);
    const auto knee = makeKnee (s.mode, s.thresholdDb, s.ratio, s.knee);
    const float maxGain = std::pow (10.0f, maxBoostDb / 20.0f);
    // Samples between two display points, such as 480 for a rate of 48000 and 100 points per
    // second.
    const float D = (float) rate / juce::jlimit (20.0f, 2000.0f, s.historyRate);
    const int period = juce::jmax (1, (int) D);
    const bool linked = s.link > 0.0f && detector.getNumChannels() > 1 && !s.isMidSide;

    for (int c = 0; c < juce::jmin (2, detector.getNumChannels()); ++c)
    {
        auto& meter = meters[(size_t) c];
        meter.setWindowSize (window);
        float* g = gains[(size_t) c].data();
        const float* in = detector.getReadPointer (c);
        float env = envelope[(size_t) c];

        for (int start = 0; start < n; start += chunkLength)
        {
            const int len = juce::jmin (chunkLength, n - start);
            // g first serves as scratch space for the linked detector signal and is overwritten
            // with gains below. Linking reads from detector, so the first channel's gains cannot
            // leak into the second. With link 0.5, samples 0.2 and 0.8 give 0.5 for the quieter
            // channel.
            for (int i = start; i < start + len; ++i)
            {
                float v = in[i];
                if (linked)
                    v = juce::jmax (std::abs (detector.getSample (0, i)), std::abs (detector.getSample (1, i))) *
                            s.link +
                        (1.0f - s.link) * v;
                g[i] = v;
            }
            meter.pushSamples (g + start, len);
            const float rms = meter.getRms(), peak = meter.getPeak();
            const float level = s.usePeak ? peak : rms;
            if (s.autoRelease && rms > 0.0f)
            {
                // The release follows the ratio of peak to RMS: 1 gives 20 ms and 4 gives 80 ms. A
                // silent chunk keeps the coefficient in force.
                const double releaseMs = juce::jlimit (0.005, 5000.0, 20.0 * (double) peak / (double) rms);
                releaseCoef = std::exp (1000.0 / releaseMs * k);
            }

            for (int i = start; i < start + len; ++i)
            {
                double coef = 0.0;
                // Attack means moving towards the side where the mode acts: upwards for the modes
                // that work above the threshold, downwards for those below it. For other modes the
                // envelope jumps straight to the level.
                if (s.mode == compressDown || s.mode == expandUp)
                    coef = level > env ? attackCoef : releaseCoef;
                else if (s.mode == compressUp || s.mode == expandDown)
                    coef = level < env ? attackCoef : releaseCoef;
                env = (float) ((env - level) * coef + level);
                const float x = env > silenceLevel ? 20.0f * std::log10 (env) : -100.0f;
                const float gainDb = computeGain (s.mode, x, s.thresholdDb, s.ratio, knee.width, knee.yLow, knee.yHigh);
                // The factor is log2(10) / 20, so a cut of 6.02 dB gives 0.5.
                const float gain = juce::jmin (maxGain, std::exp2 (-gainDb * 0.1660964f));
                g[i] = gain;

                if (c != 0)
                    continue;
                displayCounter = (displayCounter + 1) % period;
                averagedLevel = level <= averagedLevel ? (averagedLevel * (D - 1.0f) + level) / D : env;
                const float out = level * gain;
                // The output snaps to new highs and the gain to new lows, then both relax slowly,
                // so short events between two display points still show.
                averagedOutput = out > averagedOutput ? out : (averagedOutput * (D - 1.0f) + out) / D;
                averagedGain = gain < averagedGain ? gain : (averagedGain * (D - 1.0f) + gain) / D;
                if (displayCounter == 0 && s.isPlaying)
                {
                    pushOne (*detectorLevelQueue, toDb (averagedLevel, -60.0f, 0.0f));
                    pushOne (*outputEnvelopeQueue, toDb (averagedOutput, -60.0f, 0.0f));
                    pushOne (*gainQueue, toDb (averagedGain, -60.0f, 60.0f));
                }
                // The traces are pushed whether or not playback runs, unlike the three history
                // queues above.
                if (displayCounter % 20 == 0)
                {
                    pushOne (*detectorTraceQueue, averagedLevel);
                    pushOne (*gainTraceQueue, gain * env);
                }
            }
        }
        envelope[(size_t) c] = env;
    }
}
