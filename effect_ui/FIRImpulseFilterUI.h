#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

class ConvolutionProcessor;

// The panel of the impulse convolution processor: its Mix slider in the top left corner and a
// framed gradient strip along the bottom (a place for the impulse's picture; it shows no data yet).
// 300 x 120 at construction.
//
// Threads: message thread. The processor outlives the panel.
class FIRImpulseFilterUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    // The strip: a vertical gradient that brightens under the mouse and while pressed, repainted
    // every 500 ms while it is showing.
    class IR_Histogram : public juce::Component, public juce::Timer
    {
    public:
        explicit IR_Histogram (ConvolutionProcessor* processor);
        ~IR_Histogram() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override { repaint(); }
        void visibilityChanged() override;
        void parentHierarchyChanged() override { visibilityChanged(); }

        // The gradient's two ends for a strip of width w.
        std::pair<juce::Colour, juce::Colour> getColours (int w, bool mouseOver, bool mouseDown) const;

    private:
        ConvolutionProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
    };

    explicit FIRImpulseFilterUI (ConvolutionProcessor* processor);
    ~FIRImpulseFilterUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    QM_Slider* getSlider (int index) const { return sliders[index]; }

    IR_Histogram histogram;

private:
    ConvolutionProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
