#pragma once

#include "modulation_ui/ADSR_GenGraph.h"
#include "modulation_ui/AutoModUI.h"
#include "widgets/QM_Slider.h"

#include <array>
#include <memory>

class ADSRMod;

// The envelope modulator's editor: the outline graph, the four time and level knobs and, at the
// left, the input meter on which the user sets the level that starts the envelope ("Hit").
// Message thread.
class ADSRModUI : public AutoModUI
{
public:
    // The input level of the envelope's latest block over -60..0 dB, with the trigger threshold as
    // a line; dragging sets the threshold. Reads the modulator's atomics only.
    class TriggerLevel : public juce::Slider, public juce::Timer
    {
    public:
        explicit TriggerLevel (ADSRMod* envelope);
        ~TriggerLevel() override;

        // A linear level's place on the meter, 0 (-60 dB and below, or silence) to 1 (0 dB). Pure.
        static float meterProportion (float level);
        // The trigger gain of a position proportion p (0 bottom, 1 top): -60 dB to 0 dB. Pure.
        static float triggerForProportion (double p);

        void paint (juce::Graphics&) override;
        void valueChanged() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void timerCallback() override { repaint(); }

    private:
        ADSRMod* envelope;
        bool isPressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerLevel)
    };

    explicit ADSRModUI (AutoMod::Ptr envelope);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<ADSR_GenGraph> graph;
    // "Attack", "Decay", "Sustain", "Release".
    std::array<std::unique_ptr<QM_Slider>, 4> controls;
    // On "Sync"; part of the editor but given no place in its layout.
    std::unique_ptr<QM_Slider> syncControl;
    std::unique_ptr<TriggerLevel> trigger;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
