#pragma once

#include "modulation_ui/AutoModUI.h"
#include "widgets/QM_Slider.h"
#include "widgets/SyncRepaintComponent.h"

#include <array>
#include <memory>

class InternalPlugin;
class SeqMod;

// The step sequencer's editor: the sequence as a filled curve on which the user draws step values,
// with the playing position and, under the mouse, the step bars; below it the eight controls
// ("Len", "Steps", "Dest", "Amt", "Shape", "Skew", "Sync", "Range") and "X", which clears the steps.
// "rec" switches the record mode of the processor whose modulators the editor is shown among (its
// ModulatorHost): while it is on, a control of that processor the user moves is recorded into the
// control's step sequencer, over this sequencer's length and sync.
// Message thread.
class SeqModUI : public AutoModUI, private juce::Timer
{
public:
    class ModGraph : public SyncRepaintComponent, public juce::Timer
    {
    public:
        explicit ModGraph (SeqMod* sequencer);
        ~ModGraph() override;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void timerCallback() override { repaint(); }

        // The colour of the playing-position marker for the recording and drawing flags.
        static juce::Colour markerColour (bool isRecording, bool isDrawing);

    private:
        void drawAt (juce::Point<float> where);

        SeqMod* sequencer;
    };

    explicit SeqModUI (AutoMod::Ptr sequencer);
    ~SeqModUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // The processor whose record mode "rec" switches; null outside a modulator view.
    InternalPlugin* getRecordingProcessor() const;

    std::unique_ptr<ModGraph> graph;
    // "Len", "Steps", "Dest", "Amt", "Shape", "Skew", "Sync", "Range".
    std::array<std::unique_ptr<QM_Slider>, 8> controls;
    juce::TextButton clearButton{ "X" };
    juce::TextButton recordButton{ "rec" };

private:
    // The record mode can also change elsewhere (another sequencer's editor): the button follows it.
    void timerCallback() override;
    void recordClicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
