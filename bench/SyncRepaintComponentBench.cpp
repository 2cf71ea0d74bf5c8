// The edge fade that scopes and graphs draw through, at 1280 x 720: every frame at one size (the
// mask is reused), and every frame at a new size (the mask is rebuilt each time, which a view only
// meets while it is being resized). Baseline: the same picture drawn without a mask.

#include "widgets/EdgeFadeFilter.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Image picture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    return image;
}

void EdgeFade_ApplyEffect_SameSize (benchmark::State& state)
{
    EdgeFadeFilter fade;
    auto source = picture (1280, 720);
    juce::Image target (juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g (target);
    for (auto _ : state)
        fade.applyEffect (source, g, 1.0f, 1.0f);
    state.counters["maskBuilds"] = fade.getMaskBuildCount();
}
BENCHMARK (EdgeFade_ApplyEffect_SameSize)->Unit (benchmark::kMicrosecond);

void EdgeFade_ApplyEffect_SizeChange (benchmark::State& state)
{
    EdgeFadeFilter fade;
    juce::Image sources[] = { picture (1280, 720), picture (1279, 720) };
    juce::Image target (juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g (target);
    int i = 0;
    for (auto _ : state)
        fade.applyEffect (sources[i++ & 1], g, 1.0f, 1.0f);
    state.counters["maskBuilds"] = fade.getMaskBuildCount();
}
BENCHMARK (EdgeFade_ApplyEffect_SizeChange)->Unit (benchmark::kMicrosecond);

void EdgeFade_Baseline_PlainDraw (benchmark::State& state)
{
    auto source = picture (1280, 720);
    juce::Image target (juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g (target);
    for (auto _ : state)
        g.drawImageAt (source, 0, 0);
}
BENCHMARK (EdgeFade_Baseline_PlainDraw)->Unit (benchmark::kMicrosecond);
} // namespace
