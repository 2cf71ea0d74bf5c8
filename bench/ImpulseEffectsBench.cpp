// The impulse convolution ("Impulse Tester") and the impulse-response reverb (Mirebell: convolution,
// pre-delay, equaliser) with a three-second impulse at 44.1 kHz on 512-sample stereo blocks, next
// to juce::dsp::Convolution alone with the same impulse; and the convolution while a new impulse is
// swapped in every block (the load runs on the convolution's own thread).

#include "bench/BenchSupport.h"
#include "effects/MirebellProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int impulseLength = 3 * 44100;

juce::AudioBuffer<float> makeImpulse()
{
    juce::AudioBuffer<float> impulse (1, impulseLength);
    fillNoise (impulse, 1.0f);
    for (int i = 0; i < impulseLength; ++i)
        impulse.setSample (0, i, impulse.getSample (0, i) * std::exp (-3.0f * (float) i / (float) impulseLength));
    return impulse;
}

// A three-second impulse file in the temporary folder, written once per run.
const juce::File& impulseFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("parvane-bench-impulse.wav");
        f.deleteFile();
        const auto impulse = makeImpulse();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (f.createOutputStream().release(), sampleRate, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (impulse, 0, impulseLength);
        return f;
    }();
    return file;
}

// Runs blocks until the loaded impulse has replaced the default pass-through (the engine is built
// on the convolution's own thread), at most ten seconds.
void runUntilLoaded (juce::AudioProcessor& p)
{
    juce::AudioBuffer<float> probe (2, blockSize);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        probe.clear();
        probe.setSample (0, 0, 1.0f);
        p.processBlock (probe, midi);
        if (std::abs (probe.getSample (0, 0) - 1.0f) > 1.0e-3f && std::abs (probe.getSample (0, 1)) > 0.0f)
            return;
        juce::Thread::sleep (1);
    }
}

template <typename Processor>
void ImpulseEffect (benchmark::State& state)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    Processor p;
    p.prepareToPlay (sampleRate, blockSize);
    if constexpr (std::is_same_v<Processor, MirebellProcessor>)
    {
        p.setImpulse (impulseFile());
        p.mixMirror->setNormalisedValue (1.0f, false, 0.0);
        runUntilLoaded (p.convolver);
    }
    else
    {
        p.loadImpulse (impulseFile());
        runUntilLoaded (p);
    }
    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}

template <bool isSwapping>
void JuceConvolution (benchmark::State& state)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::dsp::Convolution convolution;
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    auto load = [&]
    {
        convolution.loadImpulseResponse (makeImpulse(), sampleRate, juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    };
    load();
    // Past the load and its crossfade.
    for (int i = 0; i < 400; ++i)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        juce::Thread::sleep (i < 100 ? 1 : 0);
    }
    const auto impulse = makeImpulse();
    for (auto _ : state)
    {
        if (isSwapping)
        {
            state.PauseTiming();
            auto copy = impulse;
            convolution.loadImpulseResponse (std::move (copy), sampleRate, juce::dsp::Convolution::Stereo::no,
                                             juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
            state.ResumeTiming();
        }
        buffer.makeCopyOf (noise, true);
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

BENCHMARK (ImpulseEffect<ConvolutionProcessor>)->Name ("ImpulseTester_3s");
BENCHMARK (ImpulseEffect<MirebellProcessor>)->Name ("Mirebell_3s");
BENCHMARK (JuceConvolution<false>)->Name ("ImpulseTester_3s_JuceConvolution");
BENCHMARK (JuceConvolution<true>)->Name ("ImpulseTester_3s_JuceConvolutionSwappingEveryBlock");
