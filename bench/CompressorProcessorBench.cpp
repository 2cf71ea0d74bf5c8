// The compressor's processing (detector in 16-sample chunks, envelope, gain computer, look-ahead
// ring) in left/right and mid/side operation, beside juce::dsp::Compressor on the same noise.
// 44.1 kHz, 512-sample stereo blocks.

#include "bench/EffectBench.h"
#include "effects/CompressorProcessor.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace parvane::bench;
constexpr double rate = 44100.0;
constexpr int n = 512;

void CompressorProcessor_Process (benchmark::State& state)
{
    CompressorProcessor p;
    p.prepareToPlay (rate, n);
    p.useMidSideMode.store (state.range (0) != 0);
    runEffectOnNoise (state, p, n);
}

void CompressorProcessor_JuceCompressor (benchmark::State& state)
{
    const auto noise = makeNoise (n, 0.5f);
    juce::AudioBuffer<float> buffer (2, n);
    juce::dsp::Compressor<float> compressor;
    compressor.prepare ({ rate, (juce::uint32) n, 2 });
    compressor.setThreshold (-15.0f);
    compressor.setRatio (2.0f);
    compressor.setAttack (1.0f);
    compressor.setRelease (50.0f);
    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        juce::dsp::AudioBlock<float> block (buffer);
        compressor.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}
} // namespace

BENCHMARK (CompressorProcessor_Process)->Arg (0)->Arg (1)->ArgName ("midSide");
BENCHMARK (CompressorProcessor_JuceCompressor);
