// The analyser's audio-thread feed (mono mix and queue push) per 512-sample stereo block at
// 44.1 kHz, and its message-thread read-out (a windowed transform of N and the mapping to 512
// display points) at N = 8192 and 16384, beside a bare juce::dsp::FFT of the same size.

#include "bench/BenchSupport.h"
#include "effects/FFTProcessor.h"
#include "support/ScopedSharedRate.h"

namespace
{
using namespace parvane::bench;

void FFTProcessor_Feed (benchmark::State& state)
{
    constexpr int n = 512;
    auto noise = makeNoise (n, 0.5f);
    juce::MidiBuffer midi;
    FFTProcessor p;
    p.prepareToPlay (44100.0, n);
    float drain[n];
    for (auto _ : state)
    {
        p.processInternal (noise, midi);
        p.getInputQueue()->read (drain, n);
    }
    setPerSampleCounter (state, n);
}

void FFTProcessor_Spectrum (benchmark::State& state)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    auto noise = makeNoise (1024, 0.5f);
    juce::MidiBuffer midi;
    FFTProcessor p;
    p.prepareToPlay (44100.0, 1024);
    p.setFFTSize ((int) state.range (0));
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < (int) state.range (0) / 1024; ++i)
            p.processInternal (noise, midi);
        state.ResumeTiming();
        benchmark::DoNotOptimize (p.getSpectrum (512, true));
    }
}

void FFTProcessor_Spectrum_JuceFFT (benchmark::State& state)
{
    const int size = (int) state.range (0);
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (size)));
    const auto noise = makeNoise (size, 0.5f);
    std::vector<float> data ((size_t) (2 * size), 0.0f);
    for (auto _ : state)
    {
        std::copy (noise.getReadPointer (0), noise.getReadPointer (0) + size, data.begin());
        fft.performRealOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
    }
}
} // namespace

BENCHMARK (FFTProcessor_Feed);
BENCHMARK (FFTProcessor_Spectrum)->Arg (8192)->Arg (16384)->ArgName ("N");
BENCHMARK (FFTProcessor_Spectrum_JuceFFT)->Arg (8192)->Arg (16384)->ArgName ("N");
