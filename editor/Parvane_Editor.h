#pragma once

#include "editor/CachedPicture.h"
#include "editor/CrossfaderCurveGraph.h"
#include "hosting/EffectsHost.h"
#include "editor/SamplerPad.h"
#include "editor/WaveformViewer.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/MidiLevelIndicator.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"
#include "widgets/XY_Graph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class AudioNode;
class MySharedData;
class ParvaneProcessor;

// The panel of one input strip: its meter, pan knob and the joined Mute and Solo pair (a strip that
// cannot be soloed shows one centred Mute). Message thread only.
class Channel_UI : public ColorShiftingComponent
{
public:
    Channel_UI (AudioNode& strip, const juce::String& name);
    ~Channel_UI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    AudioLevelIndicator meter;
    QM_Slider pan;
    QM_Button mute, solo;

    // The backdrop and name, drawn once: the meter repaints over them at the display rate.
    CachedPicture backdrop;

private:
    const bool isSoloable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Channel_UI)
};

// The DJ filter pad of one crossfader side: the handle moves the side's filter frequency (across)
// and resonance (up); the filter works only while the pad is held, and lets go on release even
// when the pointer has left the pad. It draws a fading trail whose glow grows with the side's level.
// Message thread only.
class DJ_Filter : public XY_Graph
{
public:
    DJ_Filter (ParvaneProcessor* processor, int side);
    ~DJ_Filter() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintGraph() override;
    // While held, every frame; let go, only while the trail still fades or the glow, the handle or
    // its modulation moved by a pixel: an idle pad over a silent side costs no paint.
    bool hasGraphChanged() override;
    void drawBackground (juce::Graphics& g) override;

    // How far (pixels, in x and in y) the glow reaches past the handle for a linear RMS level:
    // 5 when silent, 30 at 0 dBFS. Pure.
    static float glowReach (float level);
    // How much of the trail each frame keeps.
    static constexpr float trailFade = 0.9f;
    // Frames a second while held (the handle and trail follow the finger), and while let go (only
    // the glow follows the side's level).
    static constexpr float heldFrameRate = 40.0f;
    static constexpr float idleFrameRate = 15.0f;
    // Frames until a trail fades below one 8-bit step: trailFade^53 < 1/255.
    static constexpr int framesToSettle = 53;

    const int side;

private:
    juce::WeakReference<InternalPlugin> owner;
    // The glow reads the side's level, which is worked out only while someone reads it.
    ReaderCount::Registration sideLevelReading;
    bool isHeld = false;
    // The glow's reach and the handle and its ghost (pixels) when they last moved by a pixel.
    std::array<float, 5> lastLook{ -100.0f, -100.0f, -100.0f, -100.0f, -100.0f };
    int framesUntilSettled = framesToSettle;
    // The vignette of the buffers' size, drawn once.
    juce::Image vignette;
    juce::Point<float> vignetteSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DJ_Filter)
};

// The crossfader: the parameter-bound slider on the processor's crossfade, defaulting to the centre.
class CrossfadeSlider : public QM_Slider
{
public:
    explicit CrossfadeSlider (MidiParam* crossfade);
};

// The top processor's own panel (840 x 400): the four input strips at the sides, the decks of the
// four players (pad and waveform), the two DJ filter pads, the equaliser knobs of both sides, and the
// crossfader over its curve graph in the middle. The processor may be destroyed first: every child
// holds what it shows weakly. Message thread only.
class Parvane_Editor : public ColorShiftingComponent,
                       public juce::Slider::Listener,
                       public juce::Button::Listener,
                       public juce::Value::Listener,
                       public juce::ComboBox::Listener,
                       public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 840;
    static constexpr int defaultHeight = 400;
    static constexpr int knobSize = 47;

    explicit Parvane_Editor (ParvaneProcessor* processor);
    ~Parvane_Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void sliderValueChanged (juce::Slider*) override {}
    void buttonClicked (juce::Button*) override {}
    void valueChanged (juce::Value&) override {}
    void comboBoxChanged (juce::ComboBox*) override {}

    // The components the frame's header shows (input label and meter, output label and meter, MIDI
    // indicator, in this order); they stay owned by the panel.
    std::array<juce::Component*, 5> getHeaderComponents();

    juce::OwnedArray<Channel_UI> channels;
    juce::OwnedArray<SamplerPad> pads;
    juce::OwnedArray<WaveformViewer> viewers;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<DJ_Filter> djFilterL, djFilterR;
    std::unique_ptr<CrossfadeSlider> crossfadeSlider;
    std::unique_ptr<CrossfaderCurveGraph> curveGraph;
    std::unique_ptr<AudioLevelIndicator> inMeter, outMeter;
    juce::Label inLabel, outLabel;
    std::unique_ptr<MidiLevelIndicator> midiIndicator;
    // The gradient backdrop, drawn once: the pads, filter pads and meters repaint over it.
    CachedPicture backdrop;

private:
    ParvaneProcessor* processor;
    juce::WeakReference<InternalPlugin> processorRef;
    std::shared_ptr<MySharedData> shared;
    // The chain holder listened to, kept alive here so that the listener can always be removed.
    EffectsReferencer::Ptr referencer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Parvane_Editor)
};
