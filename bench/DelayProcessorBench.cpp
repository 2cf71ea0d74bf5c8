// The two-tap delay's whole frame (two tap filters, their LFOs, the lines) on 512-sample stereo
// blocks at 44.1 kHz, steady and in the block right after a transport jump (both ten-second lines
// cleared), next to two juce::dsp::DelayLine taps with feedback and a band-pass
// juce::dsp::StateVariableTPTFilter each.

#include "bench/BenchSupport.h"
#include "effects/DelayProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// A play head moved by hand: it reports a fixed 120 bpm and whatever timeInSamples holds, and
// leaves the other position fields unset.
struct JumpingTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeInSamples (timeInSamples);
        return info;
    }
    juce::int64 timeInSamples = 0;
};

// The flag is a template argument, so the steady version has no jump work in its loop.
template <bool isAfterJump>
void Delay (benchmark::State& state)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    DelayProcessor delay;
    delay.prepareToPlay (sampleRate, blockSize);
    auto shared = MySharedData::getInstance();
    JumpingTransport transport;
    // Untimed warm-up: 100 blocks are 51,200 samples, about 1.16 s of audio already fed in before
    // the first measured block.
    for (int i = 0; i < 100; ++i)
    {
        buffer.makeCopyOf (noise, true);
        delay.processBlock (buffer, midi);
    }
    for (auto _ : state)
    {
        if (isAfterJump)
        {
            // Each block lands a minute away from the last: the lines are cleared every time.
            transport.timeInSamples += 60 * (juce::int64) sampleRate;
            // The transport is not set on the delay itself; the jump goes through the shared play
            // head. The position moves by 2,646,000 samples where continuous playback would move
            // by 512. The sync is inside the timed loop, so its own cost counts in the jump
            // figure.
            shared->playHead.syncFromHost (&transport);
        }
        // The delay works in place, so the noise has to be restored or each block would be fed the
        // previous output. Passing true avoids reallocating the buffer.
        buffer.makeCopyOf (noise, true);
        delay.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // The play head is shared beyond this function, so its position goes back to zero for whatever
    // runs next.
    transport.timeInSamples = 0;
    shared->playHead.syncFromHost (&transport);
    setPerSampleCounter (state, blockSize);
}

void JuceDelayLines (benchmark::State& state)
{
    const auto noise = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize), tap (2, blockSize);
    const juce::dsp::ProcessSpec spec{ sampleRate, (juce::uint32) blockSize, 2 };
    // 441,000 samples is the longest delay each line can hold, ten seconds at 44.1 kHz; the delays
    // set below are one second and half a second.
    std::array<juce::dsp::DelayLine<float>, 2> lines{ juce::dsp::DelayLine<float> (441000),
                                                      juce::dsp::DelayLine<float> (441000) };
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> filters;
    const float delays[2] = { 44100.0f, 22050.0f };
    for (int k = 0; k < 2; ++k)
    {
        lines[(size_t) k].prepare (spec);
        lines[(size_t) k].setDelay (delays[k]);
        filters[(size_t) k].prepare (spec);
        filters[(size_t) k].setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        filters[(size_t) k].setCutoffFrequency (k == 0 ? 3000.0f : 18000.0f);
    }
    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        for (int k = 0; k < 2; ++k)
        {
            auto& line = lines[(size_t) k];
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    // The echo is read before the push because it is part of what is written back.
                    // With a feedback of 0.3 the repeats of a sample come out at 1, 0.3 and 0.09.
                    // One pop per push and channel keeps the read and write positions in step.
                    const float echo = line.popSample (c);
                    line.pushSample (c, buffer.getSample (c, i) + 0.3f * echo);
                    tap.setSample (c, i, echo);
                }
            juce::dsp::AudioBlock<float> block (tap);
            // Filters the finished tap block, outside the feedback path, so the repeats stored in
            // the line stay unfiltered.
            filters[(size_t) k].process (juce::dsp::ProcessContextReplacing<float> (block));
            for (int c = 0; c < 2; ++c)
                buffer.addFrom (c, 0, tap, c, 0, blockSize, 0.5f);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

BENCHMARK (Delay<false>)->Name ("Delay_Steady");
BENCHMARK (Delay<true>)->Name ("Delay_AfterTransportJump");
BENCHMARK (JuceDelayLines)->Name ("Delay_Steady_JuceDelayLines");
