#pragma once

#include "widgets/AudioLevelIndicator.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class MidiParam;
class StutterProcessor;

// The panel of the "Stutter": a view of the one-bar capture ring that plays the effect with the
// mouse, the "Gate" and "Dynamics" switches, the grain knobs and the "Thru" and "Stutters" meters
// with their faders.
//
// Threads: message thread. The processor outlives the panel.
class StutterUI : public ColorShiftingComponent
{
public:
    // The ring as it is written, drawn column by column into an image as the write head passes,
    // with the grain, the read position and the grain grids over it. Pressing switches the stutter
    // on (in Live mode only while held); across chooses the grain's start, up and down its size.
    //
    // The levels come from the ring's level record, never from the samples the audio thread
    // writes; its storage never moves while the effect is prepared, and preparing runs on the
    // message thread like this view. The length in use is re-read on every pass and a tempo change
    // shows as a fresh drawing from the ring's start.
    class MeasureViewer : public ColorShiftingComponent, public juce::Timer, public juce::ChangeListener
    {
    public:
        explicit MeasureViewer (StutterProcessor* processor);
        ~MeasureViewer() override;

        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
        // Draws the stripe the write head passed since the last call; nothing while it stands.
        void timerCallback() override;
        void visibilityChanged() override { updateTimer(); }
        void parentHierarchyChanged() override { updateTimer(); }
        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        // The grid's lines at spacing in a view w wide, as x positions; none at 4 pixels or less.
        static juce::Array<float> gridPositions (double spacing, int w);
        const juce::Image& getWaveImage() const noexcept { return waveImage; }
        int getLastDrawnPosition() const noexcept { return lastDrawnPosition; }

    private:
        // The length of the ring in use, never past its storage.
        int ringLengthInUse() const noexcept;
        float columnLevel (int start, int count, int length) const noexcept;
        void drawStripe (int fromColumn, int toColumn, int samplesPerColumn, int length);
        bool isLive() const;
        void updateTimer();

        StutterProcessor* processor;
        MidiParam* positionParameter;
        MidiParam* lengthParameter;
        MidiParam* enabledParameter;
        juce::Image waveImage;
        int lastDrawnPosition = 0;
        juce::Point<float> lastPoint;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasureViewer)
    };

    explicit StutterUI (StutterProcessor* processor);
    ~StutterUI() override = default;

    void resized() override;

    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    AudioLevelIndicator thruMeter;
    AudioLevelIndicator stutterMeter;
    MeasureViewer measureViewer;
    juce::TextButton gateButton{ "Gate" };
    juce::TextButton dynamicsButton{ "Dynamics" };

private:
    StutterProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
