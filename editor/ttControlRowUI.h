#pragma once

#include "editor/SamplePlayerRef.h"
#include "editor/TT_DiscUI.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;
class SamplePlayer;

// The "Turntable" row of a sample player: the scratch disc (built without a turntable, since none
// is linked in this program), two knobs on the row's own "freq" and "scratch" (disabled), and the
// "I " and "II" toggles, which only make the player send a change message.
//
// Message thread only; the player is held weakly.
class ttControlRowUI : public juce::Button::Listener, public juce::Component, public juce::TooltipClient
{
public:
    explicit ttControlRowUI (SamplePlayer* player);
    ~ttControlRowUI() override;

    void buttonClicked (juce::Button*) override;
    void resized() override;
    juce::String getTooltip() override { return "Turntable \nLink this item to a turntable and scratch it"; }

    TT_DiscUI disc{ nullptr };
    MidiParam freq{ "freq", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam scratch{ "scratch", juce::NormalisableRange<float> (0.0f, 1.0f) };
    QM_Slider freqKnob{ &freq }, scratchKnob{ &scratch };
    juce::TextButton toggleOne{ "Toggle I " }, toggleTwo{ "Toggle II" };
    // Part of the row but kept out of sight: sliders on the player's "Freq" and "Tempo", added but
    // never given a size, and a button on "Resync" that is never added.
    QM_Slider freqSlider, tempoSlider;
    QM_Button resyncButton;

private:
    SamplePlayerRef player;
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ttControlRowUI)
};
