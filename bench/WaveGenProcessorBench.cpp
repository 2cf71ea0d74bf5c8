// The LFO processor's rendering (two table reads and the phase wraps per frame) at 44.1 kHz in
// 512-sample stereo blocks, next to juce::dsp::Oscillator computing a sine per sample.

#include "bench/BenchSupport.h"
#include "effects/WaveGenProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <thread>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

void WaveGenProcessor_Render (benchmark::State& state)
{
    WaveGenProcessor lfo;
    lfo.generator->stereo = true;
    lfo.generator->rerender();
    // Both conditions matter: a count above zero could also come from an earlier render while the
    // one just requested is still pending, and the tables could then change during the timed loop.
    while (lfo.generator->getInstalledCount() == 0 || lfo.generator->isRenderPending())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    lfo.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        lfo.render (buffer, 0, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}

void JuceOscillator_Sine (benchmark::State& state)
{
    // No table size is passed, so the oscillator calls the lambda for each sample instead of
    // reading a lookup table.
    juce::dsp::Oscillator<float> oscillator ([] (float x) { return std::sin (x); });
    oscillator.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    oscillator.setFrequency (1.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        // The oscillator adds its wave to the samples already in the block, so without this the
        // sum would grow with the iterations. The clear is part of the measured time.
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        oscillator.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

BENCHMARK (WaveGenProcessor_Render);
BENCHMARK (JuceOscillator_Sine);
