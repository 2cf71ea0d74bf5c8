#include "engine/PitchShifter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
    #include <xmmintrin.h>
#endif

void PitchShifter::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    window = std::max (64.0, std::floor (rate * windowSeconds));
    lineLength = (int) window + 8;
    // One guard frame past the end repeats the first, so that a tap's upper frame is always the
    // one after its lower frame, without a wrap of its own; one more, always 0, keeps a read
    // position that rounds up to the very end inside the line.
    frames.assign (2 * ((size_t) lineLength + 2), 0.0f);
    reset();
}

void PitchShifter::reset() noexcept
{
    std::fill (frames.begin(), frames.end(), 0.0f);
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

// Both channels of a frame in the lower lanes of one vector (the upper two lanes idle): each lane
// does exactly the scalar arithmetic of its channel, so the results are the same to the bit.
using Float4 = float __attribute__ ((vector_size (16)));

inline Float4 loadFrame (const float* frame) noexcept
{
#if defined(__SSE2__)
    // One 8-byte load (a copy through memcpy would go through the stack).
    return (Float4) _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (frame));
#else
    Float4 v{};
    std::memcpy (&v, frame, 2 * sizeof (float));
    return v;
#endif
}

// The sweep of both taps over a block, with everything it carries between samples in locals (the
// compiler would otherwise store the position and phase back to the object at every sample, as
// the line writes might alias them). The arithmetic is the per-sample form's, step for step.
template <bool isStereo>
void sweep (const float* inLeft, const float* inRight, float* outLeft, float* outRight, float* frames, int numSamples,
            int lineLength, double window, double phaseStep, int& writeIndex, double& tapPhase) noexcept
{
    const auto length = (double) lineLength;
    int write = writeIndex;
    double phase = tapPhase;

    // Where a tap delay falls in the line: the frame below it and the fraction towards the next.
    struct Tap
    {
        int below;
        float t;
    };
    auto tapAt = [length] (double writePosition, double delay) noexcept
    {
        double readPosition = writePosition - delay;
        if (readPosition < 0.0)
            readPosition += length;
        const int below = (int) readPosition;
        return Tap{ below, (float) (readPosition - below) };
    };
    auto read = [frames] (const Tap& tap) noexcept
    {
        const Float4 below = loadFrame (frames + 2 * tap.below);
        const Float4 above = loadFrame (frames + 2 * tap.below + 2);
        return below + tap.t * (above - below);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        write = write + 1 < lineLength ? write + 1 : 0;
        const float left = inLeft[i], right = inRight[i];
        frames[2 * write] = left;
        frames[2 * write + 1] = right;
        if (write == 0)
        {
            frames[2 * lineLength] = left;
            frames[2 * lineLength + 1] = right;
        }

        phase += phaseStep;
        if (phase >= 1.0 || phase < 0.0)
            phase -= std::floor (phase);
        double otherPhase = phase + 0.5;
        if (otherPhase >= 1.0)
            otherPhase -= 1.0;

        // sin^2 and cos^2 of the same angle: the two windows always add up to 1.
        const float gainA = windowGain (phase);
        const float gainB = 1.0f - gainA;
        const auto writePosition = (double) write;
        const auto a = tapAt (writePosition, phase * window);
        const auto b = tapAt (writePosition, otherPhase * window);
        const Float4 y = gainA * read (a) + gainB * read (b);
        outLeft[i] = y[0];
        if constexpr (isStereo)
            outRight[i] = y[1];
    }

    writeIndex = write;
    tapPhase = phase;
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

    float* const line = frames.data();
    const float* in[2] = { buffer.getReadPointer (0, start), buffer.getReadPointer (channels - 1, start) };

    if (ratio == 1.0f)
    {
        int write = writeIndex;
        for (int i = 0; i < numSamples; ++i)
        {
            write = write + 1 < lineLength ? write + 1 : 0;
            line[2 * write] = in[0][i];
            line[2 * write + 1] = in[1][i];
        }
        writeIndex = write;
        line[2 * lineLength] = line[0];
        line[2 * lineLength + 1] = line[1];
        return;
    }

    // The taps' delays shrink by (ratio - 1) samples per sample (a rising pitch reads the line
    // faster than it is written); one window of delay is one turn of the phase.
    const double phaseStep = (1.0 - (double) ratio) / window;
    if (channels > 1)
        sweep<true> (in[0], in[1], buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), line,
                     numSamples, lineLength, window, phaseStep, writeIndex, tapPhase);
    else
        sweep<false> (in[0], in[1], buffer.getWritePointer (0, start), nullptr, line, numSamples, lineLength, window,
                      phaseStep, writeIndex, tapPhase);
}
