// The wave generator's per-sample read cost next to std::sin, and its render time next to the bare
// FFT work a render cannot avoid.

#include "dsp/WaveGenerator.h"

#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

void waitUntilRendered (const WaveGenerator& generator)
{
    while (generator.isRenderPending() || generator.getInstalledCount() == 0)
        std::this_thread::sleep_for (std::chrono::microseconds (50));
}

std::shared_ptr<WaveGenerator> makeGenerator (int shape, bool withOctaveTables)
{
    auto generator = std::make_shared<WaveGenerator>();
    generator->octaveTables = withOctaveTables;
    generator->setWaveType (shape);
    generator->rerender();
    waitUntilRendered (*generator);
    return generator;
}

void setSamplesCounter (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * state.range (0));
    // Seconds per sample, shown with an SI prefix (e.g. "2.1n").
    state.counters["s/sample"] =
        benchmark::Counter (static_cast<double> (state.range (0)),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Baseline: a sine computed per sample.
void BM_Read_StdSin (benchmark::State& state)
{
    const int numSamples = static_cast<int> (state.range (0));
    std::vector<float> out (static_cast<size_t> (numSamples));
    float phase = 0.0f;
    const float step = twoPi * 3.0f / 48000.0f;
    for (auto _ : state)
    {
        for (auto& sample : out)
        {
            sample = std::sin (phase);
            phase += step;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        benchmark::DoNotOptimize (out.data());
    }
    setSamplesCounter (state);
}

// The LFO's read: ratio 1, one table, the snapshot pinned per call.
void BM_Read_GetSample (benchmark::State& state)
{
    const auto generator = makeGenerator (WaveShape::triangleWave, true);
    const int numSamples = static_cast<int> (state.range (0));
    const float ratio = static_cast<float> (state.range (1)) / 2.0f;
    std::vector<float> out (static_cast<size_t> (numSamples));
    float phase = 0.0f;
    const float step = twoPi * 3.0f / 48000.0f;
    for (auto _ : state)
    {
        for (auto& sample : out)
        {
            sample = generator->getSample (phase, ratio);
            phase += step;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        benchmark::DoNotOptimize (out.data());
    }
    setSamplesCounter (state);
}

// The same reads with the snapshot pinned once per block.
void BM_Read_ScopedReader (benchmark::State& state)
{
    const auto generator = makeGenerator (WaveShape::triangleWave, true);
    const int numSamples = static_cast<int> (state.range (0));
    const float ratio = static_cast<float> (state.range (1)) / 2.0f;
    std::vector<float> out (static_cast<size_t> (numSamples));
    float phase = 0.0f;
    const float step = twoPi * 3.0f / 48000.0f;
    for (auto _ : state)
    {
        WaveGenerator::ScopedReader reader (*generator);
        for (auto& sample : out)
        {
            sample = reader.getSample (phase, ratio);
            phase += step;
            if (phase >= twoPi)
                phase -= twoPi;
        }
        benchmark::DoNotOptimize (out.data());
    }
    setSamplesCounter (state);
}

// Baseline for a render: the forward and inverse 4096-point transforms of one table.
void BM_Render_FftPairBaseline (benchmark::State& state)
{
    juce::dsp::FFT fft (WaveGenerator::tableOrder);
    std::vector<float> data (2 * WaveGenerator::tableSize, 0.0f);
    for (int i = 0; i < WaveGenerator::tableSize; ++i)
        data[static_cast<size_t> (i)] = std::sin (static_cast<float> (i) * 0.01f);
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (data.data());
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
}

// A full render of six shapes, from the request to the installed tables (wall time).
void BM_Render_AllShapes (benchmark::State& state)
{
    WaveGenerator generator;
    generator.octaveTables = state.range (0) != 0;
    generator.rerender();
    waitUntilRendered (generator);
    for (auto _ : state)
    {
        const int before = generator.getInstalledCount();
        generator.rerender();
        while (generator.getInstalledCount() == before)
            std::this_thread::yield();
    }
    state.SetLabel (state.range (0) != 0 ? "with octave tables" : "table 0 only (LFO)");
}
} // namespace

BENCHMARK (BM_Read_StdSin)->Arg (32)->Arg (256)->Arg (1024);
// Second argument: twice the playback ratio (2 = ratio 1, 6 = ratio 3).
BENCHMARK (BM_Read_GetSample)->ArgsProduct ({ { 32, 256, 1024 }, { 2, 6 } });
BENCHMARK (BM_Read_ScopedReader)->ArgsProduct ({ { 32, 256, 1024 }, { 2, 6 } });
BENCHMARK (BM_Render_FftPairBaseline)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Render_AllShapes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
