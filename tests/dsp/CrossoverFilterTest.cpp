/*
 * Compares a four-band split made of CrossoverFilter objects with its analytic frequency response.
 * A sine runs through every band, the outputs are weighted and summed, and a sine fit gives the
 * level of the sum. The same gains weight the complex band responses, and the two levels must
 * agree in decibels.
 */
#include "dsp/CrossoverFilter.h"

#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>

namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

// Butterworth low and high pass of the bilinear transform, warped onto fc.
Complex butterworth (bool isLowPass, double f, double fc)
{
    // The ratio of tangents places fc at s = i, whatever the sample rate. There the denominator is
    // -1 + 1.414i + 1 = 1.414i, so both passes have magnitude 0.707, about -3 dB.
    const Complex s (0.0, std::tan (pi * f / rate) / std::tan (pi * fc / rate));
    const Complex denominator = s * s + std::sqrt (2.0) * s + 1.0;
    return (isLowPass ? Complex (1.0) : s * s) / denominator;
}

// Linkwitz-Riley section of fourth order: two Butterworth biquads in series.
Complex linkwitzRiley (bool isLowPass, double f, double fc)
{
    const auto h = butterworth (isLowPass, f, fc);
    // Squaring doubles the decibels, so each section stands at 0.5, about -6 dB, at its corner.
    return h * h;
}

// The four bands of the equaliser at its default split: below 200 Hz, 200 .. 1264.9 Hz,
// 1264.9 .. 8000 Hz, above 8000 Hz.
struct FourBands
{
    static constexpr double lo = 200.0, hi = 8000.0;
    const double mid = std::sqrt (lo * hi);
    std::array<std::unique_ptr<CrossoverFilter>, 4> bands;

    FourBands()
    {
        for (auto& band : bands)
        {
            band = std::make_unique<CrossoverFilter>();
            band->setSampleRate ((float) rate);
        }
        // The outer bands need one pass each. The inner two carry a low and a high pass in the
        // same filter, which is why expected multiplies two sections for them.
        bands[0]->designLowPass ((float) rate, (float) lo);
        bands[1]->designLowPass ((float) rate, (float) mid);
        bands[1]->designHighPass ((float) rate, (float) lo);
        bands[2]->designLowPass ((float) rate, (float) hi);
        bands[2]->designHighPass ((float) rate, (float) mid);
        bands[3]->designHighPass ((float) rate, (float) hi);
    }

    // Adds complex values, because the phase between bands decides the level. At 200 Hz with equal
    // gains, the lowest band gives -0.5 and the next also 0.5 in size, but turned about 26 degrees
    // by its low pass at mid; the sum is about 0.97, not 1.
    Complex expected (double f, const std::array<double, 4>& gains) const
    {
        return gains[0] * linkwitzRiley (true, f, lo) +
               gains[1] * linkwitzRiley (true, f, mid) * linkwitzRiley (false, f, lo) +
               gains[2] * linkwitzRiley (true, f, hi) * linkwitzRiley (false, f, mid) +
               gains[3] * linkwitzRiley (false, f, hi);
    }
};

struct BandCase
{
    double frequencyHz;
    std::array<double, 4> gainsDb;
};

class CrossoverBands : public testing::TestWithParam<BandCase>
{
};

// The weighted sum of the four bands, measured on a sine, equals the analytic sum of the
// Linkwitz-Riley bands (which is not flat: the bands are not all-pass compensated).
TEST_P (CrossoverBands, WeightedSumMatchesTheAnalyticBands)
{
    const auto [frequency, gainsDb] = GetParam();
    std::array<double, 4> gains{};
    for (size_t k = 0; k < 4; ++k)
        gains[k] = std::pow (10.0, gainsDb[k] / 20.0);

    FourBands eq;
    // The first half second lets the filters' start-up transient die away; only the second half is
    // fitted.
    const int settle = 24000, measure = 24000;
    juce::AudioBuffer<float> input (2, settle + measure), band (2, settle + measure), sum (2, settle + measure);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, (float) std::sin (2.0 * pi * frequency * i / rate));
    sum.clear();

    for (size_t k = 0; k < 4; ++k)
    {
        // processBlock works in place, so each band needs a fresh copy of the input.
        band.makeCopyOf (input, true);
        eq.bands[k]->processBlock (band);
        for (int c = 0; c < 2; ++c)
            sum.addFrom (c, 0, band, c, 0, band.getNumSamples(), (float) gains[k]);
    }

    const auto fit = parvane::test::fitSine (sum.getReadPointer (1, settle), measure, frequency / rate);
    const double expectedDb = parvane::test::gainToDb (std::abs (eq.expected (frequency, gains)));
    // 0.02 dB allows an amplitude error of about 0.23 percent.
    EXPECT_NEAR (parvane::test::gainToDb (fit.amplitude), expectedDb, 0.02);
}

INSTANTIATE_TEST_SUITE_P (DefaultSplit, CrossoverBands,
                          testing::Values (BandCase{ 60.0, { 0, 0, 0, 0 } }, BandCase{ 200.0, { 0, 0, 0, 0 } },
                                           BandCase{ 1264.9, { 0, 0, 0, 0 } }, BandCase{ 12000.0, { 0, 0, 0, 0 } },
                                           BandCase{ 50.0, { -80, 0, 0, 0 } }, BandCase{ 3000.0, { -80, 0, 0, 0 } },
                                           BandCase{ 500.0, { 6, -80, 0, -12 } },
                                           BandCase{ 15000.0, { 0, 0, -80, 6 } }));

} // namespace
