#pragma once

#include "effect_ui/CurveGraph.h"
#include "effect_ui/HistoryGraph.h"
#include "effect_ui/LimiterControl.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <memory>
#include <vector>

class SpectrumFeed;
class VellicorAP;

// The panel of the "Vellicor": the band strip along the top (the input spectrum, with the band
// between Lo and Hi Crossover dragged by its edges or whole), the level and gain history over most
// of the area with the transfer-curve editor over its level zone, the In and Out meters (PreGain and
// PostGain), Auto makeup, Mix and the limiter in a column on the right, and the audition switch
// that mutes everything outside the band. Two small boxes float over the panel wherever the user
// drags them: "Controls" (Drive, Attack, Release, Smooth) and "Morph" (the Morph knob, the bank to
// edit and the morph switch).
//
// With morphing off only bank A is edited and heard: the panel's refresh selects it. With morphing
// on, A and B choose the bank to edit and the knob blends the two.
//
// Below 700 x 400 only the history, with the curve editor over its level zone, fills the panel.
//
// Threads: message thread. The processor outlives the panel.
class VellicorUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    // A captioned box the user drags anywhere over the panel; it stays above the panel's other
    // children.
    class DraggableBox : public ColorShiftingComponent
    {
    public:
        explicit DraggableBox (const juce::String& caption);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

    private:
        juce::ComponentDragger dragger;
        juce::String caption;
    };

    // Drive, Attack, Release and Smooth, 200 x 75.
    class ControlContainer : public DraggableBox
    {
    public:
        explicit ControlContainer (VellicorAP* processor);
        void resized() override;

        juce::OwnedArray<QM_Slider> sliders;
    };

    // The Morph knob, the A / B choice of the bank to edit and the morph switch, 120 x 75. Choosing
    // a bank stores it ("bankB") and sends a change message.
    class MorphContainer : public DraggableBox, public juce::ChangeBroadcaster
    {
    public:
        explicit MorphContainer (VellicorAP* processor);
        void resized() override;

        QM_Slider morphSlider;
        juce::TextButton bankAButton{ "A" }, bankBButton{ "B" };
        juce::DrawableButton enableButton{ "enabled", juce::DrawableButton::ImageFitted };

    private:
        void selectBank (bool isB);
        void setMorphEnabled (bool on);

        VellicorAP* processor;
    };

    // The band strip: the input spectrum as coloured light, frequency lines, and the band between
    // the crossovers left clear while the outside is darkened. Drag an edge to move it, the inside
    // to move both (dragging down widens the band, up narrows it).
    class FFTBand : public SyncRepaintComponent
    {
    public:
        explicit FFTBand (VellicorAP* processor);
        ~FFTBand() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        // What a press at x grabs: the low edge, the high edge, the whole band or nothing.
        enum class Grab
        {
            none,
            lowEdge,
            highEdge,
            band
        };
        Grab grabAt (float x) const;

    private:
        void drawFrequencyLine (juce::Graphics& g, float hz, bool withLabel);
        MidiParam* lo() const;
        MidiParam* hi() const;

        VellicorAP* processor;
        // The analyser's spectrum comes through the feed every view of it shares: reading the
        // analyser's one-reader queues here would starve the other views, and they this one.
        std::shared_ptr<SpectrumFeed> feed;
        juce::uint64 seenSpectrum = 0;
        std::vector<float> logSpectrum;
        juce::Array<float> spectrum;
        float dragStartLo = 0.0f, dragStartHi = 0.0f;
        Grab grab = Grab::none;
        bool isInGesture = false;
    };

    explicit VellicorUI (VellicorAP* processor);
    ~VellicorUI() override;

    // Brings the switches, the enablement of the controls and the selected bank in line with the
    // processor, then lays out.
    void updateFromProcessor();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int naturalWidth = 700, naturalHeight = 450;
    bool isFullLayout() const noexcept { return getWidth() >= naturalWidth && getHeight() >= 400; }

private:
    VellicorAP* processor;

public:
    juce::OwnedArray<QM_Slider> sliders;
    CurveGraph curveGraph;
    HistoryGraph historyGraph;
    AudioLevelIndicator inIndicator, outIndicator;
    QM_Button autoReleaseButton;
    juce::TextButton peakButton{ "Peak" }, rmsButton{ "Rms" };
    QM_Button autoMakeupButton;
    juce::DrawableButton auditionButton{ "audition", juce::DrawableButton::ImageFitted };
    LimiterControl limiterControl;
    ControlContainer controlBox;
    MorphContainer morphBox;
    FFTBand bandStrip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellicorUI)
};
