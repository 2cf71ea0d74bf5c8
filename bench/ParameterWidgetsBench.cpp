// The parameter-bound controls as an effect panel uses them.
//  - ParameterGrid_Paint2x: one full paint of 64 bound knobs and 16 faders at twice the scale.
//  - ParameterGrid_IdleRepaint: the repaint work an idle open grid causes per timer period
//    (counter "paintsPerTick"; budget: zero).
//  - QM_Slider_Paint/kind: one paint of a cached knob (budget well under 1 ms), a bar and a fader
//    after a value change.
//  - SliderDrawing_RenderKnobLayer/layer: rendering and tinting one knob layer at 400 x 400.
//  - QM_Slider_TimerCost100: one timer period of 100 idle sliders on screen.
// The grid and timer cases need a display (run under xvfb-run); without one they are skipped.

#include "widgets/QM_Slider.h"
#include "widgets/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// A panel of bound sliders that counts its own paints: a child's repaint reaches the screen only
// through a paint of the region, which paints this parent first.
class Grid : public juce::Component
{
public:
    Grid (int knobs, int faders)
    {
        juce::Logger::setCurrentLogger (&quiet);
        sheet.setSeedColour (juce::Colour (0xff2d4a6b));
        juce::Logger::setCurrentLogger (nullptr);
        setLookAndFeel (&sheet);
        for (int i = 0; i < knobs + faders; ++i)
        {
            auto parameter =
                std::make_unique<MidiParam> ("P" + juce::String (i), juce::NormalisableRange<float> (0, 1));
            parameter->setNormalisedValue ((float) (i % 11) / 10.0f, false, 0.0);
            auto slider = std::make_unique<QM_Slider> (parameter.get());
            if (i >= knobs)
                slider->style = 1;
            addAndMakeVisible (*slider);
            parameters.push_back (std::move (parameter));
            sliders.push_back (std::move (slider));
        }
        const int knobRows = (knobs + 15) / 16;
        setSize (16 * 64, knobRows * 72 + (faders > 0 ? 170 : 0));
        for (int i = 0; i < knobs; ++i)
            sliders[(size_t) i]->setBounds ((i % 16) * 64, (i / 16) * 72, 60, 70);
        for (int i = 0; i < faders; ++i)
            sliders[(size_t) (knobs + i)]->setBounds (i * 64, knobRows * 72, 36, 160);
    }

    ~Grid() override
    {
        sliders.clear();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (findColour (StyleSheet::panelColourId));
    }

    QuietLogger quiet;
    StyleSheet sheet;
    std::vector<std::unique_ptr<MidiParam>> parameters;
    std::vector<std::unique_ptr<QM_Slider>> sliders;
    int paints = 0;
};

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void paintAt (juce::Component& c, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
}

void ParameterGrid_Paint2x (benchmark::State& state)
{
    Grid grid (64, 16);
    juce::Image image (juce::Image::ARGB, grid.getWidth() * 2, grid.getHeight() * 2, true);
    paintAt (grid, image, 2.0f); // the knob layers render once
    int i = 0;
    for (auto _ : state)
    {
        // A value moved on every slider, as when a preset loads.
        for (auto& p : grid.parameters)
            p->setNormalisedValue ((float) ((i++) % 97) / 96.0f, false, 0.0);
        paintAt (grid, image, 2.0f);
    }
}
BENCHMARK (ParameterGrid_Paint2x)->Unit (benchmark::kMillisecond);

void ParameterGrid_IdleRepaint (benchmark::State& state)
{
    if (!hasDisplay())
    {
        state.SkipWithError ("no display");
        return;
    }
    Grid grid (64, 16);
    grid.addToDesktop (0);
    grid.setVisible (true);
    auto* peer = grid.getPeer();
    peer->performAnyPendingRepaintsNow();
    for (auto& s : grid.sliders)
        s->timerCallback(); // first sight of the screen position
    peer->performAnyPendingRepaintsNow();

    const int before = grid.paints;
    std::int64_t ticks = 0;
    for (auto _ : state)
    {
        for (auto& s : grid.sliders)
            s->timerCallback();
        peer->performAnyPendingRepaintsNow();
        ++ticks;
    }
    state.counters["paintsPerTick"] = (double) (grid.paints - before) / (double) juce::jmax<std::int64_t> (1, ticks);
    grid.removeFromDesktop();
}
BENCHMARK (ParameterGrid_IdleRepaint)->Unit (benchmark::kMicrosecond);

void QM_Slider_Paint (benchmark::State& state)
{
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    StyleSheet sheet;
    sheet.setSeedColour (juce::Colour (0xff2d4a6b));
    juce::Logger::setCurrentLogger (nullptr);

    MidiParam parameter ("Cutoff", juce::NormalisableRange<float> (0, 1));
    QM_Slider slider (&parameter);
    slider.setLookAndFeel (&sheet);
    const int kind = (int) state.range (0);
    if (kind == 0)
        slider.setSize (60, 70); // knob
    else if (kind == 1)
        slider.setSize (200, 30); // bar
    else
    {
        slider.style = 1; // fader
        slider.setSize (36, 160);
    }
    state.SetLabel (kind == 0 ? "knob" : kind == 1 ? "bar" : "fader");

    juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
    paintAt (slider, image, 1.0f);
    int i = 0;
    for (auto _ : state)
    {
        parameter.setNormalisedValue ((float) ((i++) % 97) / 96.0f, false, 0.0);
        juce::Graphics g (image);
        slider.paint (g);
    }
    slider.setLookAndFeel (nullptr);
}
BENCHMARK (QM_Slider_Paint)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

void SliderDrawing_RenderKnobLayer (benchmark::State& state)
{
    StyleSheet sheet;
    juce::Component slider;
    slider.setLookAndFeel (&sheet);
    slider.setSize (400, 400);
    SliderDrawing drawing;
    drawing.loadKnobDrawings (juce::Colour (0xff3070c0), false);
    const int layer = (int) state.range (0);
    const juce::Rectangle<float> area (0.0f, 0.0f, 400.0f, 400.0f);
    for (auto _ : state)
        drawing.renderKnobLayer (layer, area, slider);
    slider.setLookAndFeel (nullptr);
}
BENCHMARK (SliderDrawing_RenderKnobLayer)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

void QM_Slider_TimerCost100 (benchmark::State& state)
{
    if (!hasDisplay())
    {
        state.SkipWithError ("no display");
        return;
    }
    Grid grid (100, 0);
    grid.addToDesktop (0);
    grid.setVisible (true);
    for (auto& s : grid.sliders)
        s->timerCallback();
    for (auto _ : state)
        for (auto& s : grid.sliders)
            s->timerCallback();
    grid.removeFromDesktop();
}
BENCHMARK (QM_Slider_TimerCost100)->Unit (benchmark::kMicrosecond);
} // namespace
