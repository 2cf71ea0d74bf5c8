#include "engine/PitchShifter.h"

#include <cmath>

void PitchShifter::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    window = std::max (64.0, std::floor (rate * windowSeconds));
    lineLength = (int) window + 8;
    for (auto& line : lines)
        line.assign ((size_t) lineLength, 0.0f);
    reset();
}

void PitchShifter::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    tapPhase = 0.0;
}

float PitchShifter::readTap (int channel, double delay) const noexcept
{
    double readPosition = (double) writeIndex - delay;
    if (readPosition < 0.0)
        readPosition += lineLength;
    const int below = (int) readPosition;
    const int above = below + 1 < lineLength ? below + 1 : 0;
    const auto t = (float) (readPosition - below);
    const float* line = lines[channel].data();
    return line[below] + t * (line[above] - line[below]);
}

void PitchShifter::process (juce::AudioBuffer<float>& buffer, int start, int numSamples, float ratio) noexcept
{
    if (lineLength == 0 || numSamples <= 0 || start < 0 || start + numSamples > buffer.getNumSamples())
        return;
    // Ratios within a hundredth of a cent of 1 pass through: a shifter at almost 1 would only add
    // its delay.
    if (!std::isfinite (ratio) || ratio <= 0.0f || std::abs (ratio - 1.0f) < 1.0e-5f)
        ratio = 1.0f;

    const int channels = std::min (2, buffer.getNumChannels());
    const bool shifting = ratio != 1.0f;
    // The taps' delays shrink by (ratio - 1) samples per sample (a rising pitch reads the line
    // faster than it is written); one window of delay is one turn of the phase.
    const double phaseStep = (1.0 - (double) ratio) / window;

    for (int i = start; i < start + numSamples; ++i)
    {
        writeIndex = writeIndex + 1 < lineLength ? writeIndex + 1 : 0;
        for (int c = 0; c < 2; ++c)
            lines[c][(size_t) writeIndex] = buffer.getSample (std::min (c, channels - 1), i);

        if (!shifting)
            continue;

        tapPhase += phaseStep;
        tapPhase -= std::floor (tapPhase);
        double otherPhase = tapPhase + 0.5;
        if (otherPhase >= 1.0)
            otherPhase -= 1.0;

        // sin^2 and cos^2 of the same angle: the two windows always add up to 1.
        const auto root = (float) std::sin (juce::MathConstants<double>::pi * tapPhase);
        const float gainA = root * root;
        const float gainB = 1.0f - gainA;
        for (int c = 0; c < channels; ++c)
        {
            const float y = gainA * readTap (c, tapPhase * window) + gainB * readTap (c, otherPhase * window);
            buffer.setSample (c, i, y);
        }
    }
}
