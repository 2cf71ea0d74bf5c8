#include "engine/PitchShifter.h"

#include <algorithm>
#include <array>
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

namespace
{
// sin^2(pi x) for x in 0..1 at tableSize + 1 points, read with linear interpolation: the windows'
// gain without a sine per sample. The largest error, (pi / tableSize)^2 / 4, is about -124 dB.
constexpr int tableSize = 2048;

std::array<float, tableSize + 2> makeWindowTable()
{
    std::array<float, tableSize + 2> table{};
    for (int k = 0; k <= tableSize + 1; ++k)
    {
        const double root = std::sin (juce::MathConstants<double>::pi * k / tableSize);
        table[(size_t) k] = (float) (root * root);
    }
    return table;
}

const std::array<float, tableSize + 2> windowTable = makeWindowTable();

// The window's gain at phase x (0..1).
inline float windowGain (double x) noexcept
{
    const double position = x * tableSize;
    const int k = std::min (tableSize, std::max (0, (int) position));
    const auto t = (float) (position - k);
    return windowTable[(size_t) k] + t * (windowTable[(size_t) k + 1] - windowTable[(size_t) k]);
}
} // namespace

void PitchShifter::process (juce::AudioBuffer<float>& buffer, int start, int numSamples, float ratio) noexcept
{
    if (lineLength == 0 || numSamples <= 0 || start < 0 || start + numSamples > buffer.getNumSamples())
        return;
    const int channels = std::min (2, buffer.getNumChannels());
    if (channels <= 0)
        return;
    // Ratios within a hundredth of a cent of 1 pass through: a shifter at almost 1 would only add
    // its delay.
    if (!std::isfinite (ratio) || ratio <= 0.0f || std::abs (ratio - 1.0f) < 1.0e-5f)
        ratio = 1.0f;

    float* const line[2] = { lines[0].data(), lines[1].data() };
    const float* in[2] = { buffer.getReadPointer (0), buffer.getReadPointer (channels - 1) };
    const int end = start + numSamples;

    if (ratio == 1.0f)
    {
        for (int i = start; i < end; ++i)
        {
            writeIndex = writeIndex + 1 < lineLength ? writeIndex + 1 : 0;
            line[0][writeIndex] = in[0][i];
            line[1][writeIndex] = in[1][i];
        }
        return;
    }

    // The taps' delays shrink by (ratio - 1) samples per sample (a rising pitch reads the line
    // faster than it is written); one window of delay is one turn of the phase.
    const double phaseStep = (1.0 - (double) ratio) / window;
    float* out[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    // Where a tap delay falls in the line: the sample below it, the one above and the fraction.
    struct Tap
    {
        int below, above;
        float t;
    };
    auto tapAt = [this] (double delay) noexcept
    {
        double readPosition = (double) writeIndex - delay;
        if (readPosition < 0.0)
            readPosition += lineLength;
        const int below = (int) readPosition;
        return Tap{ below, below + 1 < lineLength ? below + 1 : 0, (float) (readPosition - below) };
    };

    for (int i = start; i < end; ++i)
    {
        writeIndex = writeIndex + 1 < lineLength ? writeIndex + 1 : 0;
        line[0][writeIndex] = in[0][i];
        line[1][writeIndex] = in[1][i];

        tapPhase += phaseStep;
        if (tapPhase >= 1.0 || tapPhase < 0.0)
            tapPhase -= std::floor (tapPhase);
        double otherPhase = tapPhase + 0.5;
        if (otherPhase >= 1.0)
            otherPhase -= 1.0;

        // sin^2 and cos^2 of the same angle: the two windows always add up to 1.
        const float gainA = windowGain (tapPhase);
        const float gainB = 1.0f - gainA;
        const auto a = tapAt (tapPhase * window);
        const auto b = tapAt (otherPhase * window);
        for (int c = 0; c < channels; ++c)
        {
            const float* l = line[c];
            const float tapA = l[a.below] + a.t * (l[a.above] - l[a.below]);
            const float tapB = l[b.below] + b.t * (l[b.above] - l[b.below]);
            out[c][i] = gainA * tapA + gainB * tapB;
        }
    }
}
