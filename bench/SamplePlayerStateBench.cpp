// Restoring the four players of a full session offline: the top processor's extra state with four
// clips (files on disk, no store asset, so each player asks the store which clip its file is),
// cues, loop points and modes, while the content service cannot be reached. The restore must not
// wait for the network: the store look-ups are only queued. The clips themselves load on their
// loader threads afterwards, as in the program.
// Baseline: the same restore of four empty players (no files, hence no look-ups).

#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

struct Session
{
    Session (bool withClips)
    {
        // A closed loopback port: every store request fails at once, nothing leaves the computer.
        ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:1/", 1);
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("player-state-bench", "", false);
        folder.createDirectory();

        top = std::make_unique<ParvaneProcessor>();
        top->setTopLevel (true);
        top->registerParametersAndUser();
        top->prepareToPlay (rate, blockSize);

        for (int i = 0; i < 4 && withClips; ++i)
        {
            auto* player = top->players[i];
            const auto file = folder.getChildFile ("clip " + juce::String (i) + ".wav");
            juce::WavAudioFormat wav;
            if (std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
                writer != nullptr)
            {
                juce::AudioBuffer<float> audio (2, (int) rate * 2);
                for (int c = 0; c < 2; ++c)
                    for (int n = 0; n < audio.getNumSamples(); ++n)
                        audio.setSample (c, n, 0.25f * (float) std::sin (0.01 * n * (i + 1)));
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }
            player->clip.loadFile (file);
            for (int wait = 0; wait < 1000 && player->clip.isLoaderBusy(); ++wait)
                juce::Thread::sleep (2);
            player->setCuePoint (4, 0.6f);
            player->loopOut->setPlainValue (0.75f);
        }

        top->saveExtraState (tree);
    }

    ~Session()
    {
        top.reset();
        folder.deleteRecursively();
    }

    juce::File folder;
    std::unique_ptr<ParvaneProcessor> top;
    juce::ValueTree tree{ "Parvane" };
};

void restore (benchmark::State& state, bool withClips)
{
    Session session (withClips);
    for (auto _ : state)
    {
        auto copy = session.tree.createCopy();
        session.top->loadExtraState (copy);
        benchmark::DoNotOptimize (copy);
    }
}

void BM_RestoreFourPlayersOffline (benchmark::State& state)
{
    restore (state, true);
}

void BM_RestoreFourEmptyPlayers (benchmark::State& state)
{
    restore (state, false);
}
} // namespace

BENCHMARK (BM_RestoreFourEmptyPlayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RestoreFourPlayersOffline)->Unit (benchmark::kMicrosecond);
