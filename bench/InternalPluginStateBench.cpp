// Saving and loading a processor's whole state: getStateInformation, and setStateInformation up to
// the end of the load pass on the "Plug Load-Save Thread". The processor has 41 parameters (as
// many as the top processor publishes), 4 modulators (LFO, envelope, step sequencer, curve) and,
// being top level, the 4-slot chain "FXHost" holding two auto filters and two equalisers.
// Baselines: JUCE's own write and read of the same tree, i.e. what the bytes alone cost.
//
// The chain's save and load take the message-manager lock and its slots load on the message
// thread, so the load case runs the message loop while it waits, as the program does.

#include "hosting/EffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "frame/InternalPlugin.h"
#include "hosting/PluginReferencer.h"
#include "support/StateTestProcessor.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
class StateBenchProcessor : public InternalPlugin
{
public:
    StateBenchProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 41; ++i)
        {
            auto* p =
                addParam (new MidiParam ("Param " + juce::String (i), juce::NormalisableRange<float> (0.0f, 10.0f)));
            p->setNormalisedValue ((float) i / 41.0f, false, 0.0);
        }
        registerParametersAndUser();

        setModulatorType (0, lfoModulator);
        createModulator (adsrModulator);
        createModulator (stepSequencerModulator);
        createModulator (curveModulator);
        for (int i = 0; i < 41; i += 3)
            getParam (i)->getValueObject()->setModScalar (i % 4, 0.5f);

        setTopLevel (true);
        prepareToPlay (44100.0, 512);
        if (auto* chain = getEffectsHost())
            for (int slot = 0; slot < 4; ++slot)
            {
                chain->getSlot (slot)->loadPlugin (
                    getNativeEffectDescription (slot % 2 == 0 ? autoFilterEffectType : multiBandEQEffectType), true);
                settleSlots();
            }
    }

    // Message thread: delivers every slot's pending load request now.
    void settleSlots()
    {
        if (auto* chain = getEffectsHost())
            for (int slot = 0; slot < chain->getNumSlots(); ++slot)
                chain->getSlot (slot)->loadRequests.dispatchPendingMessages();
    }
    ~StateBenchProcessor() override { waitForLoadSaveThread(); }

    const juce::String getName() const override { return "StateBench"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return nullptr; }
};

void waitForLoad (StateBenchProcessor& p)
{
    while (p.isSessionLoadOutstanding() || p.isLoading())
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        p.dispatchAudioRequests();
        std::this_thread::yield();
    }
    p.settleSlots();
}

void BM_StateSave (benchmark::State& state)
{
    StateBenchProcessor p;
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        p.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (BM_StateSave)->Unit (benchmark::kMicrosecond);

void BM_StateSaveBaselineJuceWrite (benchmark::State& state)
{
    StateBenchProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    for (auto _ : state)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        benchmark::DoNotOptimize (out.getData());
    }
}
BENCHMARK (BM_StateSaveBaselineJuceWrite)->Unit (benchmark::kMicrosecond);

void BM_StateLoadToPassEnd (benchmark::State& state)
{
    StateBenchProcessor source, target;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    for (auto _ : state)
    {
        target.setStateInformation (block.getData(), (int) block.getSize());
        waitForLoad (target);
    }
}
BENCHMARK (BM_StateLoadToPassEnd)->Unit (benchmark::kMicrosecond)->UseRealTime();

void BM_StateLoadBaselineJuceRead (benchmark::State& state)
{
    StateBenchProcessor source;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::ValueTree::readFromData (block.getData(), block.getSize()));
}
BENCHMARK (BM_StateLoadBaselineJuceRead)->Unit (benchmark::kMicrosecond);
} // namespace
