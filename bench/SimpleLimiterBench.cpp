// Output limiter cost per sample at 44.1 kHz on stereo blocks, next to JUCE's dsp::Limiter.
// Both see a full-scale signal, so the gain is moving all the time.

#include "dsp/SimpleLimiter.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 44100.0;

// One second of a 220 Hz sine with a swell above and below the threshold; each iteration takes the
// next block of it, so both limiters see the same mix of limiting and passing.
class Signal
{
public:
    Signal()
        : source (2, static_cast<int> (sampleRate))
    {
        for (int i = 0; i < source.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            const auto swell = static_cast<float> (0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * t));
            const auto v = swell * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
            source.setSample (0, i, v);
            source.setSample (1, i, -v);
        }
    }

    void nextBlock (juce::AudioBuffer<float>& block)
    {
        const int n = block.getNumSamples();
        if (position + n > source.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, position, n);
        position += n;
    }

private:
    juce::AudioBuffer<float> source;
    int position = 0;
};

// Seconds per sample (shown with an SI prefix: "20n" is 20 ns per stereo sample).
void setTimePerSample (benchmark::State& state, int blockSize)
{
    state.counters["s/sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SimpleLimiter_Process (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    SimpleLimiter limiter;
    limiter.setThreshold (-6.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);

    Signal signal;
    juce::AudioBuffer<float> work (2, blockSize);

    for (auto _ : state)
    {
        signal.nextBlock (work);
        limiter.process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    setTimePerSample (state, blockSize);
}

void JuceDspLimiter_Process (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    juce::dsp::Limiter<float> limiter;
    limiter.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    limiter.setThreshold (-6.0f);
    limiter.setRelease (100.0f);

    Signal signal;
    juce::AudioBuffer<float> work (2, blockSize);

    for (auto _ : state)
    {
        signal.nextBlock (work);
        juce::dsp::AudioBlock<float> block (work);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    setTimePerSample (state, blockSize);
}
} // namespace

BENCHMARK (SimpleLimiter_Process)->Arg (32)->Arg (256)->Arg (512)->Arg (1024);
BENCHMARK (JuceDspLimiter_Process)->Arg (32)->Arg (256)->Arg (512)->Arg (1024);
