// The processing frame's own cost per block: a pass-through processor (its processInternal does
// nothing) run through InternalPlugin::processBlock, next to the same buffer handled by a bare
// juce::AudioProcessor that only copies it (what a host pays without the frame). Both at 44.1 kHz
// on stereo blocks, top level (limiter, transport, MIDI pass), with 0 and 41 parameters.

#include "bench/BenchSupport.h"
#include "frame/InternalPlugin.h"
#include "support/BareProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;

class PassThrough : public InternalPlugin
{
public:
    PassThrough()
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
    const juce::String getName() const override { return "PassThrough"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return nullptr; }
};

// The baseline: copies the block through a working buffer as any processor with a dry path must.
class BareCopy : public parvane::test::BareProcessor
{
public:
    BareCopy()
        : BareProcessor ("BareCopy")
    {
    }
    void prepareToPlay (double, int blockSize) override { work.setSize (2, blockSize); }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int c = 0; c < 2; ++c)
        {
            work.copyFrom (c, 0, buffer, c, 0, buffer.getNumSamples());
            buffer.copyFrom (c, 0, work, c, 0, buffer.getNumSamples());
        }
    }

private:
    juce::AudioBuffer<float> work;
};

void FrameOverhead (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int numParams = (int) state.range (1);
    PassThrough p;
    for (int i = 0; i < numParams; ++i)
        p.addParam (new MidiParam ("P" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();
    p.setTopLevel (true);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source, 0.5f);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}

void FrameOverhead_BareCopy (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    BareCopy p;
    p.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillNoise (source, 0.5f);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

BENCHMARK (FrameOverhead)->ArgsProduct ({ { 32, 256, 512, 1024 }, { 0, 41 } });
BENCHMARK (FrameOverhead_BareCopy)->Arg (32)->Arg (256)->Arg (512)->Arg (1024);
