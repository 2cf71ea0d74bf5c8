// The multi-mode filter at order 8 (stereo, steady coefficients) next to the same cascade of eight
// biquads built from juce::dsp::IIR::Filter, in single and in double precision.

#include "bench/BenchSupport.h"
#include "dsp/MultiModeFilter.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 48000.0;
// Serves both as the order given to MultiModeFilter and as the number of JUCE biquads per channel,
// so changing it keeps the two sides in step.
constexpr int stages = 8;

void MultiModeFilter_Order8 (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto noise = makeNoise (n);
    juce::AudioBuffer<float> buffer (2, n);

    MultiModeFilter filter;
    filter.setSampleRate ((float) sampleRate);
    filter.setFilterType (MultiModeFilter::lowPass);
    filter.setOrder (stages);
    filter.design ((float) sampleRate, 1000.0f, 0.7071f, 1.0f);
    // 64 blocks are 2048 samples at the smallest block size of 32 and 65536 at 1024.
    for (int i = 0; i < 64; ++i) // finish the glide to the design
    {
        buffer.makeCopyOf (noise, true);
        filter.processBlock (buffer);
    }

    for (auto _ : state)
    {
        // Filtering is in place, so each pass starts again from the noise; otherwise the filter
        // would be fed its own output. The copy is part of the measured time, here and in the
        // baseline.
        buffer.makeCopyOf (noise, true);
        filter.processBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}

// The same while a glide is always running (a new design every block): coefficients move every
// 10 samples.
void MultiModeFilter_Order8_Gliding (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto noise = makeNoise (n);
    juce::AudioBuffer<float> buffer (2, n);

    MultiModeFilter filter;
    filter.setSampleRate ((float) sampleRate);
    filter.setFilterType (MultiModeFilter::lowPass);
    filter.setOrder (stages);
    bool isHigh = false;
    for (auto _ : state)
    {
        // Alternating 1000 and 1100 Hz gives each block a design that differs from the last. There
        // is no warm-up, since the moving state is what is measured.
        filter.design ((float) sampleRate, isHigh ? 1100.0f : 1000.0f, 0.7071f, 1.0f);
        isHigh = !isHigh;
        buffer.makeCopyOf (noise, true);
        filter.processBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}

// Baseline: eight juce::dsp::IIR::Filter per channel sharing one coefficient object, each run over
// the block in turn (the usual way to cascade them).
template <typename SampleType>
void JuceIIRCascade_Order8 (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto noise = makeNoise (n);
    juce::AudioBuffer<float> buffer (2, n);
    juce::AudioBuffer<SampleType> work (2, n);

    auto coefficients =
        juce::dsp::IIR::Coefficients<SampleType>::makeLowPass (sampleRate, (SampleType) 1000, (SampleType) 0.7071);
    // Two channels of eight make 16 filters. They share the coefficients but each keeps its own
    // delay state, which must not mix between channels or stages.
    std::array<std::array<juce::dsp::IIR::Filter<SampleType>, stages>, 2> filters;
    for (auto& channel : filters)
        for (auto& f : channel)
        {
            f.coefficients = coefficients;
            // Reset comes after the coefficients are set because it sizes the state for their
            // order, which keeps that allocation out of the timed loop.
            f.reset();
        }

    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        for (int c = 0; c < 2; ++c)
        {
            // The choice is made at compile time because a double filter cannot process a float
            // block.
            if constexpr (std::is_same_v<SampleType, float>)
            {
                // Offsetting the pointer array by c makes a one-channel view of channel c, as this
                // filter class handles a single channel.
                juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers() + c, 1, (size_t) n);
                for (auto& f : filters[(size_t) c])
                    f.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
            else
            {
                // The audio is float, so the double case widens it into the work buffer and
                // narrows it again afterwards. Both conversions count towards its time.
                auto* in = buffer.getWritePointer (c);
                auto* w = work.getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    w[i] = (SampleType) in[i];
                juce::dsp::AudioBlock<SampleType> block (work.getArrayOfWritePointers() + c, 1, (size_t) n);
                for (auto& f : filters[(size_t) c])
                    f.process (juce::dsp::ProcessContextReplacing<SampleType> (block));
                for (int i = 0; i < n; ++i)
                    in[i] = (float) w[i];
            }
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}
} // namespace

// All four cases use the same block sizes, so their figures can be compared row by row.
BENCHMARK (MultiModeFilter_Order8)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (MultiModeFilter_Order8_Gliding)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (JuceIIRCascade_Order8<float>)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (JuceIIRCascade_Order8<double>)->Arg (32)->Arg (256)->Arg (1024);
