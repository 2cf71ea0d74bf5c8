// The flanger's processing (varispeed reading, grains, feedback ring, spread) at 44.1 kHz in
// 512-sample stereo blocks at Depth 10 ms and Freq 10 Hz, next to juce::dsp::Chorus set up as a
// flanger (short centre delay, feedback); and a block that follows a tempo change.

#include "bench/BenchSupport.h"
#include "effects/FlangerProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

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
    juce::dsp::Chorus<float> chorus;
    chorus.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    chorus.setRate (10.0f);
    chorus.setDepth (1.0f);
    chorus.setCentreDelay (5.0f);
    chorus.setFeedback (0.05f);
    chorus.setMix (0.5f);
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& buffer)
                {
                    juce::dsp::AudioBlock<float> block (buffer);
                    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
                });
}
} // namespace

BENCHMARK (FlangerProcessor_Process)->Arg (0)->Arg (1);
BENCHMARK (JuceChorus_AsFlanger);
