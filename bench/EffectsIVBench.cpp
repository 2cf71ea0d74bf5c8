// The drive and rhythm effects at 44.1 kHz on 512-sample stereo noise blocks (ns per frame): the
// overdrive with all four harmonic generators at full weight next to a JUCE four-times oversampled
// tanh wave shaper, the Scorcha saturation with both stages on (its 31-band equaliser compares with
// the JUCE 60-section IIR cascade of the tone effects' benchmark), the chance gate with every step
// firing and the envelope follower; the stutter looping a grain an octave up, and the stutter cutting
// its longest grain (half a bar, two octaves up) afresh every block, and the glitch machine with every
// step firing, half of them reversed and half pitched.

#include "bench/BenchSupport.h"
#include "bench/EffectBench.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GlitchProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ScorchaProcessor.h"
#include "effects/StutterProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

void OverdriveAllDist (benchmark::State& state)
{
    OverdriveProcessor od;
    setPlain (*od.getParam (OverdriveProcessor::enabledIndex), 1.0f);
    setPlain (*od.getParam (OverdriveProcessor::fattenIndex), 50.0f);
    for (int k = 0; k < OverdriveProcessor::numShapers; ++k)
        setPlain (*od.getParam (OverdriveProcessor::distBIndex + k), 100.0f);
    od.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, od, blockSize);
}

// Four times oversampled (two half-band IIR stages, as the harmonic shapers use) tanh shaping.
void JuceOversampledWaveShaper (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampling (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                 true);
    oversampling.initProcessing ((size_t) blockSize);
    juce::dsp::WaveShaper<float> shaper{ [] (float x) { return std::tanh (x); } };
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& buffer)
                {
                    juce::dsp::AudioBlock<float> block (buffer);
                    auto up = oversampling.processSamplesUp (block);
                    shaper.process (juce::dsp::ProcessContextReplacing<float> (up));
                    oversampling.processSamplesDown (block);
                });
}

void ScorchaLimitAndFilter (benchmark::State& state)
{
    ScorchaProcessor scorcha;
    setPlain (*scorcha.getParam (ScorchaProcessor::limitIndex), 1.0f);
    scorcha.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, scorcha, blockSize);
}

void ChanceGateAllSteps (benchmark::State& state)
{
    GaterProcessor gate;
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        gate.sequence.setProbability (i, 1.0f);
    gate.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, gate, blockSize);
}

void EnvelopeFollower (benchmark::State& state)
{
    EnvFollowerProcessor follower;
    follower.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, follower, blockSize);
}
void StutterLoopingOctaveUp (benchmark::State& state)
{
    StutterProcessor stutter;
    stutter.getParam (StutterProcessor::grainFreqIndex)->getValueObject()->setValue (12.0f, false);
    stutter.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, stutter, blockSize);
}

void StutterReloadingTheLongestGrain (benchmark::State& state)
{
    StutterProcessor stutter;
    stutter.getParam (StutterProcessor::grainLengthIndex)->getValueObject()->setValue (0.5f, false);
    stutter.getParam (StutterProcessor::grainFreqIndex)->getValueObject()->setValue (24.0f, false);
    stutter.prepareToPlay (sampleRate, blockSize);
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        stutter.reloadGrain (true);
        stutter.processInternal (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
void GlitchAllSteps (benchmark::State& state)
{
    GlitchProcessor glitch;
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        glitch.sequence.setProbability (i, 1.0f);
    setPlain (*glitch.getParam (GlitchProcessor::reverseChanceIndex), 50.0f);
    setPlain (*glitch.getParam (GlitchProcessor::pitchChanceIndex), 50.0f);
    setPlain (*glitch.getParam (GlitchProcessor::pitchShiftIndex), 7.0f);
    glitch.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, glitch, blockSize);
}
} // namespace

BENCHMARK (OverdriveAllDist);
BENCHMARK (JuceOversampledWaveShaper);
BENCHMARK (ScorchaLimitAndFilter);
BENCHMARK (ChanceGateAllSteps);
BENCHMARK (EnvelopeFollower);
BENCHMARK (StutterLoopingOctaveUp);
BENCHMARK (StutterReloadingTheLongestGrain);
BENCHMARK (GlitchAllSteps);
