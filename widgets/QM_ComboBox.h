#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework combo box with a name label that an owner may show, and with its explicitly set
// colours passed on to its own children (the framework's internal label and arrow button would
// otherwise keep the look and feel's colours).
//
// Message thread.
class QM_ComboBox : public juce::ComboBox
{
public:
    explicit QM_ComboBox (juce::String name);

    void colourChanged() override;

    // Hidden and not a child of the box; an owner may add and show it.
    juce::Label nameLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_ComboBox)
};
