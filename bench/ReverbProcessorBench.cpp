// The reverb's whole frame (engine, filter with its LFO, pre-delay) on 512-sample stereo blocks at
// 44.1 kHz, next to juce::Reverb alone.

#include "bench/BenchSupport.h"
#include "effects/ReverbProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace parvane::bench;

// Both cases run equal-sized noise blocks through a reverb set up once before the loop, so its
// tail carries over from block to block, and report the cost per sample through
// setPerSampleCounter.
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

void Reverb (benchmark::State& state)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    ReverbProcessor reverb;
    reverb.prepareToPlay (sampleRate, blockSize);
    for (auto _ : state)
    {
        // Processing overwrites the buffer, so without a fresh copy each block would be fed the
        // previous output. The copy is timed, but the baseline makes the same one, which keeps the
        // two comparable.
        buffer.makeCopyOf (noise, true);
        reverb.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}

void JuceReverb (benchmark::State& state)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Reverb reverb;
    reverb.setSampleRate (sampleRate);
    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

BENCHMARK (Reverb)->Name ("Reverb");
BENCHMARK (JuceReverb)->Name ("Reverb_JuceReverb");
