// An effect chain's cost per block: 4 and 12 slots, each hosting an internal pass-through effect,
// at 48 kHz on stereo blocks of 64 and 512 samples. The baseline runs the same effects one after
// the other directly, without the chain (no slots, no dry copy, no mixing), so the ratio shows what
// the chain itself adds.

#include "bench/BenchSupport.h"
#include "hosting/EffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "frame/InternalPlugin.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 48000.0;
// The builder, the effect's typeId and the slot's description must all use this same id.
constexpr int benchEffectType = InternalEffectType::stutterEffectType;

// Applies a gain of 0.99 instead of leaving the audio alone, so every effect touches each sample;
// twelve in a row scale the signal by about 0.89.
class PassThroughEffect : public InternalPlugin
{
public:
    PassThroughEffect()
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        typeId = benchEffectType;
    }
    const juce::String getName() const override { return "PassThroughEffect"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.99f); }
    ColorShiftingComponent* createInternalUI() override { return nullptr; }
};

void ChainOfEffects (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int numSlots = (int) state.range (1);
    // Registered before the slots load, so that the description used below leads to a
    // PassThroughEffect.
    InternalEffectFactory::registerBuilder (benchEffectType, [] { return std::make_unique<PassThroughEffect>(); });

    EffectsHost chain (nullptr);
    chain.prepareToPlay (sampleRate, blockSize);
    for (int i = 0; i < numSlots; ++i)
    {
        auto slot = chain.getSlot (i);
        slot->loadPlugin (getNativeEffectDescription (benchEffectType), true);
        // Delivers the pending load request here and now instead of waiting for a message loop, so
        // that the slots are loaded before the timing starts.
        slot->loadRequests.dispatchPendingMessages();
    }

    const auto source = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi, scratch;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        // Part of the measured cost per block; the baseline has no counterpart to it.
        chain.processMidiLearn (midi, scratch);
        chain.process (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
    // The registration is not tied to the chain's lifetime, so it is undone by hand; each run
    // registers the builder again.
    InternalEffectFactory::unregisterBuilder (benchEffectType);
}

// Calls processBlock rather than processInternal, so what InternalPlugin does around the
// processing is included in the baseline.
void EffectsInSeries (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int numEffects = (int) state.range (1);
    std::vector<std::unique_ptr<PassThroughEffect>> effects;
    for (int i = 0; i < numEffects; ++i)
    {
        effects.push_back (std::make_unique<PassThroughEffect>());
        effects.back()->prepareToPlay (sampleRate, blockSize);
    }

    const auto source = makeNoise (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        for (auto& effect : effects)
            effect->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

// The product gives four rows, with the block size in range (0) and the count in range (1). At one
// block size, the difference between the 12 and 4 rows divided by eight estimates the cost of one
// more effect or slot.
BENCHMARK (EffectsInSeries)->ArgsProduct ({ { 64, 512 }, { 4, 12 } })->ArgNames ({ "block", "effects" });
BENCHMARK (ChainOfEffects)->ArgsProduct ({ { 64, 512 }, { 4, 12 } })->ArgNames ({ "block", "slots" });
