#include "dsp/MultiModeFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
constexpr double flushThreshold = 1.0e-8; // states this small are denormal-bound noise

MultiModeFilter::Biquad normalise (const std::array<float, 6>& c) noexcept
{
    // Normalised in single precision, as the designs have always been made.
    const float a0Inverse = 1.0f / c[3];
    MultiModeFilter::Biquad b;
    b.b0 = (double) (c[0] * a0Inverse);
    b.b1 = (double) (c[1] * a0Inverse);
    b.b2 = (double) (c[2] * a0Inverse);
    b.a1 = (double) (c[4] * a0Inverse);
    b.a2 = (double) (c[5] * a0Inverse);
    return b;
}

inline double readCoefficient (const MultiModeFilter::Biquad& b, int index) noexcept
{
    switch (index)
    {
        case 0:
            return b.b0;
        case 1:
            return b.b1;
        case 2:
            return b.b2;
        case 3:
            return b.a1;
        default:
            return b.a2;
    }
}

// Both channels of a stereo cascade run in the two lanes of one vector (the compiler's vector
// extension: SSE2 on x86-64, NEON on ARM); a single channel runs in plain doubles. Both use the
// same kernel, so a channel's output does not depend on whether its partner is filtered too.
using Double2 = double __attribute__ ((vector_size (16)));

// The transposed-direct-form-II sections (y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y)
// with the recursion regrouped so that each output waits on the previous one through a single
// multiply and subtract: y[n+1] = (b0 x[n+1] + (b1 x[n] + s2[n-1])) - a1 y[n]. The states s1 and
// s2 are formed from the carried values at the end of the run, so runs of any length continue
// one another. z[s] holds s1 and s2 of section s; c[s] holds b0, b1, b2, a1, a2.
template <int numStages, typename T, typename Load, typename Store>
void runSections (int numSamples, const T (&c)[numStages][5], T (&z)[numStages][2], Load load, Store store) noexcept
{
    if (numSamples <= 0)
        return;

    T xPrevious[numStages], yPrevious[numStages], s2Before[numStages];
    {
        T x = load (0);
        for (int s = 0; s < numStages; ++s)
        {
            const T y = c[s][0] * x + z[s][0];
            xPrevious[s] = x;
            yPrevious[s] = y;
            s2Before[s] = z[s][1];
            x = y;
        }
        store (0, x);
    }

    for (int i = 1; i < numSamples; ++i)
    {
        T x = load (i);
        for (int s = 0; s < numStages; ++s)
        {
            const T y = (c[s][0] * x + (c[s][1] * xPrevious[s] + s2Before[s])) - c[s][3] * yPrevious[s];
            s2Before[s] = c[s][2] * xPrevious[s] - c[s][4] * yPrevious[s];
            xPrevious[s] = x;
            yPrevious[s] = y;
            x = y;
        }
        store (i, x);
    }

    for (int s = 0; s < numStages; ++s)
    {
        z[s][0] = (c[s][1] * xPrevious[s] + s2Before[s]) - c[s][3] * yPrevious[s];
        z[s][1] = c[s][2] * xPrevious[s] - c[s][4] * yPrevious[s];
    }
}

template <int numStages>
void runStereo (float* const (&data)[2], int numSamples, const double (&c)[numStages][5],
                double (&z)[numStages][2][2]) noexcept
{
    Double2 c2[numStages][5];
    Double2 z2[numStages][2];
    for (int s = 0; s < numStages; ++s)
    {
        for (int k = 0; k < 5; ++k)
            c2[s][k] = Double2{ c[s][k], c[s][k] };
        for (int k = 0; k < 2; ++k)
            z2[s][k] = Double2{ z[s][0][k], z[s][1][k] };
    }

    float* const left = data[0];
    float* const right = data[1];
    runSections<numStages> (
        numSamples, c2, z2,
        [left, right] (int i) {
            return Double2{ (double) left[i], (double) right[i] };
        },
        [left, right] (int i, Double2 y)
        {
            left[i] = (float) y[0];
            right[i] = (float) y[1];
        });

    for (int s = 0; s < numStages; ++s)
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 2; ++k)
                z[s][ch][k] = z2[s][k][ch];
}

template <int numStages>
void runMono (float* const samples, int numSamples, const double (&c)[numStages][5],
              double (&z)[numStages][1][2]) noexcept
{
    double z1[numStages][2];
    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 2; ++k)
            z1[s][k] = z[s][0][k];

    runSections<numStages> (
        numSamples, c, z1, [samples] (int i) { return (double) samples[i]; },
        [samples] (int i, double y) { samples[i] = (float) y; });

    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 2; ++k)
            z[s][0][k] = z1[s][k];
}

// The cascade kernel: every sample runs through all sections before the next one, so the
// recursions of different sections overlap in the processor instead of waiting on each other.
template <int numStages, int numChannels>
void runCascade (float* const* io, int numSamples, const double (&coefficients)[MultiModeFilter::maxStages][5],
                 double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                 const int (&channelIndex)[2]) noexcept
{
    double c[numStages][5];
    double z[numStages][numChannels][2];
    for (int s = 0; s < numStages; ++s)
    {
        for (int k = 0; k < 5; ++k)
            c[s][k] = coefficients[s][k];
        for (int ch = 0; ch < numChannels; ++ch)
        {
            z[s][ch][0] = states[s][channelIndex[ch]][0];
            z[s][ch][1] = states[s][channelIndex[ch]][1];
        }
    }

    if constexpr (numChannels == 2)
    {
        float* const data[2] = { io[channelIndex[0]], io[channelIndex[1]] };
        runStereo<numStages> (data, numSamples, c, z);
    }
    else
    {
        runMono<numStages> (io[channelIndex[0]], numSamples, c, z);
    }

    for (int s = 0; s < numStages; ++s)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int k = 0; k < 2; ++k)
            {
                const double v = z[s][ch][k];
                states[s][channelIndex[ch]][k] = std::abs (v) <= flushThreshold ? 0.0 : v;
            }
        }
    }
}

template <int numChannels>
void runCascadeForStages (int numStages, float* const* io, int numSamples,
                          const double (&coefficients)[MultiModeFilter::maxStages][5],
                          double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2],
                          const int (&channelIndex)[2]) noexcept
{
    switch (numStages)
    {
        case 1:
            runCascade<1, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        case 2:
            runCascade<2, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        case 3:
            runCascade<3, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        case 4:
            runCascade<4, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        case 5:
            runCascade<5, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        case 6:
            runCascade<6, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        case 7:
            runCascade<7, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        case 8:
            runCascade<8, numChannels> (io, numSamples, coefficients, states, channelIndex);
            break;
        default:
            break;
    }
}

// Two steady stereo cascades of one order in the four lanes of one vector, for processors with
// 256-bit double vectors (chosen when the program runs, so that the build still runs everywhere
// else). Each lane does exactly the operations runStereo does for its channel, in the same order
// and without fused multiply-adds, so the results are the same to the bit.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool canPairCascades = true;

bool hasFourLaneDoubles() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

using Double4 = double __attribute__ ((vector_size (32)));
using Float4 = float __attribute__ ((vector_size (16)));

// The four lanes back to float in one conversion (rounded as the scalar conversion rounds) and out
// to their channels.
__attribute__ ((target ("avx"))) inline void storeLanes (float* const (&data)[4], int i, Double4 x) noexcept
{
    const Float4 f = __builtin_convertvector(x, Float4);
    for (int lane = 0; lane < 4; ++lane)
        data[lane][i] = f[lane];
}

// Whether no two of the four channels share a sample within the block, so that the block may be
// read ahead of its writes.
bool areDisjoint (float* const (&data)[4], int numSamples) noexcept
{
    const auto bytes = (std::uintptr_t) numSamples * sizeof (float);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
        {
            const auto pa = reinterpret_cast<std::uintptr_t> (data[a]);
            const auto pb = reinterpret_cast<std::uintptr_t> (data[b]);
            if (pa < pb + bytes && pb < pa + bytes)
                return false;
        }
    return true;
}

// One sample of the four lanes through the sections after the first sample: the recursion of
// runSections, written out here (a lambda would not take the caller's instruction set).
template <int numStages>
__attribute__ ((target ("avx"), always_inline)) inline Double4
stepSections (Double4 x, const Double4 (&c)[numStages][5], Double4 (&xPrevious)[numStages],
              Double4 (&yPrevious)[numStages], Double4 (&s2Before)[numStages]) noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const Double4 y = (c[s][0] * x + (c[s][1] * xPrevious[s] + s2Before[s])) - c[s][3] * yPrevious[s];
        s2Before[s] = c[s][2] * xPrevious[s] - c[s][4] * yPrevious[s];
        xPrevious[s] = x;
        yPrevious[s] = y;
        x = y;
    }
    return x;
}

template <int numStages>
__attribute__ ((target ("avx"))) void
runPairedStereo (float* const (&data)[4], int numSamples, const double (&ca)[MultiModeFilter::maxStages][5],
                 const double (&cb)[MultiModeFilter::maxStages][5], double (&za)[MultiModeFilter::maxStages][2][2],
                 double (&zb)[MultiModeFilter::maxStages][2][2]) noexcept
{
    Double4 c[numStages][5];
    for (int s = 0; s < numStages; ++s)
        for (int k = 0; k < 5; ++k)
            c[s][k] = Double4{ ca[s][k], ca[s][k], cb[s][k], cb[s][k] };

    Double4 xPrevious[numStages], yPrevious[numStages], s2Before[numStages];
    {
        Double4 x{ (double) data[0][0], (double) data[1][0], (double) data[2][0], (double) data[3][0] };
        for (int s = 0; s < numStages; ++s)
        {
            const Double4 z0{ za[s][0][0], za[s][1][0], zb[s][0][0], zb[s][1][0] };
            const Double4 y = c[s][0] * x + z0;
            xPrevious[s] = x;
            yPrevious[s] = y;
            s2Before[s] = Double4{ za[s][0][1], za[s][1][1], zb[s][0][1], zb[s][1][1] };
            x = y;
        }
        storeLanes (data, 0, x);
    }

    int i = 1;
    // Four samples of the four channels at a time, turned into four samples of lanes and back by
    // transposes: whole-vector loads and stores in place of one per lane and sample. Conversions
    // between float and double are the scalar ones lane by lane, so the results stay the same to
    // the bit.
    if (areDisjoint (data, numSamples))
    {
        for (; i + 4 <= numSamples; i += 4)
        {
            __m128 rows[4];
            for (int lane = 0; lane < 4; ++lane)
                rows[lane] = _mm_loadu_ps (data[lane] + i);
            _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
            for (auto& row : rows)
                row = _mm256_cvtpd_ps ((__m256d) stepSections<numStages> ((Double4) _mm256_cvtps_pd (row), c, xPrevious,
                                                                          yPrevious, s2Before));
            _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
            for (int lane = 0; lane < 4; ++lane)
                _mm_storeu_ps (data[lane] + i, rows[lane]);
        }
    }
    for (; i < numSamples; ++i)
    {
        const Double4 x{ (double) data[0][i], (double) data[1][i], (double) data[2][i], (double) data[3][i] };
        storeLanes (data, i, stepSections<numStages> (x, c, xPrevious, yPrevious, s2Before));
    }

    for (int s = 0; s < numStages; ++s)
    {
        const Double4 z0 = (c[s][1] * xPrevious[s] + s2Before[s]) - c[s][3] * yPrevious[s];
        const Double4 z1 = c[s][2] * xPrevious[s] - c[s][4] * yPrevious[s];
        for (int ch = 0; ch < 2; ++ch)
        {
            za[s][ch][0] = z0[ch];
            za[s][ch][1] = z1[ch];
            zb[s][ch][0] = z0[2 + ch];
            zb[s][ch][1] = z1[2 + ch];
        }
    }
}

void runPairedForStages (int numStages, float* const (&data)[4], int numSamples,
                         const double (&ca)[MultiModeFilter::maxStages][5],
                         const double (&cb)[MultiModeFilter::maxStages][5],
                         double (&za)[MultiModeFilter::maxStages][2][2],
                         double (&zb)[MultiModeFilter::maxStages][2][2]) noexcept
{
    switch (numStages)
    {
        case 1:
            runPairedStereo<1> (data, numSamples, ca, cb, za, zb);
            break;
        case 2:
            runPairedStereo<2> (data, numSamples, ca, cb, za, zb);
            break;
        case 3:
            runPairedStereo<3> (data, numSamples, ca, cb, za, zb);
            break;
        case 4:
            runPairedStereo<4> (data, numSamples, ca, cb, za, zb);
            break;
        case 5:
            runPairedStereo<5> (data, numSamples, ca, cb, za, zb);
            break;
        case 6:
            runPairedStereo<6> (data, numSamples, ca, cb, za, zb);
            break;
        case 7:
            runPairedStereo<7> (data, numSamples, ca, cb, za, zb);
            break;
        case 8:
            runPairedStereo<8> (data, numSamples, ca, cb, za, zb);
            break;
        default:
            break;
    }
}
#else
constexpr bool canPairCascades = false;

bool hasFourLaneDoubles() noexcept
{
    return false;
}

void runPairedForStages (int, float* const (&)[4], int, const double (&)[MultiModeFilter::maxStages][5],
                         const double (&)[MultiModeFilter::maxStages][5], double (&)[MultiModeFilter::maxStages][2][2],
                         double (&)[MultiModeFilter::maxStages][2][2]) noexcept
{
}
#endif

void flushStates (double (&states)[MultiModeFilter::maxStages][MultiModeFilter::maxChannels][2], int numStages) noexcept
{
    for (int s = 0; s < numStages; ++s)
        for (auto& channel : states[s])
            for (auto& v : channel)
                v = std::abs (v) <= flushThreshold ? 0.0 : v;
}
} // namespace

//==================================================================================================
double MultiModeFilter::Biquad::getMagnitude (double frequencyHz, double sampleRate) const noexcept
{
    if (!(sampleRate > 0.0))
        return 1.0;

    const double w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto numerator = b0 + b1 * z1 + b2 * z2;
    const auto denominator = 1.0 + a1 * z1 + a2 * z2;
    return std::abs (numerator / denominator);
}

bool MultiModeFilter::Biquad::operator== (const Biquad& o) const noexcept
{
    return b0 == o.b0 && b1 == o.b1 && b2 == o.b2 && a1 == o.a1 && a2 == o.a2;
}

//==================================================================================================
void MultiModeFilter::StageRamp::setTarget (const Biquad& biquad, int rampLength) noexcept
{
    std::array<double, 5> newTarget{};
    bool hasMoved = false;
    for (int k = 0; k < 5; ++k)
    {
        newTarget[(size_t) k] = readCoefficient (biquad, k);
        hasMoved = hasMoved || !juce::approximatelyEqual (newTarget[(size_t) k], target[(size_t) k]);
    }
    if (!hasMoved)
        return;

    // All five coefficients restart together, so the section moves along a straight line from
    // where it is to the new design. Stable second-order sections form a convex set, so every
    // point of that line is stable too. Coefficients gliding on their own schedules (one still
    // finishing an earlier glide while another starts a new one) leave that set when designs
    // arrive faster than a glide lasts, and a resonant cascade then blows up.
    target = newTarget;
    glideToTarget (rampLength);
}

void MultiModeFilter::StageRamp::glideToTarget (int rampLength) noexcept
{
    if (rampLength <= 0)
    {
        jumpToTarget();
        return;
    }
    countdown = rampLength;
    for (size_t k = 0; k < 5; ++k)
        step[k] = (target[k] - current[k]) / rampLength;
}

void MultiModeFilter::StageRamp::jumpToTarget() noexcept
{
    current = target;
    countdown = 0;
}

bool MultiModeFilter::StageRamp::isMoving() const noexcept
{
    return countdown > 0 || current != target;
}

void MultiModeFilter::StageRamp::advance (int samples) noexcept
{
    if (countdown <= 0)
    {
        current = target;
        return;
    }

    const int n = std::min (samples, countdown);
    countdown -= n;
    if (countdown == 0)
        current = target;
    else
        for (size_t k = 0; k < 5; ++k)
            current[k] += step[k] * n;
}

//==================================================================================================
void MultiModeFilter::Cascade::process (float* const* channels, int numChannels, int numSamples, int numStages,
                                        bool shouldUseLeft, bool shouldUseRight) noexcept
{
    int channelIndex[2] = { 0, 1 };
    int count = 0;
    if (shouldUseLeft && numChannels > 0)
        channelIndex[count++] = 0;
    if (shouldUseRight && numChannels > 1)
        channelIndex[count++] = 1;

    if (count == 0 || numStages <= 0 || numSamples <= 0)
        return;

    double coefficients[maxStages][5];
    auto loadCoefficients = [&]
    {
        for (int s = 0; s < numStages; ++s)
            for (size_t k = 0; k < 5; ++k)
                coefficients[s][k] = ramps[(size_t) s].current[k];
    };

    int position = 0;
    while (position < numSamples)
    {
        bool isGliding = false;
        for (int s = 0; s < numStages && !isGliding; ++s)
            isGliding = ramps[(size_t) s].isMoving();

        const int length = isGliding ? std::min (glideChunkSamples, numSamples - position) : numSamples - position;
        if (isGliding)
            for (int s = 0; s < numStages; ++s)
                ramps[(size_t) s].advance (length);

        loadCoefficients();

        float* offsetChannels[2] = { channels[0] + position, numChannels > 1 ? channels[1] + position : nullptr };
        if (count == 2)
            runCascadeForStages<2> (numStages, offsetChannels, length, coefficients, states, channelIndex);
        else
            runCascadeForStages<1> (numStages, offsetChannels, length, coefficients, states, channelIndex);

        position += length;
    }
}

bool MultiModeFilter::Cascade::isSteadyStereo (int numStages) const noexcept
{
    for (int s = 0; s < numStages; ++s)
        if (ramps[(size_t) s].isMoving())
            return false;
    return true;
}

void MultiModeFilter::Cascade::resetStates() noexcept
{
    for (auto& stage : states)
        for (auto& channel : stage)
            channel[0] = channel[1] = 0.0;
}

//==================================================================================================
MultiModeFilter::MultiModeFilter()
{
    publish (Design{});
    setSampleRate (44100.0f);
}

void MultiModeFilter::setSampleRate (float sampleRate)
{
    if (!(sampleRate > 0.0f) || !std::isfinite (sampleRate))
        return;

    const int length = (int) (sampleRate / 100.0f);
    rampLengthSamples.store (length);

    for (auto* cascade : { &mainCascade, &allPassCascade })
    {
        for (auto& ramp : cascade->ramps)
        {
            for (size_t k = 0; k < 5; ++k)
            {
                ramp.current[k] = (double) (float) ramp.current[k];
                ramp.target[k] = (double) (float) ramp.target[k];
            }
            if (ramp.current == ramp.target)
                ramp.jumpToTarget();
            else
                ramp.glideToTarget (length);
        }
    }
}

MultiModeFilter::Design MultiModeFilter::makeDesign (int type, int numStages, float sampleRate, float frequencyHz,
                                                     float q, float linearGain) noexcept
{
    using Maker = juce::dsp::IIR::ArrayCoefficients<float>;

    const float highestHz = std::min (20000.0f, 0.49f * sampleRate);
    const float f = juce::jlimit (std::min (20.0f, highestHz), highestHz, frequencyHz);
    const float clampedQ = juce::jlimit (0.01f, 20.0f, q);
    const float gain = juce::jlimit (0.001f, 100.0f, linearGain);
    const float stageGain = std::pow (gain, 1.0f / (float) juce::jlimit (1, maxStages, numStages));
    const double rate = (double) sampleRate;

    Design d;
    switch (juce::jlimit ((int) lowPass, (int) peakDefault, type))
    {
        case lowPass:
            d.main = normalise (Maker::makeLowPass (rate, f, clampedQ));
            break;
        case highPass:
            d.main = normalise (Maker::makeHighPass (rate, f, clampedQ));
            break;
        case bandPass:
            d.main = normalise (Maker::makeBandPass (rate, f, clampedQ));
            break;
        case notch:
            d.main = normalise (Maker::makeNotch (rate, f, clampedQ));
            break;
        case lowShelf:
            d.main = normalise (Maker::makeLowShelf (rate, f, clampedQ, stageGain));
            break;
        case highShelf:
            d.main = normalise (Maker::makeHighShelf (rate, f, clampedQ, stageGain));
            break;
        default:
            d.main = normalise (Maker::makePeakFilter (rate, f, clampedQ, stageGain));
            break;
    }
    d.allPass = normalise (Maker::makeAllPass (rate, f, clampedQ));
    return d;
}

void MultiModeFilter::design (float sampleRate, float frequencyHz, float q, float linearGain)
{
    const auto isUsable = [] (float v) { return std::isfinite (v) && v > 0.0f; };
    if (!isUsable (sampleRate) || !isUsable (frequencyHz) || !isUsable (q) || !std::isfinite (linearGain))
        return;

    enabled.store (true);
    inUse.store (true);
    publish (makeDesign (getFilterType(), getOrder(), sampleRate, frequencyHz, q, linearGain));
}

void MultiModeFilter::publish (const Design& d) noexcept
{
    // By contract designs come from one thread at a time, so the lock's writer exclusion never waits.
    publishedDesign.write (d);
}

MultiModeFilter::Design MultiModeFilter::getPublishedDesign() const noexcept
{
    return publishedDesign.read();
}

void MultiModeFilter::adoptLatest (Cascade& cascade, bool isMain) noexcept
{
    if (publishedDesign.getVersion() == cascade.adoptedSequence)
        return;

    Design design;
    std::uint32_t version = 0;
    if (!publishedDesign.tryRead (design, &version))
        return; // a design is being written; the next block picks it up

    const Biquad target = isMain ? design.main : design.allPass;
    const int length = rampLengthSamples.load (std::memory_order_relaxed);
    for (auto& ramp : cascade.ramps)
        ramp.setTarget (target, length);

    (isMain ? adopted.main : adopted.allPass) = target;
    cascade.adoptedSequence = version;
}

void MultiModeFilter::processBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    processBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void MultiModeFilter::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (!enabled.load (std::memory_order_relaxed) || !inUse.load (std::memory_order_relaxed))
        return;

    adoptLatest (mainCascade, true);
    mainCascade.process (channels, numChannels, numSamples, getOrder(), useLeft.load (std::memory_order_relaxed),
                         useRight.load (std::memory_order_relaxed));
}

void MultiModeFilter::processPair (MultiModeFilter& a, float* const* aChannels, MultiModeFilter& b,
                                   float* const* bChannels, int numSamples) noexcept
{
    if (!canPairCascades || !hasFourLaneDoubles() || !a.isProcessing() || !b.isProcessing() || numSamples <= 0)
    {
        a.processBlock (aChannels, 2, numSamples);
        b.processBlock (bChannels, 2, numSamples);
        return;
    }

    a.adoptLatest (a.mainCascade, true);
    b.adoptLatest (b.mainCascade, true);
    const int numStages = a.getOrder();
    const bool isPairable = numStages > 0 && b.getOrder() == numStages && a.usesBothChannels() &&
                            b.usesBothChannels() && a.mainCascade.isSteadyStereo (numStages) &&
                            b.mainCascade.isSteadyStereo (numStages);
    if (!isPairable)
    {
        for (auto [filter, channels] : { std::pair{ &a, aChannels }, std::pair{ &b, bChannels } })
            filter->mainCascade.process (channels, 2, numSamples, filter->getOrder(),
                                         filter->useLeft.load (std::memory_order_relaxed),
                                         filter->useRight.load (std::memory_order_relaxed));
        return;
    }

    double ca[maxStages][5], cb[maxStages][5];
    for (int s = 0; s < numStages; ++s)
        for (size_t k = 0; k < 5; ++k)
        {
            ca[s][k] = a.mainCascade.ramps[(size_t) s].current[k];
            cb[s][k] = b.mainCascade.ramps[(size_t) s].current[k];
        }
    float* const data[4] = { aChannels[0], aChannels[1], bChannels[0], bChannels[1] };
    runPairedForStages (numStages, data, numSamples, ca, cb, a.mainCascade.states, b.mainCascade.states);
    flushStates (a.mainCascade.states, numStages);
    flushStates (b.mainCascade.states, numStages);
}

void MultiModeFilter::processAllPass (juce::AudioBuffer<float>& buffer) noexcept
{
    adoptLatest (allPassCascade, false);
    allPassCascade.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
                            getOrder(), useLeft.load (std::memory_order_relaxed),
                            useRight.load (std::memory_order_relaxed));
}

void MultiModeFilter::reset() noexcept
{
    mainCascade.resetStates();
    allPassCascade.resetStates();
}

void MultiModeFilter::settle() noexcept
{
    adoptLatest (mainCascade, true);
    adoptLatest (allPassCascade, false);
    for (auto* cascade : { &mainCascade, &allPassCascade })
        for (auto& ramp : cascade->ramps)
            ramp.jumpToTarget();
    reset();
}

void MultiModeFilter::setFilterType (int newType) noexcept
{
    filterType.store (juce::jlimit ((int) lowPass, (int) peakDefault, newType));
}

void MultiModeFilter::setOrder (int newOrder) noexcept
{
    order.store (juce::jlimit (0, maxStages, newOrder));
}

double MultiModeFilter::getMagnitudeForFrequency (double frequencyHz, double sampleRate) const noexcept
{
    const auto d = getPublishedDesign();
    const double stageMagnitude = d.main.getMagnitude (frequencyHz, sampleRate);
    return std::pow (stageMagnitude, (double) getOrder());
}

bool MultiModeFilter::isGliding() const noexcept
{
    for (int s = 0; s < getOrder(); ++s)
        if (mainCascade.ramps[(size_t) s].isMoving())
            return true;
    return false;
}
