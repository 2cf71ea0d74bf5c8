// The flanger's processing (varispeed reading, grains, feedback ring, spread) at 44.1 kHz in
// 512-sample stereo blocks at Depth 10 ms and Freq 10 Hz, next to juce::dsp::Chorus set up as a
// flanger (short centre delay, feedback); and a block that follows a tempo change.

#include "bench/EffectBench.h"
#include "effects/FlangerProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

void FlangerProcessor_Process (benchmark::State& state)
{
    const bool changesTempo = state.range (0) != 0;
    FlangerProcessor flanger;
    flanger.depthParam->setNormalisedValue (1.0f, false, 0.0);
    flanger.freqParam->setNormalisedValue (1.0f, false, 0.0);
    flanger.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    auto& transport = MySharedData::getInstance()->playHead;
    float bpm = 120.0f;
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& buffer)
                {
                    if (changesTempo)
                    {
                        bpm = bpm > 30.0f ? bpm - 1.0f : 120.0f;
                        transport.setBpm (bpm);
                    }
                    flanger.processInternal (buffer, midi);
                });
    transport.setBpm (120.0f);
}

void JuceChorus_AsFlanger (benchmark::State& state)
{
    // Set up as a flanger: a short centre delay with some feedback.
    runJuceChorus (state, sampleRate, blockSize, 10.0f, 5.0f, 0.05f);
}
} // namespace

BENCHMARK (FlangerProcessor_Process)->Arg (0)->Arg (1);
BENCHMARK (JuceChorus_AsFlanger);
