// A nest of three colour-shifting panels painted whole, as an editor repaints: unmoved (each panel
// stops after one colour comparison) and moved on every paint (each panel re-derives its thirty
// colours). Baseline: the same nest of plain components filling with their look-and-feel colour.

#include "widgets/ColorShiftingComponent.h"
#include "widgets/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
class ShiftingPanel : public ColorShiftingComponent
{
public:
    void paint (juce::Graphics& g) override
    {
        shiftColours();
        g.fillAll (findColour (StyleSheet::panelColourId));
    }
};

class PlainPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColourId)); }
};

template <typename Panel>
struct Nest
{
    Nest (StyleSheet& sheet)
    {
        root.setLookAndFeel (&sheet);
        root.setBounds (100, 100, 400, 300);
        root.addAndMakeVisible (levels[0]);
        levels[0].addAndMakeVisible (levels[1]);
        levels[1].addAndMakeVisible (levels[2]);
        levels[0].setBounds (0, 0, 400, 300);
        levels[1].setBounds (20, 20, 360, 260);
        levels[2].setBounds (20, 20, 320, 220);
    }
    ~Nest() { root.setLookAndFeel (nullptr); }

    juce::Component root;
    std::array<Panel, 3> levels;
};

template <typename Panel>
void paintNest (benchmark::State& state, bool move)
{
    StyleSheet sheet;
    sheet.setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
    Nest<Panel> nest (sheet);
    juce::Image target (juce::Image::ARGB, 400, 300, true);
    juce::Graphics g (target);
    int i = 0;
    for (auto _ : state)
    {
        if (move)
            nest.root.setTopLeftPosition (100 + (++i & 1) * 200, 100);
        nest.root.paintEntireComponent (g, false);
    }
}

void ColourShift_NestPaint_Unmoved (benchmark::State& state)
{
    paintNest<ShiftingPanel> (state, false);
}
BENCHMARK (ColourShift_NestPaint_Unmoved)->Unit (benchmark::kMicrosecond);

void ColourShift_NestPaint_MovedEveryPaint (benchmark::State& state)
{
    paintNest<ShiftingPanel> (state, true);
}
BENCHMARK (ColourShift_NestPaint_MovedEveryPaint)->Unit (benchmark::kMicrosecond);

void ColourShift_Baseline_PlainNestPaint (benchmark::State& state)
{
    paintNest<PlainPanel> (state, false);
}
BENCHMARK (ColourShift_Baseline_PlainNestPaint)->Unit (benchmark::kMicrosecond);
} // namespace
