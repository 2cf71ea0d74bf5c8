// One display frame of a mixing view: four stereo level meters and a goniometer, each frame fed
// with 1/60 s of audio (735 samples at 44.1 kHz) as at 60 frames per second, with and without the
// meters' gain faders. Baseline: the same frame without the goniometer, and the goniometer alone.

#include "frame/AudioNode.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/Goniometer.h"
#include "widgets/QM_Slider.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{
// Measures the drawing cost of one frame. MixingView owns four nodes, their meters and a
// goniometer on the first node's queues. For each iteration run() feeds every node a block with
// the timer paused, then times paintFrame(), which calls the paint functions directly on an
// off-screen image. The benchmarks at the end differ only in the flags they pass to run().
constexpr int samplesPerFrame = 735;

struct MixingView
{
    MixingView()
    {
        for (int i = 0; i < 4; ++i)
        {
            strips[(size_t) i] = std::make_unique<AudioNode> ("strip" + juce::String (i));
            meters[(size_t) i] =
                std::make_unique<AudioLevelIndicator> (strips[(size_t) i].get(), "M" + juce::String (i));
            meters[(size_t) i]->setSize (24, 200);
        }
        scope = std::make_unique<Goniometer> (strips[0]->displayQueues[0], strips[0]->displayQueues[1]);
        scope->setSize (300, 300);
        buffer.setSize (2, samplesPerFrame);
    }

    void feed()
    {
        // The channels are 3 Hz apart, so their phase difference shifts by 3/60 = 1/20 of a cycle
        // per frame and the goniometer's input keeps changing.
        for (int i = 0; i < samplesPerFrame; ++i)
        {
            const float t = (float) (phase++) / 44100.0f;
            buffer.setSample (0, i, 0.6f * std::sin (6.2831853f * 220.0f * t));
            buffer.setSample (1, i, 0.5f * std::sin (6.2831853f * 223.0f * t + 0.7f));
        }
        for (auto& strip : strips)
        {
            // process() gets a non-const buffer, so each strip works on its own copy and starts
            // from the same samples.
            juce::AudioBuffer<float> copy (buffer);
            strip->process (copy);
        }
    }

    // Declared before the meters and scope built on these nodes, so it is destroyed after them.
    std::array<std::unique_ptr<AudioNode>, 4> strips;
    std::array<std::unique_ptr<AudioLevelIndicator>, 4> meters;
    std::unique_ptr<Goniometer> scope;
    juce::AudioBuffer<float> buffer;
    // Runs on across frames: the first covers samples 0 to 734, the next starts at 735, keeping
    // the sines continuous.
    juce::int64 phase = 0;
};

void paintFrame (MixingView& view, juce::Graphics& g, bool meters, bool scope, bool faders)
{
    if (meters)
        for (auto& meter : view.meters)
        {
            meter->paintMeter (g);
            // Reached only when meters is true; faders alone draws nothing.
            if (faders)
                meter->getGainSlider()->paint (g);
        }
    if (scope)
        view.scope->getCanvas().paint (g);
}

void run (benchmark::State& state, bool meters, bool scope, bool faders = false)
{
    MixingView view;
    // Fits the 300 x 300 scope and the 24 x 200 meters, which all paint at the same origin, over
    // earlier frames.
    juce::Image target (juce::Image::ARGB, 300, 300, true);
    juce::Graphics g (target);
    for (auto _ : state)
    {
        state.PauseTiming();
        view.feed();
        state.ResumeTiming();
        paintFrame (view, g, meters, scope, faders);
    }
}

void MixingView_FourMetersAndGoniometer_Frame (benchmark::State& state)
{
    run (state, true, true);
}
BENCHMARK (MixingView_FourMetersAndGoniometer_Frame)->Unit (benchmark::kMicrosecond);

void MixingView_FourMetersWithFadersAndGoniometer_Frame (benchmark::State& state)
{
    run (state, true, true, true);
}
BENCHMARK (MixingView_FourMetersWithFadersAndGoniometer_Frame)->Unit (benchmark::kMicrosecond);

void MixingView_FourMetersOnly_Frame (benchmark::State& state)
{
    run (state, true, false);
}
BENCHMARK (MixingView_FourMetersOnly_Frame)->Unit (benchmark::kMicrosecond);

void MixingView_GoniometerOnly_Frame (benchmark::State& state)
{
    run (state, false, true);
}
BENCHMARK (MixingView_GoniometerOnly_Frame)->Unit (benchmark::kMicrosecond);
} // namespace
