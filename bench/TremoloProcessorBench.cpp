// The tremolo's processing at 44.1 kHz in 512-sample stereo blocks. JUCE has no tremolo; the
// nearest thing, an oscillator driving a gain, runs beside it.

#include "bench/BenchSupport.h"
#include "effects/TremoloProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

void TremoloProcessor_Process (benchmark::State& state)
{
    TremoloProcessor tremolo;
    tremolo.depthParam->setNormalisedValue (1.0f, false, 0.0);
    tremolo.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    runOnNoise (state, blockSize, [&] (juce::AudioBuffer<float>& buffer) { tremolo.processInternal (buffer, midi); });
}

void JuceOscillatorTimesGain (benchmark::State& state)
{
    // With no table size given, the oscillator calls std::sin for each sample, so the baseline
    // pays for the sine itself and not for a table lookup.
    juce::dsp::Oscillator<float> oscillator ([] (float x) { return std::sin (x); });
    // One channel is enough, because the same gain curve is applied to both sides of the stereo
    // buffer.
    oscillator.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    oscillator.setFrequency (2.0f);
    juce::AudioBuffer<float> gain (1, blockSize);
    runOnNoise (state, blockSize,
                [&] (juce::AudioBuffer<float>& buffer)
                {
                    // processSample adds its argument to the sine, so 0 leaves it as it is. The
                    // sine's -1 to 1 becomes a gain of 0 to 1: -1 gives 0, 0 gives 0.5 and 1 gives
                    // 1.
                    for (int i = 0; i < blockSize; ++i)
                        gain.setSample (0, i, 0.5f + 0.5f * oscillator.processSample (0.0f));
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gain.getReadPointer (0),
                                                               blockSize);
                });
}
} // namespace

BENCHMARK (TremoloProcessor_Process);
BENCHMARK (JuceOscillatorTimesGain);
