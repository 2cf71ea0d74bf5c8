// The four-band equaliser's own processing (processInternal) steady and during a crossover glide
// (a redesign of all six sections every block), next to the same four bands built from
// juce::dsp::LinkwitzRileyFilter (fourth-order low and high passes) with per-band gains. Stereo,
// 44.1 kHz.

#include "bench/BenchSupport.h"
#include "effects/MultiBandEQProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;

template <bool isGliding>
void MultiBandEQ (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto noise = makeNoise (n, 0.5f);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;

    MultiBandEQProcessor eq;
    eq.prepareToPlay (sampleRate, n);
    // Straight into the value store: the parameter's own bookkeeping is not the equaliser's cost.
    auto setLow = [&] (float hz) { eq.freqLoParam->getValueObject()->setValue (hz, false); };
    for (int i = 0; i < (int) (sampleRate * 0.1) / n + 2; ++i) // past the fade-in
    {
        buffer.makeCopyOf (noise, true);
        eq.processInternal (buffer, midi);
    }

    bool isHigh = false;
    for (auto _ : state)
    {
        if (isGliding)
        {
            setLow (isHigh ? 220.0f : 200.0f);
            isHigh = !isHigh;
        }
        buffer.makeCopyOf (noise, true);
        eq.processInternal (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}

// Baseline: each band a copy of the block through JUCE's Linkwitz-Riley low and high passes (float,
// topology-preserving), weighted and summed; gliding moves the low crossover every block.
template <bool isGliding>
void JuceLinkwitzRileyBands (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto noise = makeNoise (n, 0.5f);
    juce::AudioBuffer<float> buffer (2, n), band (2, n), sum (2, n);

    using LR = juce::dsp::LinkwitzRileyFilter<float>;
    struct BandFilters
    {
        LR low, high;
        bool hasLow = false, hasHigh = false;
    };
    std::array<BandFilters, 4> bands;
    const juce::dsp::ProcessSpec spec{ sampleRate, (juce::uint32) n, 2 };
    const float lo = 200.0f, hi = 8000.0f;
    auto configure = [&] (float low)
    {
        const float m = std::sqrt (low * hi);
        bands[0].low.setCutoffFrequency (low);
        bands[1].low.setCutoffFrequency (m);
        bands[1].high.setCutoffFrequency (low);
        bands[2].low.setCutoffFrequency (hi);
        bands[2].high.setCutoffFrequency (m);
        bands[3].high.setCutoffFrequency (hi);
    };
    for (auto& b : bands)
    {
        b.low.prepare (spec);
        b.low.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
        b.high.prepare (spec);
        b.high.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    }
    bands[0].hasLow = bands[1].hasLow = bands[2].hasLow = true;
    bands[1].hasHigh = bands[2].hasHigh = bands[3].hasHigh = true;
    configure (lo);
    const float gains[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

    bool isHigh = false;
    for (auto _ : state)
    {
        if (isGliding)
        {
            configure (isHigh ? 220.0f : 200.0f);
            isHigh = !isHigh;
        }
        buffer.makeCopyOf (noise, true);
        sum.clear();
        for (int k = 0; k < 4; ++k)
        {
            band.makeCopyOf (buffer, true);
            juce::dsp::AudioBlock<float> block (band);
            juce::dsp::ProcessContextReplacing<float> context (block);
            if (bands[(size_t) k].hasLow)
                bands[(size_t) k].low.process (context);
            if (bands[(size_t) k].hasHigh)
                bands[(size_t) k].high.process (context);
            for (int c = 0; c < 2; ++c)
                sum.addFrom (c, 0, band, c, 0, n, gains[k]);
        }
        buffer.makeCopyOf (sum, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, n);
}
} // namespace

BENCHMARK (MultiBandEQ<false>)->Name ("MultiBandEQ_Steady")->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (JuceLinkwitzRileyBands<false>)
    ->Name ("MultiBandEQ_Steady_JuceLinkwitzRiley")
    ->Arg (32)
    ->Arg (256)
    ->Arg (1024);
BENCHMARK (MultiBandEQ<true>)->Name ("MultiBandEQ_CrossoverGlide")->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (JuceLinkwitzRileyBands<true>)
    ->Name ("MultiBandEQ_CrossoverGlide_JuceLinkwitzRiley")
    ->Arg (32)
    ->Arg (256)
    ->Arg (1024);
