/*
 * Exercises the ParameterEditor through its own parts: range slider, MIDI monitor, learn button
 * and map view. The first tests build an editor directly on a MidiParam and call its handlers. The
 * later ones open it with showFor on a processor's parameter and check what happens to the window
 * when the editor is hidden or the processor is destroyed. Those use a fixture that replaces a
 * global check on SettingsWindow, so windows stay where they were opened.
 */
#include "context/MySharedData.h"
#include "parameters/MidiParam.h"
#include "presets/PresetTestSupport.h"
#include "support/MessageLoop.h"
#include "widgets/ParameterEditor.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

namespace
{
// Builds a single click at a position local to c, for handing straight to a component's mouseDown.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> where)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// Selects the newest message of the monitor (row 0) after recording message.
void selectNewest (ParameterEditor& editor, const juce::MidiMessage& message)
{
    // The order matters: the message must be recorded before the monitor refreshes, and the
    // refresh must come before the click, or row 0 would still be an older message.
    MySharedData::getInstance()->recordRecentMidi (message);
    editor.monitor.timerCallback();
    editor.monitor.mouseDown (pressAt (editor.monitor, { 10.0f, 5.0f }));
}

// Makes SettingsWindow believe the application is in front for the length of a test. Without
// focus, a window would pop out of its screen on its own.
class SettingsWindowsStayEmbedded : public testing::Test
{
protected:
    void SetUp() override
    {
        // applicationIsActive returns a reference to a shared function, so assigning to it affects
        // later tests until TearDown puts the saved one back.
        savedCheck = SettingsWindow::applicationIsActive();
        SettingsWindow::applicationIsActive() = [] { return true; };
    }
    void TearDown() override
    {
        // Clears windows that a test left on the desktop, also when an assertion ended it early.
        SettingsWindow::removeAllFromDesktop();
        SettingsWindow::applicationIsActive() = savedCheck;
    }
    std::function<bool()> savedCheck;
};
} // namespace

namespace
{
// lo and hi are thumb positions as fractions of the full range; the expected ends are plain values
// in 0..100.
struct ThumbCase
{
    float lo, hi, expectedStart, expectedEnd;
};

class ParameterEditorThumbs : public testing::TestWithParam<ThumbCase>
{
};
} // namespace

TEST_P (ParameterEditorThumbs, NarrowTheCurrentRangeKeepingTheThumbsApart)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    ParameterEditor editor (&p);
    // The slider works in the parameter's own units, hence the factor 100: 0.2 becomes 20.
    // Notification is off, so the range changes only through the explicit call below.
    editor.rangeSlider.setMinAndMaxValues (GetParam().lo * 100.0, GetParam().hi * 100.0, juce::dontSendNotification);
    editor.applyRangeFromSlider();
    EXPECT_NEAR (p.getCurrentRange().start, GetParam().expectedStart, 1.0e-3f);
    EXPECT_NEAR (p.getCurrentRange().end, GetParam().expectedEnd, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Thumbs, ParameterEditorThumbs,
                          testing::Values (ThumbCase{ 0.2f, 0.6f, 20.0f, 60.0f },
                                           // The lower thumb at the far right stops at 0.99.
                                           ThumbCase{ 1.0f, 1.0f, 99.0f, 100.0f },
                                           // The upper thumb below the lower one keeps a gap of 0.01.
                                           ThumbCase{ 0.5f, 0.5f, 50.0f, 51.0f },
                                           // The upper thumb goes no lower than 0.1.
                                           ThumbCase{ 0.0f, 0.02f, 0.0f, 10.0f }));

TEST (ParameterEditor, TheMiddleOfTheSliderIsTheParametersValueAtHalfWay)
{
    MidiParam p ("Freq", juce::NormalisableRange<float> (20.0f, 20000.0f));
    p.setSkewForCentre (1000.0f);
    ParameterEditor editor (&p);
    // The slider is linear while the parameter is skewed. 20 + 0.5 * 19980 = 10010 is the slider's
    // middle, a fraction of 0.5, and the skew puts 1000 at that fraction. The range end is
    // therefore 1000, not 10010.
    editor.rangeSlider.setMinAndMaxValues (20.0, 20.0 + 0.5 * 19980.0, juce::dontSendNotification);
    editor.applyRangeFromSlider();
    EXPECT_NEAR (p.getCurrentRange().end, 1000.0f, 1.0f);
}

TEST (ParameterEditor, LearnMapsOnlyAControllerOrNoteAndAClickTogglesFine)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    ParameterEditor editor (&p);

    // A program change is neither a controller nor a note, so learning it must add no entry.
    selectNewest (editor, juce::MidiMessage::programChange (1, 5));
    editor.learnButton.onClick();
    EXPECT_TRUE (p.getMapEntries().empty());

    selectNewest (editor, juce::MidiMessage::controllerEvent (3, 21, 90));
    editor.learnButton.onClick();
    ASSERT_EQ (p.getMapEntries().size(), 1u);
    EXPECT_EQ (p.getMapEntries()[0].message.getControllerNumber(), 21);
    EXPECT_FALSE (p.getMapEntries()[0].isFine());

    // y = 10 lies on the first line of the map view, the only entry. Each click there flips its
    // fine flag, so the second restores it.
    editor.mapView.mouseDown (pressAt (editor.mapView, { 10.0f, 10.0f }));
    EXPECT_TRUE (p.getMapEntries()[0].isFine());
    editor.mapView.mouseDown (pressAt (editor.mapView, { 10.0f, 10.0f }));
    EXPECT_FALSE (p.getMapEntries()[0].isFine());
    // Below the last line nothing is hit.
    editor.mapView.mouseDown (pressAt (editor.mapView, { 10.0f, 30.0f }));
    EXPECT_FALSE (p.getMapEntries()[0].isFine());
}

TEST (ParameterEditor, LaysOutItsPartsAtTheirPlaces)
{
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    ParameterEditor editor (&p);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 420, 400));
    // The monitor ends at x = 4 + 202 = 206 and the map view starts at 210, which leaves a gap of
    // 4 between the two equally sized panes.
    EXPECT_EQ (editor.monitor.getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor.mapView.getBounds(), juce::Rectangle<int> (210, 120, 202, 200));
}

TEST_F (SettingsWindowsStayEmbedded, OpensAndClosesAHundredTimesAgainstALiveProcessor)
{
    // A static switch shared by every Screen, which is why it is set back after the loop.
    Screen::usesDesktopWindow = false;
    parvane::test::PresetProcessor processor (parvane::test::uniqueProductName ("Editor Test"));
    for (int i = 0; i < 100; ++i)
    {
        // A SafePointer turns null when its component is deleted, so it can be tested after the
        // window has gone.
        juce::Component::SafePointer<juce::Component> window (ParameterEditor::showFor (*processor.gain));
        ASSERT_NE (window, nullptr);
        auto* editor = dynamic_cast<SettingsWindow*> (window.getComponent())->getContent();
        // Hiding the content is what closes the window. Deletion happens later, from the message
        // loop, so the loop has to run before the pointer can be null.
        editor->setVisible (false);
        ASSERT_TRUE (parvane::test::runUntil ([&] { return window == nullptr; }));
    }
    Screen::usesDesktopWindow = true;
}

TEST_F (SettingsWindowsStayEmbedded, AnEditorWhoseProcessorWentDoesNothing)
{
    // Held by pointer so that it can be destroyed in the middle of the test while the window stays
    // open.
    auto processor = std::make_unique<parvane::test::PresetProcessor> (parvane::test::uniqueProductName ("Gone"));
    auto* window = dynamic_cast<SettingsWindow*> (ParameterEditor::showFor (*processor->gain));
    ASSERT_NE (window, nullptr);
    juce::Component::SafePointer<SettingsWindow> watch (window);
    // This processor is not made top level, so its popped-out window outlives it and can still be
    // used below.
    SettingsWindow::popOutToDesktop (window);
    auto* editor = dynamic_cast<ParameterEditor*> (window->getContent());

    processor.reset();
    EXPECT_EQ (editor->getParameter(), nullptr);
    // Everything the user can still do with the open window is harmless.
    selectNewest (*editor, juce::MidiMessage::controllerEvent (1, 7, 64));
    editor->learnButton.onClick();
    editor->applyRangeFromSlider();
    editor->mapView.mouseDown (pressAt (editor->mapView, { 10.0f, 10.0f }));
    // Painting into an image runs the drawing code of the window and its children without needing
    // a visible screen.
    juce::Image image (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
    juce::Graphics g (image);
    window->paintEntireComponent (g, true);

    SettingsWindow::removeAllFromDesktop();
    EXPECT_EQ (watch, nullptr);
}

TEST_F (SettingsWindowsStayEmbedded, ATopLevelProcessorGoingTakesItsPoppedOutWindowsWithIt)
{
    auto processor = std::make_unique<parvane::test::PresetProcessor> (parvane::test::uniqueProductName ("Top"));
    // This flag decides whether destroying a processor also removes the popped-out windows; nested
    // goes without it.
    processor->setTopLevel (true);
    auto nested = std::make_unique<parvane::test::PresetProcessor> (parvane::test::uniqueProductName ("Nested"));

    juce::Component::SafePointer<juce::Component> window (ParameterEditor::showFor (*processor->gain));
    SettingsWindow::popOutToDesktop (window);

    // An effect going leaves other windows alone; the instance the host drives takes them off.
    nested.reset();
    EXPECT_NE (window, nullptr);
    processor.reset();
    EXPECT_EQ (window, nullptr);
}
