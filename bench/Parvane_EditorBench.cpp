// The crossfader editor with four decks playing.
//  - ParvaneEditor_Paint/scale10: one full paint at 840 x 400, at 1x (10) and 2.5x (25).
//  - ParvaneEditor_IdleOpen: the open editor on screen for a second while an audio thread plays
//    the four decks in real time and every timer runs at its own rate (viewers 10 ms, pads at the
//    display rate up to 40 fps, 41 sliders at 33 ms); counter "cpu_percent" is the message
//    thread's CPU time over the wall time, "paintsPerSecond" the frames the window painted.
//  - WaveformViewer_RebuildPath: one outline rebuild at w = 1500 over a 10-minute clip.
// The on-screen case needs a display (run under xvfb-run); without one it is skipped.

#include "editor/Parvane_Editor.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "widgets/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

juce::AudioBuffer<float> beatClip (double seconds, int seed)
{
    const int n = (int) (seconds * 44100.0);
    juce::AudioBuffer<float> audio (2, n);
    juce::Random random (seed);
    for (int i = 0; i < n; ++i)
    {
        const double inBeat = std::fmod ((double) i, 22050.0) / 22050.0;
        const float v = (float) (std::exp (-inBeat * 8.0) * std::sin (i * 0.013)) + 0.1f * (random.nextFloat() - 0.5f);
        audio.setSample (0, i, v);
        audio.setSample (1, i, v * 0.9f);
    }
    return audio;
}

void processBlock (ParvaneProcessor& p)
{
    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// A set of four playing decks with cues, as on stage.
std::unique_ptr<ParvaneProcessor> makeSet()
{
    if (auto* sheet = StyleSheet::getDefault())
        sheet->setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
    auto p = std::make_unique<ParvaneProcessor>();
    for (int i = 0; i < 4; ++i)
    {
        auto* player = p->players[i];
        player->clip.replaceAudio (beatClip (i == 0 ? 90.0 : 12.0 + 4.0 * i, i + 1));
        player->setTrackMode (true);
        for (int k = 0; k < 3; ++k)
            player->setCuePoint (k, 0.2f * (float) (k + 1));
        player->triggerAt (44100 * (i + 1), 1.0f, false);
    }
    p->setDJFilterEngaged (0, true);
    for (int i = 0; i < 40; ++i)
        processBlock (*p);
    return p;
}

class PaintCounter : public juce::Component
{
public:
    explicit PaintCounter (ParvaneProcessor& p)
        : editor (&p)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
    }
    // Called for every paint of the window, also where the opaque editor covers it all.
    void paintOverChildren (juce::Graphics&) override { ++paints; }
    Parvane_Editor editor;
    int paints = 0;
};

void ParvaneEditor_Paint (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 10.0f;
    auto p = makeSet();
    Parvane_Editor editor (p.get());
    editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    for (auto _ : state)
    {
        processBlock (*p);
        auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (ParvaneEditor_Paint)->Arg (10)->Arg (25)->Unit (benchmark::kMillisecond);

void ParvaneEditor_IdleOpen (benchmark::State& state)
{
    if (!hasDisplay())
    {
        state.SkipWithError ("no display");
        return;
    }
    auto p = makeSet();
    PaintCounter window (*p);
    window.addToDesktop (0);
    window.setVisible (true);

    std::atomic<bool> stop{ false };
    std::thread audio (
        [&]
        {
            // 512 samples at 44.1 kHz: one block every 11.6 ms, as a device would ask.
            auto next = std::chrono::steady_clock::now();
            while (!stop.load())
            {
                processBlock (*p);
                next += std::chrono::microseconds (11610);
                std::this_thread::sleep_until (next);
            }
        });

    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        window.paints = 0;
        const double cpuStart = threadCpuSeconds();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounterHiRes() - start < 1000.0)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
            if (auto* peer = window.getPeer())
                peer->performAnyPendingRepaintsNow();
            juce::Thread::sleep (1);
        }
        cpu += threadCpuSeconds() - cpuStart;
        wall += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    stop = true;
    audio.join();
    state.counters["cpu_percent"] = 100.0 * cpu / juce::jmax (1e-9, wall);
    state.counters["paintsPerSecond"] = (double) window.paints;
    window.removeFromDesktop();
}
BENCHMARK (ParvaneEditor_IdleOpen)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

void WaveformViewer_RebuildPath (benchmark::State& state)
{
    auto p = std::make_unique<ParvaneProcessor>();
    auto* player = p->players[0];
    player->clip.replaceAudio (beatClip (600.0, 3));
    WaveformViewer viewer (player);
    viewer.setVisible (true);
    viewer.setSize (1500, 120);
    viewer.rebuildWaveformPath();
    int k = 0;
    for (auto _ : state)
    {
        // A new visible range misses the cache every time.
        viewer.visibleStart = (float) (k++ % 2) * 1.0e-4f;
        viewer.rebuildWaveformPath();
        benchmark::DoNotOptimize (viewer.getWaveformPath().isEmpty());
    }
}
BENCHMARK (WaveformViewer_RebuildPath)->Unit (benchmark::kMillisecond);
} // namespace
