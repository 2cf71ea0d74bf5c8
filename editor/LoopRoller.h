#pragma once

#include "editor/TrackLoopControl.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SamplePlayer;

// The "Loop Roll" row of a sample player: the loop-roll strip on its "Slice Length" and "Slice
// Trigger", a speed fader and a small speed slider on "Speed", and a length slider and a trigger
// button under the strip. Message thread only; every control holds its parameter weakly.
class LoopRoller : public ColorShiftingComponent, public juce::TooltipClient
{
public:
    explicit LoopRoller (SamplePlayer* player);
    ~LoopRoller() override;

    void resized() override;
    void paint (juce::Graphics&) override { shiftColours(); }
    juce::String getTooltip() override { return "Loop Controls \nControl loops rolls, and play speed"; }

    std::unique_ptr<TrackLoopControl> loopControl;
    std::unique_ptr<QM_Slider> speedFader;
    QM_Slider speedSlider, lengthSlider;
    QM_Button triggerButton;
    // Part of the row but kept out of sight: a button on the first cue, never placed, and "sync"
    // on "Resync" and one on "Sync Lock", which the layout hides.
    QM_Button cueButton, syncButton, syncLockButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRoller)
};
