#pragma once

#include <complex>

namespace parvane::test
{
// Least-squares fit of a sinusoid of known frequency (plus a constant) to a signal: the measured
// steady-state gain and phase that DSP tests compare with analytic answers.
struct SineFit
{
    double amplitude = 0.0;
    double phaseRadians = 0.0; // of a cos (w n + phase) model
    double residualRms = 0.0;  // what the fitted sinusoid and offset leave unexplained
};

SineFit fitSine (const float* samples, int numSamples, double cyclesPerSample);

// The share of the signal's power (its mean square) that the fitted sinusoid holds: 1 for the tone
// alone, about 0 for a signal without it.
double toneShare (const float* samples, int numSamples, double cyclesPerSample);

double gainToDb (double gain);
} // namespace parvane::test
