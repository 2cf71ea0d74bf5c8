// Per-sample cost of each modulator kind driving one parameter through a modulator list (render,
// then depth x value into the parameter, with per-sample modulation on). The blank modulator is
// the baseline: the list pass alone.

#include "modulation/ModulatorList.h"
#include "modulation/WaveGenMod.h"

#include <benchmark/benchmark.h>

namespace
{
class OneParam : public ObjectWithParamArray
{
public:
    OneParam() { param = addParam (new MidiParam ("Target", juce::NormalisableRange<float> (0.0f, 1.0f))); }
    MidiParam* param = nullptr;
};

void BM_Modulator (benchmark::State& state, int type)
{
    OneParam owner;
    owner.param->perSampleModulation = true;
    ModulatorList list (owner);
    list.createModulator (type);
    owner.param->getValueObject()->setModScalar (0, 0.5f);
    list.prepare (2048);

    if (auto* lfo = dynamic_cast<WaveGenMod*> (list.getModulator (0).get()))
        for (int i = 0; i < 500 && lfo->generator->getInstalledCount() == 0; ++i)
            juce::Thread::sleep (10);

    ModulatorList::BlockContext ctx;
    ctx.numSamples = (int) state.range (0);
    ctx.sampleRate = 48000.0;
    int block = 0;
    for (auto _ : state)
    {
        // An input that crosses the trigger level now and then keeps envelopes and curves moving.
        ctx.inputLevel = (block++ / 8) % 2 == 0 ? 0.9f : 0.1f;
        owner.param->getValueObject()->resetBlockModulation (ctx.numSamples);
        list.process (ctx);
        benchmark::DoNotOptimize (owner.param->getValueObject()->getBlockModulation());
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
    state.counters["s/sample"] = benchmark::Counter (
        (double) state.range (0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE (BM_Modulator, Blank_Baseline, (int) blankModulator)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (BM_Modulator, LFO, (int) lfoModulator)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (BM_Modulator, EnvelopeFollower, (int) envelopeFollowerModulator)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (BM_Modulator, ADSR, (int) adsrModulator)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (BM_Modulator, StepSequencer, (int) stepSequencerModulator)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (BM_Modulator, Meta, (int) metaModulator)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK_CAPTURE (BM_Modulator, Curve, (int) curveModulator)->Arg (32)->Arg (256)->Arg (1024);
} // namespace
