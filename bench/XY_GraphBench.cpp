// The graph canvas's blit: one display frame shows the graph's current buffer (at most 1280 x 720)
// scaled to the canvas, with a frame renderer that draws nothing, so only the blit is measured.
// Targets of 1280 x 720 (drawn 1:1) and 1920 x 1080 (the capped buffer scaled up by 1.5), through
// the canvas's paint and through the component tree's paint. The canvas fades its edges itself.
// Baselines: JUCE's unscaled copy of a 1280 x 720 image (drawImageAt), and the canvas's former
// way: the renderer's bilinear scaled draw, and that draw inside the edge fade installed as a
// component effect that clips through a full-size mask.

#include "widgets/EdgeFadeFilter.h"
#include "widgets/XY_Graph.h"

#include <benchmark/benchmark.h>

namespace
{
class BlitOnlyGraph : public XY_Graph
{
public:
    BlitOnlyGraph()
        : XY_Graph (nullptr, -1, -1)
    {
    }
    void paintGraph() override {}
};

juce::Image noise (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random random (7);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels.setPixelColour (x, y, juce::Colour (random.nextInt()).withAlpha (0.8f));
    return image;
}

void blit (benchmark::State& state, bool withEdgeFade)
{
    const int w = (int) state.range (0);
    const int h = (int) state.range (1);
    BlitOnlyGraph graph;
    graph.setSize (w, h);
    // A frame with content everywhere, so the blit cannot skip transparent runs.
    {
        auto shown = graph.getBuffer (0); // shares the buffer's pixels
        juce::Graphics g (shown);
        g.drawImageAt (noise (shown.getWidth(), shown.getHeight()), 0, 0);
    }
    juce::Image target (juce::Image::ARGB, w, h, true);
    juce::Graphics g (target);
    auto& canvas = graph.getCanvas();
    for (auto _ : state)
    {
        if (withEdgeFade)
            canvas.paintEntireComponent (g, false);
        else
            canvas.paint (g);
        benchmark::DoNotOptimize (target.getPixelAt (w / 2, h / 2));
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) w * h);
}

void GraphCanvas_Blit (benchmark::State& state)
{
    blit (state, false);
}
BENCHMARK (GraphCanvas_Blit)->Args ({ 1280, 720 })->Args ({ 1920, 1080 })->Unit (benchmark::kMicrosecond);

void GraphCanvas_BlitWithEdgeFade (benchmark::State& state)
{
    blit (state, true);
}
BENCHMARK (GraphCanvas_BlitWithEdgeFade)->Args ({ 1280, 720 })->Args ({ 1920, 1080 })->Unit (benchmark::kMicrosecond);

// The former canvas: the renderer scales the buffer, and the edge fade, as a component effect, has
// the canvas painted into a fresh picture and draws that through a clip to its mask.
class ClippingEdgeFade : public juce::ImageEffectFilter
{
public:
    void applyEffect (juce::Image& source, juce::Graphics& g, float, float) override
    {
        if (!mask.isValid() || mask.getBounds() != source.getBounds())
        {
            EdgeFadeFilter maker;
            auto scratch = source.createCopy();
            maker.fadeInPlace (scratch);
            mask = maker.getMask();
        }
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (mask, juce::AffineTransform());
        g.drawImageAt (source, 0, 0);
    }
    juce::Image mask;
};

class RendererScaledCanvas : public juce::Component
{
public:
    explicit RendererScaledCanvas (juce::Image shownBuffer)
        : shown (std::move (shownBuffer))
    {
    }
    void paint (juce::Graphics& g) override
    {
        g.drawImage (shown, 0, 0, getWidth(), getHeight(), 0, 0, shown.getWidth(), shown.getHeight(), false);
    }
    juce::Image shown;
};

void formerBlit (benchmark::State& state, bool withEdgeFade)
{
    const int w = (int) state.range (0);
    const int h = (int) state.range (1);
    RendererScaledCanvas canvas (
        noise (juce::jmin (w, XY_Graph::maxBufferWidth), juce::jmin (h, XY_Graph::maxBufferHeight)));
    canvas.setSize (w, h);
    ClippingEdgeFade fade;
    if (withEdgeFade)
        canvas.setComponentEffect (&fade);
    juce::Image target (juce::Image::ARGB, w, h, true);
    juce::Graphics g (target);
    for (auto _ : state)
    {
        canvas.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (target.getPixelAt (w / 2, h / 2));
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) w * h);
}

void Baseline_RendererScaledBlit (benchmark::State& state)
{
    formerBlit (state, false);
}
BENCHMARK (Baseline_RendererScaledBlit)->Args ({ 1280, 720 })->Args ({ 1920, 1080 })->Unit (benchmark::kMicrosecond);

void Baseline_RendererScaledBlitWithClippingEdgeFade (benchmark::State& state)
{
    formerBlit (state, true);
}
BENCHMARK (Baseline_RendererScaledBlitWithClippingEdgeFade)
    ->Args ({ 1280, 720 })
    ->Args ({ 1920, 1080 })
    ->Unit (benchmark::kMicrosecond);

void Baseline_DrawImageAt_1280x720 (benchmark::State& state)
{
    const auto source = noise (1280, 720);
    juce::Image target (juce::Image::ARGB, 1280, 720, true);
    juce::Graphics g (target);
    for (auto _ : state)
    {
        g.drawImageAt (source, 0, 0);
        benchmark::DoNotOptimize (target.getPixelAt (640, 360));
    }
    state.SetItemsProcessed (state.iterations() * 1280 * 720);
}
BENCHMARK (Baseline_DrawImageAt_1280x720)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
// The canvas's own scaling of the capped buffer to 1080p, alone (no fade, no blend).
void ImageScaler_1280x720_To_1920x1080 (benchmark::State& state)
{
    const auto source = noise (1280, 720);
    ImageScaler scaler;
    for (auto _ : state)
        benchmark::DoNotOptimize (scaler.scale (source, 1920, 1080).getPixelAt (960, 540));
    state.SetItemsProcessed (state.iterations() * 1920 * 1080);
}
BENCHMARK (ImageScaler_1280x720_To_1920x1080)->Unit (benchmark::kMicrosecond);
} // namespace
