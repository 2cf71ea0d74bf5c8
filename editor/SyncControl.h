#pragma once

#include "editor/SamplePlayerRef.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_ComboBox.h"
#include "widgets/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

// The "Tempo & Key" row of a sample player: sliders on its "Tempo", "PitchSemis" (shown as
// "Pitch") and "Speed" (shown as "Freq"), a measure-length chooser that sets the player's measure
// length, a key chooser, and the "Resync" and "Sync Lock" buttons. The tempo slider is enabled only
// when "Sync Lock" was off as the row was built. The key chooser shows the pitch and sets it to
// the chosen key's semitones.
//
// The two choosers follow their parameters, which also move without them (a resync, a host's
// automation, a preset): a choice stays shown while its parameter holds it, and once the parameter
// moves elsewhere the chooser shows the parameter's value with nothing chosen, so choosing the same
// item again acts again. Message thread only; the player is held weakly, and the parameters, which
// the audio thread may write without a message, are read every 100 ms.
class SyncControl : public ColorShiftingComponent,
                    public juce::ComboBox::Listener,
                    public juce::TooltipClient,
                    private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 100;

    explicit SyncControl (SamplePlayer* player);
    ~SyncControl() override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override
    {
        return "Speed & Pitch \nChange the tempo and pitch properties of the object here. You can also sync to "
               "master tempo and key";
    }

    QM_Slider freqSlider, pitchSlider, tempoSlider;
    QM_ComboBox lengthBox{ "length" }, keyBox{ "key" };
    QM_Button resyncButton, syncLockButton;
    // Part of the row but kept out of sight: the layout hides the two buttons and places neither
    // label. "Apply" has no action; the other button is bound to "Sync Position".
    juce::TextButton applyButton{ "Apply" };
    QM_Button syncPositionButton;
    juce::Label tempoLabel{ "tempo", "Measures" }, keyLabel{ "key", "Key" };

private:
    void timerCallback() override;
    // Brings the two choosers up to their parameters' values.
    void followParameters();

    SamplePlayerRef player;
    // The items the row last acted on (0: none), see followParameters.
    int appliedLengthId = 0, appliedKeyId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncControl)
};
