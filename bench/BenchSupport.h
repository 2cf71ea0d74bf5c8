#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace parvane::bench
{
// Keeps the run out of the real user's folders: a fresh temporary home, with the common content
// root inside it, that goes when the run ends; and every content-service client pointed at a
// closed loopback port. The first call does it, so every benchmark file that touches the content
// folders calls it from a namespace-scope initialiser, before anything asks JUCE for a special
// location.
inline bool useSandboxHome()
{
    struct SandboxHome
    {
        std::string path;

        SandboxHome()
        {
            char pattern[] = "/tmp/parvane-bench-home-XXXXXX";
            if (const char* dir = ::mkdtemp (pattern))
            {
                path = dir;
                ::setenv ("HOME", dir, 1);
                ::setenv ("PARVANE_COMMON_ROOT", (path + "/common").c_str(), 1);
            }
            ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:9/", 1);
        }

        ~SandboxHome()
        {
            if (!path.empty())
                juce::File (path).deleteRecursively (false);
        }
    };
    static const SandboxHome home;
    return true;
}

// White noise of the given peak amplitude in every channel, the same on every run.
inline void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude = 1.0f)
{
    juce::Random random (1);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

// A stereo buffer of fillNoise.
inline juce::AudioBuffer<float> makeNoise (int numSamples, float amplitude = 1.0f)
{
    juce::AudioBuffer<float> noise (2, numSamples);
    fillNoise (noise, amplitude);
    return noise;
}

// Reports the time per sample frame ("per_sample", with an SI prefix: 21.5n = 21.5 ns) for a
// benchmark that processes samplesPerIteration frames per iteration.
inline void setPerSampleCounter (benchmark::State& state, int samplesPerIteration)
{
    state.counters["per_sample"] = benchmark::Counter (
        (double) samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs process on a fresh copy of the same stereo noise block every iteration and reports the time
// per sample frame.
template <typename Process>
void runOnNoise (benchmark::State& state, int blockSize, Process&& process)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace parvane::bench
