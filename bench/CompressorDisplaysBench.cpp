// The compressor's displays, one display frame each: the transfer curve (its curve from the gain
// computer, the fading trail's two image passes and twenty new level pairs) and the history graph
// (a scroll by four new columns). At the compressor panel's sizes: the response view's curve
// (394 x 353) and the history view's graph (597 x 520).

#include "context/MySharedData.h"
#include "effect_ui/CompHistGraph.h"
#include "effect_ui/TransferCurve.h"
#include "effects/CompressorProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void push (LockFreeQueue& queue, float value, int count)
{
    for (int i = 0; i < count; ++i)
        queue.push (&value, 1);
}

void transferCurveFrame (benchmark::State& state)
{
    MySharedData::getInstance()->installStyleSheet();
    CompressorProcessor compressor;
    TransferCurve curve (&compressor);
    curve.setSize (394, 353);
    juce::Image target (juce::Image::ARGB, 394, 353, true);
    juce::Graphics g (target);
    float level = 0.01f;
    for (auto _ : state)
    {
        level = level > 1.0f ? 0.01f : level * 1.1f;
        push (*compressor.detector.detectorTraceQueue, level, 20);
        push (*compressor.detector.gainTraceQueue, 0.7f * level, 20);
        curve.paint (g);
        benchmark::DoNotOptimize (target.getPixelAt (100, 100));
    }
}

void historyFrame (benchmark::State& state)
{
    MySharedData::getInstance()->installStyleSheet();
    CompressorProcessor compressor;
    CompHistGraph graph (&compressor);
    graph.setSize (597, 520);
    juce::Image target (juce::Image::ARGB, 597, 520, true);
    juce::Graphics g (target);
    graph.paint (g);
    float level = -40.0f;
    for (auto _ : state)
    {
        level = level > -3.0f ? -40.0f : level + 1.0f;
        push (*compressor.detector.detectorLevelQueue, level, 4);
        push (*compressor.detector.outputEnvelopeQueue, level * 0.8f, 4);
        push (*compressor.detector.gainQueue, -0.2f * (level + 40.0f), 4);
        graph.paint (g);
        benchmark::DoNotOptimize (target.getPixelAt (100, 100));
    }
}
} // namespace

BENCHMARK (transferCurveFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (historyFrame)->Unit (benchmark::kMillisecond);
