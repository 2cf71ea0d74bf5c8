// The ring modulator at 44.1 kHz in 512-sample stereo blocks with no section and with all three
// sections on (widener on the carrier, flanger, chorus), next to juce::dsp::Chorus, the nearest
// JUCE block of what the sections do.

#include "bench/EffectBench.h"
#include "effects/RingModProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

void RingModProcessor_Process (benchmark::State& state)
{
    RingModProcessor ringMod;
    const float enabled = state.range (0) != 0 ? 1.0f : 0.0f;
    for (auto* section :
         { ringMod.stereo.enabledParam.get(), ringMod.flanger.enabledParam.get(), ringMod.chorus.enabledParam.get() })
        section->setNormalisedValue (enabled, false, 0.0);
    ringMod.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, ringMod, blockSize);
}

void JuceChorus_AsSections (benchmark::State& state)
{
    runJuceChorus (state, sampleRate, blockSize, 2.0f, 25.0f, 0.1f);
}
} // namespace

BENCHMARK (RingModProcessor_Process)->Arg (0)->Arg (1)->ArgName ("sections");
BENCHMARK (JuceChorus_AsSections);
