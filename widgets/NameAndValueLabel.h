#pragma once

#include "parameters/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QM_Slider;

// The text inside or under a parameter slider: the parameter's name at rest, its value for a
// second after it changes (half a second after the pointer enters the slider). Its text editor
// is the slider's typed-entry field.
//
// formatValue is the program's one rule for turning a parameter value into text: note lengths
// ("1/4 dot", "1/8 trip"), ratios ("4.0:1"), note names for pitch ranges, "k" and seconds above
// 1000, and a precision that follows the magnitude.
//
// Message thread. The parameter's value is read through its atomics.
class NameAndValueLabel : public juce::Label, public juce::Timer, public juce::ChangeListener
{
public:
    // owner may be null (a label on its own lays itself out as a bar's text).
    NameAndValueLabel (QM_Slider* owner, const juce::String& name);
    ~NameAndValueLabel() override;

    // The value text of the parameter (empty without one); remembers its normalised value.
    juce::String formatValue();
    static juce::String formatValue (const MidiParam* parameter);

    // Follows this parameter's change messages from now on (null: none).
    void setParameter (MidiParam* parameter);
    MidiParam* getParameter() const { return parameter.get(); }

    // Shows the value now and returns to the name after timeoutMs; nothing while the user types
    // into the label.
    void showValueFor (int timeoutMs);

    const juce::String& getIdleText() const noexcept { return idleText; }

    // ---- juce::Component --------------------------------------------------------------------
    void setName (const juce::String& newName) override;
    void paint (juce::Graphics& g) override;

    // ---- juce::Timer / juce::ChangeListener ---------------------------------------------------
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void paintKnobText (juce::Graphics& g, juce::Colour colour);

    QM_Slider* owner;
    juce::String idleText;
    float lastValue = -1.0f;
    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
