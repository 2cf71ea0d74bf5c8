// The top processor's whole block at 44.1 kHz, top level (limiter and transport on), with four
// host input channels of noise: a full session (see support/FullSession.h: four players looping,
// two of them at 1.07 times the tempo with their key kept; both DJ filters engaged; two internal
// effects loaded in the master chain; four modulators each moving a pan; the crossfader swept by
// automation) next to the same processor at rest (defaults, nothing playing or engaged) as the
// baseline, and the full session with every host parameter automated as a DAW plays back its lanes:
// each parameter is written through the host's interface before every block, the continuous ones
// moving a little about their session value, the switches held where they are.
// "rtf" is the real-time factor: seconds of audio processed per second of CPU time on one core
// (the processing thread's own CPU time over the timed loop). The full session should reach 100
// or more at 512 samples and 50 or more at 64.
// For repeatable instruction counts on a loaded machine, run one case of the fixed-count variant
// (TopProcessorAtRestCounted, TopProcessorFullSessionCounted or TopProcessorAutomatedCounted,
// exactly countedBlocks timed blocks, no probe runs) under
//     valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*processOneBlock*'
// and divide the instructions collected by countedBlocks. The warm-up goes through another
// function, so only the timed blocks are counted.

#include "bench/BenchSupport.h"
#include "engine/ParvaneProcessor.h"
#include "support/FullSession.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
using namespace parvane::bench;
using parvane::test::FullSession;

constexpr double sampleRate = 44100.0;
constexpr int countedBlocks = 200;

// CPU time of this thread, the clock the benchmark library measures single-threaded cases with.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

enum class Session
{
    atRest,
    full,
    automated
};

// The host's automation lanes: every host parameter's value at the start, and the block's writes.
// What the lanes hold at a time is worked out before the counted call: a host reads its own lanes,
// so only the writes through the parameters' interface are the plug-in's cost.
struct HostLanes
{
    std::vector<float> start;
    std::vector<float> now;

    void capture (ParvaneProcessor& p)
    {
        for (auto* parameter : p.getParameters())
            start.push_back (parameter->getValue());
        now = start;
    }

    // The crossfader has its own sweep (FullSession::moveCrossfader); the others move by up to a
    // hundredth of their travel over a few seconds, each lane at its own phase, or hold.
    void moveTo (ParvaneProcessor& p, double seconds)
    {
        const auto& parameters = p.getParameters();
        for (int i = 0; i < parameters.size() && i < (int) start.size(); ++i)
        {
            auto* parameter = parameters.getUnchecked (i);
            float v = start[(size_t) i];
            if (!parameter->isDiscrete() && !parameter->isBoolean())
            {
                const double phase = std::fmod (seconds / 3.0 + 0.1 * i, 1.0);
                const auto triangle = (float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
                v = v + (v > 0.5f ? -0.01f : 0.01f) * triangle;
            }
            now[(size_t) i] = v;
        }
    }

    void write (ParvaneProcessor& p) const
    {
        const auto& parameters = p.getParameters();
        for (int i = 0; i < parameters.size() && i < (int) now.size(); ++i)
            if (i != ParvaneProcessor::crossfadeIndex)
                parameters.getUnchecked (i)->setValue (now[(size_t) i]);
    }
};

inline void processBlockFrom (ParvaneProcessor& p, Session session, const HostLanes& lanes, double seconds,
                              juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source,
                              juce::MidiBuffer& midi)
{
    if (session == Session::automated)
        lanes.write (p);
    if (session != Session::atRest)
        FullSession::moveCrossfader (p, seconds);
    buffer.makeCopyOf (source, true);
    p.processBlock (buffer, midi);
}

// Kept out of line and called only for the timed blocks, so that a profiler can count them (the
// warm-up inlines processBlockFrom; an out-of-line twin would be folded into this one).
__attribute__ ((noinline)) void processOneBlock (ParvaneProcessor& p, Session session, const HostLanes& lanes,
                                                 double seconds, juce::AudioBuffer<float>& buffer,
                                                 const juce::AudioBuffer<float>& source, juce::MidiBuffer& midi)
{
    processBlockFrom (p, session, lanes, seconds, buffer, source, midi);
}

void runTop (benchmark::State& state, Session session)
{
    const int blockSize = (int) state.range (0);
    const bool full = session != Session::atRest;
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    if (full)
    {
        if (const auto missing = FullSession::build (*p, sampleRate, blockSize); missing.isNotEmpty())
        {
            state.SkipWithError (missing.toRawUTF8());
            return;
        }
    }
    else
    {
        p->prepareToPlay (sampleRate, blockSize);
    }
    HostLanes lanes;
    lanes.capture (*p);

    juce::AudioBuffer<float> source (4, blockSize), buffer (4, blockSize);
    fillNoise (source, 0.25f);
    juce::MidiBuffer midi;
    // Past the fades and the DJ filter ramps, so that every block does the full work.
    double seconds = 0.0;
    const double blockSeconds = blockSize / sampleRate;
    for (; seconds < 0.5; seconds += blockSeconds)
    {
        if (session == Session::automated)
            lanes.moveTo (*p, seconds);
        processBlockFrom (*p, session, lanes, seconds, buffer, source, midi);
    }

    const double cpuStart = threadCpuSeconds();
    for (auto _ : state)
    {
        if (session == Session::automated)
            lanes.moveTo (*p, seconds);
        processOneBlock (*p, session, lanes, seconds, buffer, source, midi);
        seconds += blockSeconds;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double cpuSeconds = threadCpuSeconds() - cpuStart;

    if (full && !FullSession::allPlayersPlay (*p))
        state.SkipWithError ("a player stopped during the run");

    // A plain ratio (a rate counter would print it as "per second").
    const double audioSeconds = (double) state.iterations() * blockSeconds;
    state.counters["rtf"] = benchmark::Counter (cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0);
}

void TopProcessorAtRest (benchmark::State& state)
{
    runTop (state, Session::atRest);
}
void TopProcessorFullSession (benchmark::State& state)
{
    runTop (state, Session::full);
}
void TopProcessorAutomated (benchmark::State& state)
{
    runTop (state, Session::automated);
}
void TopProcessorAtRestCounted (benchmark::State& state)
{
    runTop (state, Session::atRest);
}
void TopProcessorFullSessionCounted (benchmark::State& state)
{
    runTop (state, Session::full);
}
void TopProcessorAutomatedCounted (benchmark::State& state)
{
    runTop (state, Session::automated);
}
} // namespace

BENCHMARK (TopProcessorAtRest)->RangeMultiplier (2)->Range (32, 1024)->Unit (benchmark::kMicrosecond);
BENCHMARK (TopProcessorFullSession)->RangeMultiplier (2)->Range (32, 1024)->Unit (benchmark::kMicrosecond);
BENCHMARK (TopProcessorAutomated)->RangeMultiplier (2)->Range (32, 1024)->Unit (benchmark::kMicrosecond);
BENCHMARK (TopProcessorAtRestCounted)
    ->RangeMultiplier (2)
    ->Range (32, 1024)
    ->Iterations (countedBlocks)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (TopProcessorFullSessionCounted)
    ->RangeMultiplier (2)
    ->Range (32, 1024)
    ->Iterations (countedBlocks)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (TopProcessorAutomatedCounted)
    ->RangeMultiplier (2)
    ->Range (32, 1024)
    ->Iterations (countedBlocks)
    ->Unit (benchmark::kMicrosecond);
