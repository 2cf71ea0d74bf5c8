/*
 * Checks that a Screen sizes and centres the panel it is given, and closes when the area around
 * the panel is clicked or when the panel is hidden, moved to another parent or deleted. Closing
 * has two steps: isClosing turns true first, and the object itself goes only once messages run, so
 * the tests call runPendingMessages before they expect nullptr. SafePointers make those deletions
 * visible.
 */
#include "widgets/Screen.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// Screens stay plain components here: the test display has no window manager.
class ScreenTest : public testing::Test
{
protected:
    // The flag is static and so outlives a test; TearDown puts it back to true.
    void SetUp() override { Screen::usesDesktopWindow = false; }
    void TearDown() override { Screen::usesDesktopWindow = true; }
};

void runPendingMessages()
{
    // Stops as soon as the queue is empty; the cap of 50 keeps a component that goes on posting
    // messages from hanging the test.
    for (int i = 0; i < 50 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::MouseEvent clickOn (juce::Component& c, juce::Point<float> where)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST_F (ScreenTest, GivesAPanelWithoutWidthTheDefaultSizeCentred)
{
    // No size is set, so the panel's width of 0 brings in the default 300 x 450.
    auto* panel = new juce::Component();
    juce::Component::SafePointer<juce::Component> watch (panel);
    juce::Component::SafePointer<Screen> screen (new Screen (panel));

    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_EQ (panel->getHeight(), 450);
    EXPECT_EQ (panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());
    EXPECT_TRUE (screen->isVisible());

    // Clicking inside the panel does not close; the darkened area does.
    screen->mouseDown (clickOn (*panel, { 5.0f, 5.0f }));
    EXPECT_FALSE (screen->isClosing());
    screen->mouseDown (clickOn (*screen, { 1.0f, 1.0f }));
    EXPECT_TRUE (screen->isClosing());
    runPendingMessages();
    EXPECT_EQ (screen.getComponent(), nullptr);
    EXPECT_EQ (watch.getComponent(), nullptr);
}

TEST_F (ScreenTest, HidingThePanelClosesTheScreenAndDeletesThePanel)
{
    auto* panel = new juce::Component();
    panel->setSize (200, 100);
    juce::Component::SafePointer<juce::Component> watch (panel);
    juce::Component::SafePointer<Screen> screen (new Screen (panel));
    EXPECT_EQ (panel->getWidth(), 200);

    panel->setVisible (false); // a close button's handler; the panel is still alive after it
    EXPECT_NE (watch.getComponent(), nullptr);
    runPendingMessages();
    EXPECT_EQ (screen.getComponent(), nullptr);
    EXPECT_EQ (watch.getComponent(), nullptr);
}

TEST_F (ScreenTest, MovingThePanelElsewhereKeepsThePanel)
{
    auto* panel = new juce::Component();
    juce::Component::SafePointer<Screen> screen (new Screen (panel));
    juce::Component other;
    // Adding the panel to another parent takes it out of the screen, which must then give up
    // ownership: getContent is null and closing leaves the panel alive.
    other.addChildComponent (panel);
    ASSERT_NE (screen.getComponent(), nullptr);
    EXPECT_TRUE (screen->isClosing());
    EXPECT_EQ (screen->getContent(), nullptr);
    runPendingMessages();
    EXPECT_EQ (screen.getComponent(), nullptr);
    EXPECT_EQ (panel->getParentComponent(), &other);
    // A juce::Component does not delete its children, so the test frees the panel itself.
    delete panel;
}

TEST_F (ScreenTest, APanelDeletedElsewhereClosesTheScreen)
{
    auto* panel = new juce::Component();
    juce::Component::SafePointer<Screen> screen (new Screen (panel));
    delete panel;
    runPendingMessages();
    EXPECT_EQ (screen.getComponent(), nullptr);
}
