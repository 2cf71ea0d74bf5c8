// The auto filter's own processing (processInternal: glides, designs, the cascade) at order 1, 4
// and 8, steady and while its frequency glides (a redesign every block), next to the same cascade
// of juce::dsp::IIR::Filter<double> with coefficients fixed or re-made every block; and the whole
// frame of a nested filter with and without its all-pass dry path. Stereo, 48 kHz.

#include "bench/BenchSupport.h"
#include "effects/AutoFilterProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 48000.0;

// Straight into the value store, as the host's automation lands there: the parameter's own
// bookkeeping is not the filter's cost.
void setFrequency (AutoFilterProcessor& p, float hz)
{
    p.freqParam->getValueObject()->setValue (hz, false);
}

template <bool isGliding>
void AutoFilter (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const int order = (int) state.range (1);
    const auto noise = makeNoise (n, 0.5f);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;

    AutoFilterProcessor p;
    p.setFilterType (MultiModeFilter::lowPass);
    p.setOrder (order);
    p.prepareToPlay (sampleRate, n);
    setFrequency (p, 1000.0f);
    for (int i = 0; i < (int) (sampleRate * 0.2) / n + 2; ++i) // past the start-up glides
    {
        buffer.makeCopyOf (noise, true);
        p.processInternal (buffer, midi);
    }

    bool isHigh = false;
    for (auto _ : state)
    {
        if (isGliding)
        {
            setFrequency (p, isHigh ? 1100.0f : 1000.0f);
            isHigh = !isHigh;
        }
        buffer.makeCopyOf (noise, true);
        p.processInternal (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}

// The whole frame around a nested filter mixed into its dry signal (mixWhenNested): at Mix 50 % the
// dry copy also runs through the all-pass cascade; at 100 % (the baseline) it does not.
void AutoFilter_NestedMix (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto mixPercent = (float) state.range (1);
    const auto noise = makeNoise (n, 0.5f);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;

    AutoFilterProcessor p;
    p.mixWhenNested = true;
    p.setOrder (8);
    p.prepareToPlay (sampleRate, n);
    setFrequency (p, 1000.0f);
    p.mixParam->getValueObject()->setValue (mixPercent, false);
    p.mixParam->getValueObject()->setNormalisedValueField (mixPercent / 100.0f);
    for (int i = 0; i < (int) (sampleRate * 0.2) / n + 2; ++i)
    {
        buffer.makeCopyOf (noise, true);
        p.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}

// Baseline: `order` juce::dsp::IIR::Filter<double> per channel sharing one coefficient object, run
// one after the other over a double copy of the block; gliding re-makes the coefficients every
// block (in place, without allocating).
template <bool isGliding>
void JuceIIRCascade (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const int order = (int) state.range (1);
    const auto noise = makeNoise (n, 0.5f);
    juce::AudioBuffer<float> buffer (2, n);
    juce::AudioBuffer<double> work (2, n);

    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    Coefficients::Ptr coefficients = Coefficients::makeLowPass (sampleRate, 1000.0, 1.0);
    std::array<std::array<juce::dsp::IIR::Filter<double>, MultiModeFilter::maxStages>, 2> filters;
    for (auto& channel : filters)
        for (auto& f : channel)
        {
            f.coefficients = coefficients;
            f.reset();
        }

    bool isHigh = false;
    for (auto _ : state)
    {
        if (isGliding)
        {
            *coefficients =
                juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (sampleRate, isHigh ? 1100.0 : 1000.0, 1.0);
            isHigh = !isHigh;
        }
        buffer.makeCopyOf (noise, true);
        for (int c = 0; c < 2; ++c)
        {
            auto* in = buffer.getWritePointer (c);
            auto* w = work.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                w[i] = (double) in[i];
            juce::dsp::AudioBlock<double> block (work.getArrayOfWritePointers() + c, 1, (size_t) n);
            for (int s = 0; s < order; ++s)
                filters[(size_t) c][(size_t) s].process (juce::dsp::ProcessContextReplacing<double> (block));
            for (int i = 0; i < n; ++i)
                in[i] = (float) w[i];
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}

void orderArguments (benchmark::internal::Benchmark* b)
{
    b->ArgsProduct ({ { 32, 256, 1024 }, { 1, 4, 8 } })->ArgNames ({ "block", "order" });
}
} // namespace

BENCHMARK (AutoFilter<false>)->Name ("AutoFilter_Steady")->Apply (orderArguments);
BENCHMARK (JuceIIRCascade<false>)->Name ("AutoFilter_Steady_JuceIIRCascade")->Apply (orderArguments);
BENCHMARK (AutoFilter<true>)->Name ("AutoFilter_Gliding")->Apply (orderArguments);
BENCHMARK (JuceIIRCascade<true>)->Name ("AutoFilter_Gliding_JuceIIRCascade")->Apply (orderArguments);
BENCHMARK (AutoFilter_NestedMix)->ArgsProduct ({ { 32, 256, 1024 }, { 50, 100 } })->ArgNames ({ "block", "mix" });
