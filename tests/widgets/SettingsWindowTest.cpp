/*
 * Exercises a SettingsWindow as a child of a plain component, as the content of a Screen, and as a
 * popped-out desktop window. The tests check its scaled layout, what makes it pop out (a title bar
 * press, an inactive program or a direct call) and who deletes it afterwards. They share static
 * state, namely the activity check, the Screen flag and the list of popped-out components, which
 * the fixture resets around each test. Deletions set off by the close button or a hidden panel are
 * awaited by running the message loop.
 */
#include "support/BareProcessor.h"
#include "support/MessageLoop.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

namespace
{
// The event is delivered to target, while originator is the component that was pressed; keeping
// them apart lets a test imitate a press on the panel that the window hears about.
juce::MouseEvent pressOn (juce::Component& target, juce::Component& originator, juce::Point<float> where)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &originator, juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1,
                             false);
}

// The returned panel has no owner until a SettingsWindow takes it and later deletes it.
juce::Component* makePanel (int width, int height)
{
    auto* panel = new juce::Component();
    panel->setSize (width, height);
    return panel;
}

// A virtual display gives no component focus, which would pop every window out at its first timer
// tick: these tests say whether the program is active.
class SettingsWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        savedCheck = SettingsWindow::applicationIsActive();
        // The lambda holds the fixture's pointer, so setting active in the middle of a test
        // changes the next answer, and TearDown must replace the function before the fixture is
        // destroyed.
        SettingsWindow::applicationIsActive() = [this] { return active; };
        Screen::usesDesktopWindow = false;
    }
    void TearDown() override
    {
        SettingsWindow::removeAllFromDesktop();
        // The condition never holds, so this simply runs messages up to the limit of 20, letting
        // pending ones finish while the activity check is still the test's own.
        parvane::test::runUntil ([] { return false; }, 20);
        SettingsWindow::applicationIsActive() = savedCheck;
        Screen::usesDesktopWindow = true;
    }

    bool active = true;
    std::function<bool()> savedCheck;
};
} // namespace

TEST_F (SettingsWindowTest, ScalesItsPanelBelowTheTitleBar)
{
    // The desktop scale is shared by the whole process, so it is fixed before exact pixel sizes
    // are compared.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    SettingsWindow window ("Parameter", makePanel (300, 200), 1.25f);
    // The panel's 300 x 200 becomes 375 x 250 at 1.25, and the window adds 8 to the width and 32
    // to the height.
    EXPECT_EQ (window.getWidth(), 383);
    EXPECT_EQ (window.getHeight(), 282);
    // The position is in units before scaling: the transform turns 3 and 22 into 3.75 and 27.5
    // window pixels, as the next checks confirm.
    EXPECT_EQ (window.getContent()->getPosition(), juce::Point<int> (3, 22));
    const auto inWindow = window.getLocalArea (window.getContent(), window.getContent()->getLocalBounds().toFloat());
    EXPECT_FLOAT_EQ (inWindow.getX(), 3.75f);
    EXPECT_FLOAT_EQ (inWindow.getY(), 27.5f);
    // The buttons are placed from the right edge: 383 - 2 - 20 = 361 for the close button, then
    // 361 - 2 - 20 = 339 for the desktop button.
    EXPECT_EQ (window.closeButton.getBounds(), juce::Rectangle<int> (361, 2, 20, 20));
    EXPECT_EQ (window.desktopButton.getBounds(), juce::Rectangle<int> (339, 2, 20, 20));

    // The panel growing grows the window.
    window.getContent()->setSize (400, 100);
    // 400 x 100 scales to 500 x 125, plus the same 8 and 32.
    EXPECT_EQ (window.getWidth(), 508);
    EXPECT_EQ (window.getHeight(), 157);
}

namespace
{
struct PressCase
{
    const char* where;
    bool onContent;
    float y;
    bool popsOut;
};

class SettingsWindowPress : public SettingsWindowTest, public testing::WithParamInterface<PressCase>
{
};
} // namespace

TEST_P (SettingsWindowPress, OnlyTheTitleBarPopsTheWindowOut)
{
    auto* window = new SettingsWindow ("Mods", makePanel (300, 200), 1.0f);
    juce::Component::SafePointer<SettingsWindow> watch (window);
    juce::Component parent;
    parent.setSize (800, 600);
    parent.addAndMakeVisible (window);

    const auto& c = GetParam();
    auto& originator = c.onContent ? *window->getContent() : static_cast<juce::Component&> (*window);
    window->mouseDown (pressOn (*window, originator, { 50.0f, c.y }));

    EXPECT_EQ (window->isOnDesktop(), c.popsOut);
    EXPECT_EQ (window->getParentComponent() == &parent, !c.popsOut);
    EXPECT_EQ (window->desktopButton.isVisible(), !c.popsOut);
    EXPECT_EQ (SettingsWindow::getPoppedOutComponents().contains (window), c.popsOut);
    // The window is still a child of parent, which does not delete its children, so the test must.
    if (!c.popsOut)
        delete window;
    else
    {
        // A popped-out window owns itself: "X" still closes it.
        window->closeButton.triggerClick();
        // triggerClick only posts the click, so the window is deleted later, while messages run.
        ASSERT_TRUE (parvane::test::runUntil ([&] { return watch == nullptr; }));
        EXPECT_TRUE (SettingsWindow::getPoppedOutComponents().isEmpty());
    }
}

// The limit lies between y = 29 and y = 30. The last case presses at y = 10, inside the title
// bar's height, yet must not pop out: the originator counts as well as the position.
INSTANTIATE_TEST_SUITE_P (Presses, SettingsWindowPress,
                          testing::Values (PressCase{ "title bar", false, 10.0f, true },
                                           PressCase{ "just above the panel", false, 29.0f, true },
                                           PressCase{ "below the title bar", false, 30.0f, false },
                                           PressCase{ "on the panel", true, 10.0f, false }));

TEST_F (SettingsWindowTest, PopsOutOnItsOwnWhenTheProgramIsNotActive)
{
    auto* window = new SettingsWindow ("Mods", makePanel (300, 200), 1.0f);
    juce::Component::SafePointer<SettingsWindow> watch (window);
    juce::Component parent;
    parent.addAndMakeVisible (window);

    // Messages run for a while with the program active first, to show that it is the change of
    // active below that pops the window out.
    parvane::test::runUntil ([] { return false; }, 250);
    EXPECT_FALSE (window->isOnDesktop());

    active = false;
    ASSERT_TRUE (parvane::test::runUntil ([&] { return watch != nullptr && watch->isOnDesktop(); }, 1000));
    EXPECT_EQ (window->getParentComponent(), nullptr);
}

TEST_F (SettingsWindowTest, HidingThePanelDeletesTheWindowAndItsScreen)
{
    auto* panel = makePanel (200, 100);
    juce::Component::SafePointer<juce::Component> watchPanel (panel);
    auto* window = new SettingsWindow ("Parameter", panel, 1.25f);
    juce::Component::SafePointer<SettingsWindow> watchWindow (window);
    juce::Component::SafePointer<Screen> screen (new Screen (window));

    panel->setVisible (false);
    // Ownership is nested, screen over window over panel, so hiding the innermost must bring down
    // all three.
    ASSERT_TRUE (parvane::test::runUntil ([&] { return watchWindow == nullptr && screen == nullptr; }));
    EXPECT_EQ (watchPanel, nullptr);
}

TEST_F (SettingsWindowTest, PoppingOutOfAScreenLeavesOneOwnerAndRemovingAllDeletesIt)
{
    auto* panel = makePanel (200, 100);
    juce::Component::SafePointer<juce::Component> watchPanel (panel);
    auto* window = new SettingsWindow ("Parameter", panel, 1.25f);
    juce::Component::SafePointer<SettingsWindow> watchWindow (window);
    juce::Component::SafePointer<Screen> screen (new Screen (window));

    // Until this call the screen owns the window; afterwards it must close without deleting it.
    SettingsWindow::popOutToDesktop (window);
    // The screen lets go of the window and closes; the window lives on, on the desktop.
    ASSERT_TRUE (parvane::test::runUntil ([&] { return screen == nullptr; }));
    ASSERT_NE (watchWindow, nullptr);
    EXPECT_TRUE (window->isOnDesktop());

    // Another popped-out component that its owner destroys is never reached through the list.
    auto other = std::make_unique<juce::Component>();
    other->setSize (50, 50);
    SettingsWindow::popOutToDesktop (other.get());
    // kept stays owned by its unique_ptr, so removeAllFromDesktop may take it off the desktop but
    // must not delete it, whereas it does delete the SettingsWindow.
    auto kept = std::make_unique<juce::Component>();
    kept->setSize (50, 50);
    SettingsWindow::popOutToDesktop (kept.get());
    // The three are window, other and kept. Destroying other next must not leave a pointer that
    // removeAllFromDesktop would follow.
    EXPECT_EQ (SettingsWindow::getPoppedOutComponents().size(), 3);
    other.reset();

    SettingsWindow::removeAllFromDesktop();
    EXPECT_EQ (watchWindow, nullptr);
    EXPECT_EQ (watchPanel, nullptr);
    EXPECT_FALSE (kept->isOnDesktop());
    EXPECT_TRUE (SettingsWindow::getPoppedOutComponents().isEmpty());
}

// A going instance's processors take their windows now, in an overlay (which goes with its window)
// or popped out; the windows of other processors, and those of none, stay.
TEST_F (SettingsWindowTest, ClosingTheWindowsOfSomeProcessorsLeavesTheOthers)
{
    parvane::test::BareProcessor going ("Going"), other ("Other");
    juce::Component::SafePointer<Screen> overlay (
        new Screen (new SettingsWindow ("Mods", makePanel (100, 100), 1.0f, &going)));
    juce::Component::SafePointer<SettingsWindow> poppedOut (
        new SettingsWindow ("Save Preset", makePanel (100, 100), 1.0f, &going));
    SettingsWindow::popOutToDesktop (poppedOut);
    juce::Component::SafePointer<SettingsWindow> others (
        new SettingsWindow ("Mods", makePanel (100, 100), 1.0f, &other));
    SettingsWindow::popOutToDesktop (others);
    juce::Component::SafePointer<SettingsWindow> nobodys (new SettingsWindow ("Parameter", makePanel (100, 100), 1.0f));
    SettingsWindow::popOutToDesktop (nobodys);

    // No messages run between this call and the checks, so the deletions must be complete when it
    // returns, unlike closing with the button.
    SettingsWindow::closeWindowsOf ({ &going });
    EXPECT_EQ (overlay, nullptr);
    EXPECT_EQ (poppedOut, nullptr);
    ASSERT_NE (others, nullptr);
    EXPECT_TRUE (others->isOnDesktop());
    // The two remaining windows are left to removeAllFromDesktop in TearDown.
    ASSERT_NE (nobodys, nullptr);
    EXPECT_TRUE (nobodys->isOnDesktop());
}
