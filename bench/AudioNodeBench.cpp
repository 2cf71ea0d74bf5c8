// The mixing strip's process at 44.1 kHz on stereo blocks (512 samples is the program's default),
// next to JUCE's dsp::Gain and dsp::Panner doing the same gain and balance work without meters.

#include "bench/BenchSupport.h"
#include "frame/AudioNode.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;

void MixingStripProcess (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto shared = MySharedData::getInstance();
    // The node below gets only a name and no prepare call, so the rate and block size are set in
    // the shared data before it is built.
    shared->setSampleRateAndBlockSize (sampleRate, blockSize);

    AudioNode node ("bench");
    node.volume->setPlainValue (-3.0f);
    node.pan->setPlainValue (20.0f);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source);

    // Counts from 1, so the fader moves at block 16 (to -6), 32 (back to -3), 48 (to -6): bit 4
    // flips at each multiple of 16, and no move repeats the old value.
    int block = 0;
    for (auto _ : state)
    {
        // Processing is in place: without a fresh copy the gain would compound block after block
        // towards silence. Both benchmarks include the copy in their time.
        buffer.makeCopyOf (source, true);
        // A moving fader every 16 blocks keeps the ramp path in the measurement.
        if ((++block & 15) == 0)
            node.volume->setPlainValue ((block & 16) != 0 ? -6.0f : -3.0f);
        node.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}

void MixingStripProcess_JuceGainAndPanner (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::dsp::ProcessSpec spec{ sampleRate, (juce::uint32) blockSize, 2 };

    juce::dsp::Gain<float> gain;
    gain.prepare (spec);
    // 0.1 s is 4410 samples. With a move every 16 blocks, blocks of 32 or 256 (512 or 4096
    // samples) keep the gain ramping throughout, while 512 and 1024 let each ramp finish.
    gain.setRampDurationSeconds (0.1);
    gain.setGainDecibels (-3.0f);

    juce::dsp::Panner<float> panner;
    panner.prepare (spec);
    panner.setRule (juce::dsp::PannerRule::squareRoot3dB);
    panner.setPan (0.2f);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source);

    int block = 0;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        if ((++block & 15) == 0)
            gain.setGainDecibels ((block & 16) != 0 ? -6.0f : -3.0f);
        juce::dsp::AudioBlock<float> audio (buffer);
        juce::dsp::ProcessContextReplacing<float> context (audio);
        gain.process (context);
        panner.process (context);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

// Both use the same sizes, so rows pair up.
BENCHMARK (MixingStripProcess)->Arg (32)->Arg (256)->Arg (512)->Arg (1024);
BENCHMARK (MixingStripProcess_JuceGainAndPanner)->Arg (32)->Arg (256)->Arg (512)->Arg (1024);
