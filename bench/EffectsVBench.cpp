// The tone and dynamics effects at 44.1 kHz on 512-sample stereo noise blocks (ns per frame): the
// 31-band graphic equaliser and the ten-band parametric equaliser (every band at eight stages,
// gliding) each next to a juce::dsp::IIR::Filter cascade of the same number of sections, the
// multiband compressor next to juce::dsp::Compressor, the Vellicor and the audio visualiser.

#include "bench/BenchSupport.h"
#include "bench/EffectBench.h"
#include "effects/AudioVisualAP.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "effects/TarnwellEQAP.h"
#include "effects/VellicorAP.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// Baseline: `sections` second-order JUCE filters per channel, in series, on the block.
void runJuceCascade (benchmark::State& state, int sections)
{
    using Filter = juce::dsp::IIR::Filter<float>;
    std::vector<Filter> filters;
    filters.reserve ((size_t) sections * 2);
    for (int k = 0; k < sections * 2; ++k)
    {
        filters.emplace_back (juce::dsp::IIR::Coefficients<float>::makePeakFilter (
            sampleRate, 100.0 + 150.0 * (k % sections), 1.0f, 1.2f));
        filters.back().reset();
    }
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& buffer)
                {
                    for (int c = 0; c < 2; ++c)
                    {
                        float* x = buffer.getWritePointer (c);
                        for (int k = 0; k < sections; ++k)
                        {
                            auto& f = filters[(size_t) (c * sections + k)];
                            for (int i = 0; i < blockSize; ++i)
                                x[i] = f.processSample (x[i]);
                        }
                    }
                });
}

void GraphicEQ31 (benchmark::State& state)
{
    GraphicEQProcessor eq;
    eq.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, eq, blockSize);
}

// 31 bands of up to two sections each: 60 sections per channel.
void JuceIIRCascade60 (benchmark::State& state)
{
    runJuceCascade (state, 60);
}

void TarnwellEQOrder8Gliding (benchmark::State& state)
{
    TarnwellEQAP eq;
    for (int j = 0; j < TarnwellEQAP::numBands; ++j)
    {
        eq.bands[(size_t) j].filter.setInUse (true);
        eq.bands[(size_t) j].filter.setEnabled (true);
        eq.bands[(size_t) j].filter.setOrder (8);
    }
    eq.prepareToPlay (sampleRate, blockSize);
    // Each iteration moves every band's frequency, so every band keeps gliding and redesigning.
    bool isHigh = false;
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int j = 0; j < TarnwellEQAP::numBands; ++j)
            eq.bands[(size_t) j].freqParam->getValueObject()->setValue (isHigh ? 900.0f + j : 800.0f + j, false);
        isHigh = !isHigh;
        buffer.makeCopyOf (noise, true);
        eq.processInternal (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}

// Ten bands of eight sections: 80 sections per channel.
void JuceIIRCascade80 (benchmark::State& state)
{
    runJuceCascade (state, 80);
}

void MultibandCompressor (benchmark::State& state)
{
    MBandCompressorProcessor compressor;
    compressor.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, compressor, blockSize);
}

void JuceCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<float> compressor;
    compressor.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    compressor.setThreshold (-15.0f);
    compressor.setRatio (2.0f);
    compressor.setAttack (1.0f);
    compressor.setRelease (50.0f);
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& buffer)
                {
                    juce::dsp::AudioBlock<float> block (buffer);
                    compressor.process (juce::dsp::ProcessContextReplacing<float> (block));
                });
}

void Vellicor (benchmark::State& state)
{
    VellicorAP vellicor;
    vellicor.getParam (VellicorAP::loCrossoverIndex)->getValueObject()->setValue (200.0f, false);
    vellicor.getParam (VellicorAP::hiCrossoverIndex)->getValueObject()->setValue (5000.0f, false);
    vellicor.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, vellicor, blockSize);
}

void AudioVisual (benchmark::State& state)
{
    AudioVisualAP visual;
    visual.prepareToPlay (sampleRate, blockSize);
    runEffectOnNoise (state, visual, blockSize);
}
} // namespace

BENCHMARK (GraphicEQ31);
BENCHMARK (JuceIIRCascade60);
BENCHMARK (TarnwellEQOrder8Gliding);
BENCHMARK (JuceIIRCascade80);
BENCHMARK (MultibandCompressor);
BENCHMARK (JuceCompressor);
BENCHMARK (Vellicor);
BENCHMARK (AudioVisual);
