/*
 * Drives a SearchBox with synthetic presses and direct edits, then checks its static geometry
 * functions for a 200 by 30 box. The fixture attaches a listener that collects reported texts, so
 * a test can tell a silent change from a reported one. The table and geometry tests need no
 * component.
 */
#include "content_ui/SearchBox.h"

#include <gtest/gtest.h>

namespace
{
// The point serves as both current and mouse-down position and both times are now, so the event
// reads as a single click without a drag.
juce::MouseEvent pressAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

struct Recorder : juce::Label::Listener
{
    void labelTextChanged (juce::Label* label) override { texts.add (label->getText()); }
    juce::StringArray texts;
};

class SearchBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.setBounds (0, 0, 200, 30);
        box.addListener (&recorder);
    }
    // The recorder is declared after the box and so destroyed first; without this the box would
    // still hold a pointer to it.
    void TearDown() override { box.removeListener (&recorder); }

    SearchBox box;
    Recorder recorder;
};

TEST_F (SearchBoxTest, PressInTheClearZoneEndsShowingThePlaceholder)
{
    box.setText ("pads", juce::dontSendNotification);
    box.mouseDown (pressAt (box, 190.0f, 15.0f));

    EXPECT_EQ (box.getText(), "search");
    // The empty text, then the placeholder restored: the owner's last call carries "search".
    ASSERT_FALSE (recorder.texts.isEmpty());
    EXPECT_EQ (recorder.texts[recorder.texts.size() - 1], "search");
}

TEST_F (SearchBoxTest, FirstPressOutsideTheZoneBlanksThePlaceholderSilently)
{
    box.mouseDown (pressAt (box, 40.0f, 15.0f));
    EXPECT_EQ (box.getText(), " ");
    EXPECT_TRUE (recorder.texts.isEmpty());
    EXPECT_TRUE (SearchBox::showsPlaceholderLook (box.getText()));
}

TEST_F (SearchBoxTest, TypedTextContainingSearchStaysSearchable)
{
    box.setText ("Searchlight", juce::dontSendNotification);
    EXPECT_FALSE (SearchBox::showsPlaceholderLook (box.getText()));

    box.showEditor();
    auto* editor = box.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "Searchlight");
    box.hideEditor (true);

    // A lone space is the blanked placeholder, so the editor must open empty instead of offering
    // the space for editing.
    box.setText (" ", juce::dontSendNotification);
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (box.getCurrentTextEditor()->getText().isEmpty());
    box.hideEditor (true);
}

struct ZoneCase
{
    int x;
    bool inZone;
};

class SearchBoxZone : public ::testing::TestWithParam<ZoneCase>
{
};

TEST_P (SearchBoxZone, TheClearZoneIsTheSquareAtTheRightEnd)
{
    EXPECT_EQ (SearchBox::isInClearZone (GetParam().x, 200, 30), GetParam().inZone);
}

// With width 200 and height 30 the boundary is 200 - 30 = 170, which is still outside; 171 is the
// first x inside.
INSTANTIATE_TEST_SUITE_P (Table, SearchBoxZone,
                          ::testing::Values (ZoneCase{ 0, false }, ZoneCase{ 170, false }, ZoneCase{ 171, true },
                                             ZoneCase{ 199, true }));

TEST (SearchBoxGeometry, TwoHundredByThirty)
{
    EXPECT_EQ (SearchBox::clearZone (200, 30), juce::Rectangle<int> (176, 0, 24, 24));
    // The text spans x 12 to 12 + 164 = 176, ending where the clear rectangle starts.
    EXPECT_EQ (SearchBox::textArea (200, 30), juce::Rectangle<int> (12, 2, 164, 26));
    EXPECT_EQ (SearchBox::iconArea (200, 30), juce::Rectangle<float> (173.0f, 7.5f, 15.0f, 15.0f));
    EXPECT_EQ (SearchBox::placeholderTextArea (200, 30).getX(), 12);
    EXPECT_EQ (SearchBox::placeholderTextArea (200, 30).getWidth(), 173);
}

} // namespace
