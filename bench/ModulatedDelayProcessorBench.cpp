// The vibrato and the chorus (a delay line swept by a sine LFO, read by the varispeed reader) at
// 44.1 kHz in 512-sample stereo blocks at Delay 40 ms, Depth 100 % and the middle of their rate
// range (2 Hz and 1 Hz at 120 bpm), next to juce::dsp::Chorus at the same delay and full depth.

#include "bench/EffectBench.h"
#include "effects/ChorusProcessor.h"
#include "effects/VibratoProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

template <typename Effect>
void ModulatedDelay (benchmark::State& state)
{
    Effect effect;
    effect.delayParam->setNormalisedValue (1.0f, false, 0.0);
    effect.depthParam->setNormalisedValue (1.0f, false, 0.0);
    effect.freqParam->setNormalisedValue (0.5f, false, 0.0);
    effect.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, effect, blockSize);
}

void JuceChorus_40ms (benchmark::State& state)
{
    runJuceChorus (state, sampleRate, blockSize, 2.0f, 40.0f, 0.0f);
}
} // namespace

BENCHMARK (ModulatedDelay<VibratoProcessor>)->Name ("VibratoProcessor_Process");
BENCHMARK (ModulatedDelay<ChorusProcessor>)->Name ("ChorusProcessor_Process");
BENCHMARK (JuceChorus_40ms);
