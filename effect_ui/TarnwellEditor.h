#pragma once

#include "effect_ui/LimiterControl.h"
#include "effect_ui/ParaFreqGraph.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_ComboBox.h"
#include "widgets/QM_IconComboBox.h"
#include "widgets/QM_Slider.h"

class TarnwellEQAP;

// The panel of the ten-band parametric equaliser: the frequency graph over most of it, the
// selected band's controls along the bottom with a round band selector at their left, and a side
// column (Mix, the post-gain meter, the limiter) that ">>" widens from 24 to 70 pixels. Below
// 790 x 390 only the graph is shown.
//
// The equaliser's selected band is the one truth: the graph, the selector and the band controls all
// follow it whenever the equaliser or the graph announces a change.
//
// Threads: message thread. The equaliser outlives the panel.
class TarnwellEditor : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    // The selected band's controls: switch, type, slope, Freq/Gain/Q sliders, channels and "X"
    // (which takes the band off the graph and leaves its settings). The compressor's panel uses
    // them on its own for its detector equaliser.
    class FilterBandControls : public ColorShiftingComponent, public juce::ChangeListener
    {
    public:
        explicit FilterBandControls (TarnwellEQAP* processor);
        ~FilterBandControls() override;

        // Loads the controls from the equaliser's selected band without acting on it.
        void refreshFromBand();

        void paint (juce::Graphics&) override;
        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override {}

        QM_Slider freqSlider, gainSlider, qSlider;
        juce::DrawableButton enableButton{ "enable", juce::DrawableButton::ImageFitted };
        QM_ComboBox orderSelector{ "order" };
        QM_IconComboBox typeSelector{ "" };
        juce::TextButton leftButton{ "L" }, rightButton{ "R" }, removeButton{ "X" };

    private:
        int selected() const;
        void refreshCurves();

        TarnwellEQAP* processor;
        // Set while the controls are loaded from the band, so that their handlers leave it alone.
        bool refreshing = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
    };

    // The round band selector: the selected band's number in its colour, "filter" without one; its
    // pop-up lists the ten bands with their type icons.
    class FilterSelectorCombo : public QM_ComboBox
    {
    public:
        FilterSelectorCombo (const juce::String& name, TarnwellEQAP* processor);

        void paint (juce::Graphics&) override;
        void showPopup() override;
        juce::PopupMenu buildMenu() const;
        void handleMenuResult (int result);

    private:
        TarnwellEQAP* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterSelectorCombo)
    };

    static constexpr int naturalWidth = 800, naturalHeight = 400;

    explicit TarnwellEditor (TarnwellEQAP* processor);
    ~TarnwellEditor() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool isCompact() const { return getWidth() < 790 || getHeight() < 390; }

    TarnwellEQAP* processor;
    ParaFreqGraph graph;
    QM_Slider mixSlider;
    FilterSelectorCombo bandSelector;
    LimiterControl limiterControl;
    FilterBandControls bandControls;
    AudioLevelIndicator gainMeter;
    juce::TextButton sideButton{ ">>" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellEditor)
};
