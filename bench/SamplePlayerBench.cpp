// One playing sample player, ns per output sample, at speeds 1.0 and 1.07, with the key held
// (pitch shifter on: "Tempo" moves the speed and the key stays) and without (plain varispeed), at
// 32, 256 and 1024 samples per block. The baseline is the player's own bare read (speed 1, no
// shifter), which the other cases are compared with.

#include "bench/BenchSupport.h"
#include "engine/SamplePlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

// args: block size, speed x 100, key held (0/1)
void SamplePlayer_Playing (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const float speed = (float) state.range (1) / 100.0f;
    const bool keyHeld = state.range (2) != 0;

    MySharedData::getInstance()->setSampleRateAndBlockSize (sampleRate, blockSize);
    SamplePlayer player;
    player.prepareToPlay (sampleRate, blockSize);

    const int length = 60 * (int) sampleRate - 1000;
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.5f * (float) std::sin (0.0576 * i + c));
    player.clip.replaceAudio (std::move (audio));

    // With the key held the speed comes from "Tempo" (the shifter undoes its pitch); without it
    // from "Freq" (plain varispeed).
    player.param (keyHeld ? SamplePlayer::tempoIndex : SamplePlayer::freqIndex)->setPlainValue (speed);
    if (keyHeld && speed == 1.0f)
        player.param (SamplePlayer::pitchSemisIndex)->setPlainValue (1.0f);
    player.triggerAt (0, 1.0f, false);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int played = 0;
    for (auto _ : state)
    {
        buffer.clear();
        player.processBlock (buffer, midi);
        played += blockSize;
        if ((float) played * speed > (float) length - 48000.0f)
        {
            state.PauseTiming();
            player.triggerAt (0, 1.0f, false);
            played = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize (player.getRenderBuffer().getReadPointer (0));
    }
    parvane::bench::setPerSampleCounter (state, blockSize);
}

void playerArgs (benchmark::internal::Benchmark* b)
{
    for (int speed : { 100, 107 })
        for (int key : { 0, 1 })
            for (int block : { 32, 256, 1024 })
                b->Args ({ block, speed, key });
}
} // namespace

BENCHMARK (SamplePlayer_Playing)->Apply (playerArgs);
