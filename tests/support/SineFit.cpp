/*
 * Solves a least-squares problem for the weights of a cosine, a sine and a constant, then turns
 * them into amplitude, phase and residual; toneShare reuses that fit to compare the tone's power
 * with the whole signal's.
 */
#include "support/SineFit.h"

#include <cmath>

namespace parvane::test
{
SineFit fitSine (const float* x, int n, double cyclesPerSample)
{
    // Normal equations of x[i] ~ a cos(w i) + b sin(w i) + c, solved by Cramer's rule.
    const double w = 2.0 * M_PI * cyclesPerSample;
    double m[3][3] = {};
    double v[3] = {};
    for (int i = 0; i < n; ++i)
    {
        const double basis[3] = { std::cos (w * i), std::sin (w * i), 1.0 };
        for (int r = 0; r < 3; ++r)
        {
            v[r] += basis[r] * x[i];
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
        }
    }

    auto det3 = [] (const double a[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };

    // An exact zero, as with n = 0, makes the solution all zeros instead of dividing by zero.
    const double d = det3 (m);
    double solution[3] = {};
    for (int k = 0; k < 3; ++k)
    {
        double mk[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                mk[r][c] = c == k ? v[r] : m[r][c];
        solution[k] = d != 0.0 ? det3 (mk) / d : 0.0;
    }

    SineFit fit;
    fit.amplitude = std::hypot (solution[0], solution[1]);
    // a cos(wi) + b sin(wi) equals A cos(wi + p) when a = A cos p and b = -A sin p, hence the
    // minus sign: a = 0, b = 1 gives p = -pi/2.
    fit.phaseRadians = std::atan2 (-solution[1], solution[0]);
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double model = solution[0] * std::cos (w * i) + solution[1] * std::sin (w * i) + solution[2];
        sumSquares += (x[i] - model) * (x[i] - model);
    }
    fit.residualRms = n > 0 ? std::sqrt (sumSquares / n) : 0.0;
    return fit;
}

double toneShare (const float* x, int n, double cyclesPerSample)
{
    double meanSquare = 0.0;
    for (int i = 0; i < n; ++i)
        meanSquare += (double) x[i] * x[i];
    meanSquare = n > 0 ? meanSquare / n : 0.0;
    const double amplitude = fitSine (x, n, cyclesPerSample).amplitude;
    // A sinusoid of amplitude A has mean square A * A / 2 over whole cycles, so amplitude 1 in a
    // signal of mean square 0.5 gives 1; silence gives 0.
    return meanSquare > 0.0 ? amplitude * amplitude * 0.5 / meanSquare : 0.0;
}

double gainToDb (double gain)
{
    // The floor keeps the logarithm finite: a gain of 0 gives -240 dB.
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}
} // namespace parvane::test
