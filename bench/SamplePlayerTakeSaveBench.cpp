// How long a save of the whole session holds the thread it is asked on while two decks hold
// three-minute takes (48 kHz, stereo) that no file holds yet.
// Baseline: the takes written on the calling thread, as the header's save once wrote them on the
// message thread (and as a host's state, which needs the bytes at once, still does).
// Candidate: the header's save as its job runs it on the message thread: the writes asked of the
// decks' clip loaders, then, once the takes are written elsewhere (not timed), the session saved
// naming their files.

#include "BenchSupport.h"

#include "base/SharedFolders.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
const bool sandboxed = parvane::bench::useSandboxHome();

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double takeSeconds = 180.0;

struct Decks
{
    Decks()
    {
        top = std::make_unique<ParvaneProcessor>();
        top->setTopLevel (true);
        top->registerParametersAndUser();
        top->prepareToPlay (rate, blockSize);
        const int length = (int) (rate * takeSeconds);
        take.setSize (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                take.setSample (c, i, 0.5f * std::sin (0.0392699f * (float) (i % 160)));
    }

    ~Decks()
    {
        top.reset();
        userMediaFolder().deleteRecursively();
    }

    // Fresh takes without files in decks 0 and 2, their overviews worked out.
    void record()
    {
        userMediaFolder().deleteRecursively();
        for (int d : { 0, 2 })
            top->players[d]->clip.replaceAudio (juce::AudioBuffer<float> (take));
    }

    void waitForWrites()
    {
        for (int d : { 0, 2 })
            top->players[d]->clip.waitForWrites();
    }

    std::unique_ptr<ParvaneProcessor> top;
    juce::AudioBuffer<float> take;
};

void TakeSave_WrittenOnTheCallingThread (benchmark::State& state)
{
    Decks decks;
    for (auto _ : state)
    {
        state.PauseTiming();
        decks.record();
        juce::ValueTree session ("Parvane");
        state.ResumeTiming();
        decks.top->saveExtraState (session);
        benchmark::DoNotOptimize (session);
    }
}

void TakeSave_WrittenOnTheLoaders (benchmark::State& state)
{
    Decks decks;
    for (auto _ : state)
    {
        state.PauseTiming();
        decks.record();
        juce::ValueTree session ("Parvane");
        state.ResumeTiming();
        const bool isWriting = decks.top->startWritingMedia();
        state.PauseTiming();
        decks.waitForWrites();
        state.ResumeTiming();
        decks.top->saveExtraState (session);
        benchmark::DoNotOptimize (isWriting);
        benchmark::DoNotOptimize (session);
    }
}
} // namespace

BENCHMARK (TakeSave_WrittenOnTheCallingThread)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (TakeSave_WrittenOnTheLoaders)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
