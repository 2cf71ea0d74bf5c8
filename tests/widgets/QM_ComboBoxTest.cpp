/*
 * Checks that the combo box keeps its name label out of the component tree and that colours set on
 * the box reach its child components.
 */
#include "widgets/QM_ComboBox.h"

#include <gtest/gtest.h>

TEST (QM_ComboBox, KeepsAHiddenNameLabelAndPassesItsOwnColoursToItsChildren)
{
    QM_ComboBox box ("Filter");
    EXPECT_EQ (box.getName(), "QM combobox");
    EXPECT_EQ (box.nameLabel.getText(), "Filter");
    EXPECT_EQ (box.nameLabel.getName(), "namelabel");
    EXPECT_FALSE (box.nameLabel.isVisible());
    EXPECT_EQ (box.nameLabel.getParentComponent(), nullptr);

    // Without a child the loop below would check nothing and still pass.
    ASSERT_GT (box.getNumChildComponents(), 0);
    box.setColour (juce::Label::textColourId, juce::Colours::orange);
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::cyan);
    for (auto* child : box.getChildren())
    {
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colours::orange);
        EXPECT_TRUE (child->isColourSpecified (juce::ComboBox::arrowColourId));
    }
}
