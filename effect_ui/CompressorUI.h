#pragma once

#include "effect_ui/CompHistGraph.h"
#include "effect_ui/ParaFreqGraph.h"
#include "effect_ui/TarnwellEditor.h"
#include "effect_ui/TransferCurve.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <atomic>
#include <memory>

class CompressorProcessor;

// The panel of the "Compressor" effect: three views over one middle area, chosen by two icon
// buttons (history, response, input), with the In meter (Pre gain) on the left and the Out meter
// (Post gain, Auto make-up, Mix) on the right in every view.
//   history:  the scrolling history over the whole middle, Threshold/Ratio/Attack/Release below it;
//   response: the history with the transfer curve inside its level band, the detector controls, the
//             four mode buttons and the Peak/Rms trigger;
//   input:    the history on the upper two thirds, the detector's source, audition, stereo or
//             mid/side routing and stereo link, and the detector equaliser's graph and band
//             controls below.
// Below 715 x 520 only the history with the transfer curve over its level band is shown.
//
// The view choice is kept in the compressor's settings ("viewHistFull", "viewRespOpts",
// "viewInOpts"), not in presets. Mode and routing buttons write the compressor's atomics; the
// compressor's own change messages and Threshold's refresh the panel.
//
// Threads: message thread. The compressor outlives the panel.
class CompressorUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    // A round lamp whose brightness follows a level (0..1), repainted every 50 ms while its owner
    // runs the timer.
    class ShaperLED : public juce::Component, public juce::Timer
    {
    public:
        explicit ShaperLED (const std::atomic<float>* level);
        ~ShaperLED() override;
        void paint (juce::Graphics&) override;
        void timerCallback() override { repaint(); }

    private:
        const std::atomic<float>* level;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperLED)
    };

    static constexpr int naturalWidth = 715, naturalHeight = 520;

    explicit CompressorUI (CompressorProcessor* processor);
    ~CompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Brings every control in line with the compressor and the view buttons, then lays out.
    void refresh();

    bool isInputView() const { return inputButton.getToggleState(); }
    bool isResponseView() const { return !isInputView() && responseButton.getToggleState(); }
    bool isSmallLayout() const { return getWidth() < naturalWidth || getHeight() < naturalHeight; }

    QM_Slider* getSlider (int index) const { return sliders[index]; }

    juce::OwnedArray<QM_Slider> sliders;
    TransferCurve curve;
    CompHistGraph graph;
    AudioLevelIndicator inMeter, outMeter;
    juce::DrawableButton historyButton{ "history", juce::DrawableButton::ImageFitted },
        responseButton{ "response", juce::DrawableButton::ImageFitted },
        inputButton{ "input", juce::DrawableButton::ImageFitted };
    QM_Button autoReleaseButton, eqButton, autoMakeupButton;
    juce::TextButton peakButton{ "Peak" }, rmsButton{ "Rms" };
    juce::TextButton softButton{ "Soft" }, tradButton{ "Trad" }, tapeButton{ "Tape" };
    juce::TextButton compressButton{ "Compress" }, expandButton{ "Expand" }, upButton{ "Up" }, downButton{ "Down" };
    juce::TextButton midMButton{ "M" }, midSButton{ "S" }, sideMButton{ "M" }, sideSButton{ "S" };
    juce::TextButton stereoButton, auditionButton{ "audition" };
    ShaperLED lamp;
    juce::ComboBox sourceBox;
    ParaFreqGraph eqGraph;
    TarnwellEditor::FilterBandControls bandControls;

private:
    void setUpButtons();
    void setMode (bool expand, bool up);
    void setRouting (std::atomic<int>& field, int ifOn, bool on);
    void layoutFull (int w, int h);

    CompressorProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
