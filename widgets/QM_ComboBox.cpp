/*
 * Builds a combo box with a separate, initially hidden name label, and hands explicitly set
 * colours down to the box's children when they change.
 */
#include "widgets/QM_ComboBox.h"

#include "widgets/StyleSheet.h"

QM_ComboBox::QM_ComboBox (juce::String name)
    : juce::ComboBox (name)
    , nameLabel ("SliderName-nameLabel", name)
{
    nameLabel.setName ("namelabel");
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (juce::Font (12.0f, juce::Font::italic));
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleSheet::foregroundColourId));
    // A component has no size during construction, so this width is 0 until someone sizes the
    // label.
    nameLabel.setSize (getWidth(), 10);
    nameLabel.setVisible (false);
    nameLabel.setWantsKeyboardFocus (false);

    setName ("QM combobox");
}

void QM_ComboBox::colourChanged()
{
    // The framework's handler rebuilds the internal label, so the colours are passed on after it.
    juce::ComboBox::colourChanged();
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}
