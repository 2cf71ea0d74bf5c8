// The top processor's whole block at 44.1 kHz, top level (limiter and transport on), with four
// host input channels of noise: a full session (four players playing, two of them at 1.07 times
// the tempo with their key kept; both DJ filters engaged; two internal effects in the master chain;
// four modulators on the input pans) next to the same processor at rest (defaults, nothing
// playing or engaged) as the baseline.
// "rtf" is the real-time factor: seconds of audio processed per second of CPU time on one core
// (the processing thread's own CPU time over the timed loop). The full session at 512 samples
// should stay at 40 or more.

#include "bench/BenchSupport.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginReferencer.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <utility>

namespace
{
using namespace parvane::bench;

constexpr double sampleRate = 44100.0;

// CPU time of this thread, the clock the benchmark library measures single-threaded cases with.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

std::unique_ptr<ParvaneProcessor> makeSession (bool full, int blockSize)
{
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    if (full)
    {
        int pan = 26; // "Pan 1" .. "Pan 4"
        for (int type : { lfoModulator, envelopeFollowerModulator, stepSequencerModulator, curveModulator })
        {
            auto m = p->createModulator (type);
            p->getParam (pan)->getValueObject()->setModScalar (p->indexOfModulator (m.get()), 0.5f);
            pan += 4;
        }
        p->setDJFilterEngaged (0, true);
        p->setDJFilterEngaged (1, true);
        if (auto* chain = p->getEffectsHost())
        {
            for (int type : { autoFilterEffectType, multiBandEQEffectType })
                chain->addPlugin (getNativeEffectDescription (type));
            for (int i = 0; i < chain->getNumSlots(); ++i)
                chain->getSlot (i)->loadRequests.dispatchPendingMessages();
        }
    }
    p->prepareToPlay (sampleRate, blockSize);
    if (full)
        for (int i = 0; i < 4; ++i)
        {
            auto* player = p->players[i];
            if (i < 2)
                player->param (SamplePlayer::tempoIndex)->setPlainValue (1.07f);
            const int length = 60 * (int) sampleRate;
            juce::AudioBuffer<float> clip (2, length);
            juce::Random random (i + 2);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < length; ++k)
                    clip.setSample (c, k, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
            player->clip.replaceAudio (std::move (clip));
            player->triggerAt (-1, 1.0f, false);
        }
    return p;
}

void runTop (benchmark::State& state, bool full)
{
    const int blockSize = (int) state.range (0);
    auto p = makeSession (full, blockSize);
    juce::AudioBuffer<float> source (4, blockSize), buffer (4, blockSize);
    fillNoise (source, 0.25f);
    juce::MidiBuffer midi;
    // Past the fades and the DJ filter ramps, so that every block does the full work.
    for (int i = 0; i < 64; ++i)
    {
        buffer.makeCopyOf (source, true);
        p->processBlock (buffer, midi);
    }

    const double cpuStart = threadCpuSeconds();
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double cpuSeconds = threadCpuSeconds() - cpuStart;
    // A plain ratio (a rate counter would print it as "per second").
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["rtf"] = benchmark::Counter (cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0);
}

void TopProcessorAtRest (benchmark::State& state)
{
    runTop (state, false);
}
void TopProcessorFullSession (benchmark::State& state)
{
    runTop (state, true);
}
} // namespace

BENCHMARK (TopProcessorAtRest)->Arg (32)->Arg (256)->Arg (512)->Arg (1024)->Unit (benchmark::kMicrosecond);
BENCHMARK (TopProcessorFullSession)->Arg (32)->Arg (256)->Arg (512)->Arg (1024)->Unit (benchmark::kMicrosecond);
