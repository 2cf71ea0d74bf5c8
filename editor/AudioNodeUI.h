#pragma once

#include "widgets/AudioLevelIndicator.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AudioNode;

// The "Mixing" row of one mixing strip: a level meter with the strip's volume fader, a pan knob and
// a mute button (a solo button too, built but never given a size). The row is always 100 wide.
// After it opens, its foreground colour fades towards the default look's, darkened, in 10 % steps
// every 100 ms, and the timer stops once the hue is close.
//
// The strip is used only while the row is built: every control holds its parameter weakly, so the
// row may outlive the strip (it then shows empty controls). Message thread only.
class AudioNodeUI : public juce::Component, public juce::Timer, public juce::TooltipClient
{
public:
    static constexpr int rowWidth = 100;
    static constexpr int timerIntervalMs = 100;

    AudioNodeUI (AudioNode* node, const juce::String& name);
    ~AudioNodeUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    juce::String getTooltip() override
    {
        return "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more";
    }

    std::unique_ptr<AudioLevelIndicator> meter;
    QM_Slider pan;
    QM_Button mute, solo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNodeUI)
};
