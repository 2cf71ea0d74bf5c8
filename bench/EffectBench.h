#pragma once

#include "bench/BenchSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace parvane::bench
{
// Times an effect's own processing (processInternal) on a fresh copy of the same stereo noise
// block every iteration and reports the time per sample frame.
template <typename Effect>
void runEffectOnNoise (benchmark::State& state, Effect& effect, int blockSize)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        effect.processInternal (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace parvane::bench
