// The stereo widener's processing (per hop of N / 4 samples: one forward and one inverse transform
// of N points) at 44.1 kHz in 512-sample stereo blocks, next to juce::dsp::Convolution running a
// 512-point impulse, the nearest JUCE block of the same transform work.

#include "bench/BenchSupport.h"
#include "effects/StereoizerProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <thread>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

void StereoizerProcessor_Process (benchmark::State& state)
{
    StereoizerProcessor widener;
    widener.widthParam->setNormalisedValue (1.0f, false, 0.0);
    widener.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    runOnNoise (state, blockSize, [&] (juce::AudioBuffer<float>& buffer) { widener.processInternal (buffer, midi); });
}

void JuceConvolution_512 (benchmark::State& state)
{
    juce::dsp::Convolution convolution;
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    auto impulse = makeNoise (512, 0.1f);
    convolution.loadImpulseResponse (std::move (impulse), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    juce::AudioBuffer<float> buffer (2, blockSize);
    // The impulse is installed by a background thread and taken up on a later block.
    for (int i = 0; i < 200 && convolution.getCurrentIRSize() == 0; ++i)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& b)
                {
                    juce::dsp::AudioBlock<float> block (b);
                    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
                });
}
} // namespace

BENCHMARK (StereoizerProcessor_Process);
BENCHMARK (JuceConvolution_512);
