#pragma once

#include "bench/BenchSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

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

// juce::dsp::Chorus, the nearest JUCE block of the swept delay-line effects, at full depth and
// half mix on the same noise, reported per sample frame.
inline void runJuceChorus (benchmark::State& state, double sampleRate, int blockSize, float rateHz, float centreDelayMs,
                           float feedback)
{
    juce::dsp::Chorus<float> chorus;
    chorus.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    chorus.setRate (rateHz);
    chorus.setDepth (1.0f);
    chorus.setCentreDelay (centreDelayMs);
    chorus.setFeedback (feedback);
    chorus.setMix (0.5f);
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& buffer)
                {
                    juce::dsp::AudioBlock<float> block (buffer);
                    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
                });
}
} // namespace parvane::bench
