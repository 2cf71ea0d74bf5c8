// Per-sample cost of reading a ramping parameter, and of a learned controller driving it, next to
// the JUCE equivalents (a SmoothedValue, and an AudioParameterFloat feeding one). Every case
// writes the block's values into memory and reads them back, as audio code using them would.

#include "bench/BenchSupport.h"
#include "parameters/MidiParam.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace parvane::bench;

constexpr int sampleRate = 48000;

void RampingParameterRead (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ParameterValueObject vo;
    vo.setMaximumBlockSize (blockSize);
    // The target flips between 1 and 0 so that every pass has a new ramp to render. With a
    // constant target, later blocks would only measure a settled value.
    float target = 1.0f;
    for (auto _ : state)
    {
        vo.addTimedValue (target, 0.0);
        target = 1.0f - target;
        const float* values = vo.getBlockValues (blockSize, sampleRate);
        // Summing reads back each value, and DoNotOptimize below keeps the sum in use, so the
        // compiler cannot drop the loop.
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += values[i];
        benchmark::DoNotOptimize (sum);
    }
    setPerSampleCounter (state, blockSize);
}

void RampingParameterRead_JuceSmoothedValue (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::SmoothedValue<float> smoothed;
    // 0.0005 s at 48 kHz is 24 steps, so the ramp ends inside even a 32-sample block, where the
    // last 8 calls just return the target.
    smoothed.reset (sampleRate, 0.0005);
    std::vector<float> values ((size_t) blockSize);
    float target = 1.0f;
    for (auto _ : state)
    {
        smoothed.setTargetValue (target);
        target = 1.0f - target;
        for (int i = 0; i < blockSize; ++i)
            values[(size_t) i] = smoothed.getNextValue();
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += values[(size_t) i];
        benchmark::DoNotOptimize (sum);
    }
    setPerSampleCounter (state, blockSize);
}

void LearnedControllerDrivingParameter (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    MidiParam param ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    param.setSkewForCentre (1000.0f);
    auto* vo = param.getValueObject();
    vo->setTimedEventsEnabled (true);
    vo->setMaximumBlockSize (blockSize);
    // The entry is for controller 74 on channel 1, the same pair the events below carry, so those
    // events are the ones it has to match.
    param.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 74, 0), ""));

    juce::MidiBuffer midi[2];
    midi[0].addEvent (juce::MidiMessage::controllerEvent (1, 74, 20), 0);
    midi[1].addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), blockSize / 2);

    int block = 0;
    for (auto _ : state)
    {
        // The counter's low bit picks the buffer, so values 20 and 100 alternate and the
        // controller moves on every block. The second event sits mid-block, at sample 16 of 32.
        param.processMidi (midi[block++ & 1], {}, param.getValue());
        const float* values = vo->getBlockValues (blockSize, sampleRate);
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += values[i];
        benchmark::DoNotOptimize (sum);
    }
    setPerSampleCounter (state, blockSize);
}

void LearnedControllerDrivingParameter_JuceParameterFloat (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::NormalisableRange<float> range (20.0f, 20000.0f);
    range.setSkewForCentre (1000.0f);
    juce::AudioParameterFloat param (juce::ParameterID{ "Cutoff", 1 }, "Cutoff", range, 1000.0f);
    juce::SmoothedValue<float> smoothed;
    smoothed.reset (sampleRate, 0.0005);
    std::vector<float> values ((size_t) blockSize);

    juce::MidiBuffer midi[2];
    midi[0].addEvent (juce::MidiMessage::controllerEvent (1, 74, 20), 0);
    midi[1].addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), blockSize / 2);

    int block = 0;
    for (auto _ : state)
    {
        for (const auto event : midi[block++ & 1])
        {
            const auto m = event.getMessage();
            // Dividing by 127 gives the 0 to 1 value this call takes: 20 becomes 0.157 and 100
            // becomes 0.787. The skewed range turns those into about 26 Hz and 7.1 kHz.
            if (m.isController() && m.getControllerNumber() == 74)
                param.setValueNotifyingHost ((float) m.getControllerValue() / 127.0f);
        }
        // The target is set once, after the block's events, so their sample positions are ignored:
        // a change at mid-block starts ramping at sample 0 here.
        smoothed.setTargetValue (param.get());
        for (int i = 0; i < blockSize; ++i)
            values[(size_t) i] = smoothed.getNextValue();
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += values[(size_t) i];
        benchmark::DoNotOptimize (sum);
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

// The argument is the block size. The 24-step JUCE ramp fills 75 % of a 32-sample block but about
// 2 % of a 1024-sample one, so compare cases at equal sizes.
BENCHMARK (RampingParameterRead)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (RampingParameterRead_JuceSmoothedValue)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (LearnedControllerDrivingParameter)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (LearnedControllerDrivingParameter_JuceParameterFloat)->Arg (32)->Arg (256)->Arg (1024);
