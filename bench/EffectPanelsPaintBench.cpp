// One painted frame of the heaviest effect panels, at their natural size and at 2x (a display
// scale of 2, as on a high-density screen): the "FFT Processor" spectrum view (a new spectrum, the
// trail's alpha multiply and move, the curve), the visualiser's spectrogram at 600 x 300 (the
// history stands still, so no column is new: the copy of its kept picture and the write line) and the graphic equaliser's panel (31 bars over its own spectrum view). Audio for the
// analysers is fed outside the timed part. Time per frame: at 40 frames a second a view has 25 ms.

#include "context/MySharedData.h"
#include "effect_ui/AudioVisualUI.h"
#include "effect_ui/FFTGraphView.h"
#include "effect_ui/GraphicEQUI.h"
#include "effect_ui/Spectrogram.h"
#include "effects/AudioVisualAP.h"
#include "effects/FFTProcessor.h"
#include "effects/GraphicEQProcessor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// A component on the desktop (views paint only while showing), painted into an image of its size
// times scale.
class Frame
{
public:
    Frame (juce::Component& c, int scale)
        : component (c)
        , image (juce::Image::ARGB, c.getWidth() * scale, c.getHeight() * scale, true)
        , factor ((float) scale)
    {
        component.setVisible (true);
        component.addToDesktop (0);
    }

    ~Frame() { component.removeFromDesktop(); }

    void paint()
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (factor));
        component.paintEntireComponent (g, false);
    }

private:
    juce::Component& component;
    juce::Image image;
    float factor;
};

void markDue (juce::Component& c)
{
    if (auto* sync = dynamic_cast<SyncRepaintComponent*> (&c))
        sync->frameDue = true;
    for (auto* child : c.getChildren())
        markDue (*child);
}

// A block of noise for an analyser (outside the timed part), enough for a new spectrum.
void feed (benchmark::State& state, InternalPlugin& processor, juce::AudioBuffer<float>& block)
{
    state.PauseTiming();
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        parvane::bench::fillNoise (block, 0.3f);
        processor.processBlock (block, midi);
    }
    state.ResumeTiming();
}

void EffectPanels_FFTGraphView (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->installStyleSheet();
    shared->setSampleRateAndBlockSize (44100.0, 512);
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    std::unique_ptr<FFTGraphView> view (dynamic_cast<FFTGraphView*> (analyser.createInternalUI()));
    Frame frame (*view, (int) state.range (0));
    juce::AudioBuffer<float> block (2, 512);
    for (auto _ : state)
    {
        feed (state, analyser, block);
        view->frameDue = true;
        frame.paint();
    }
}
BENCHMARK (EffectPanels_FFTGraphView)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void EffectPanels_Spectrogram (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->installStyleSheet();
    shared->setSampleRateAndBlockSize (44100.0, 512);
    AudioVisualAP visual;
    AudioVisualUI panel (&visual);
    panel.view.setSelectedId (3, juce::sendNotificationSync);
    Frame frame (panel, (int) state.range (0));
    for (auto _ : state)
    {
        markDue (panel);
        frame.paint();
    }
    visual.history.stop();
}
BENCHMARK (EffectPanels_Spectrogram)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void EffectPanels_GraphicEQ (benchmark::State& state)
{
    auto shared = MySharedData::getInstance();
    shared->installStyleSheet();
    shared->setSampleRateAndBlockSize (44100.0, 512);
    GraphicEQProcessor equaliser;
    equaliser.prepareToPlay (44100.0, 512);
    std::unique_ptr<juce::Component> panel (equaliser.createInternalUI());
    Frame frame (*panel, (int) state.range (0));
    juce::AudioBuffer<float> block (2, 512);
    for (auto _ : state)
    {
        feed (state, equaliser, block);
        markDue (*panel);
        frame.paint();
    }
}
BENCHMARK (EffectPanels_GraphicEQ)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
