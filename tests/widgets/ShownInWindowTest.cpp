/*
 * Compares isShownInWindow, for a child nested two levels below a window, with JUCE's own
 * isShowing over combinations of visibility flags and desktop presence.
 */
#include "widgets/ShownInWindow.h"

#include <gtest/gtest.h>

namespace
{
struct ShownCase
{
    bool onDesktop, windowVisible, parentVisible, childVisible;
};

class ShownInWindowTest : public ::testing::TestWithParam<ShownCase>
{
};

// Agrees with juce::Component::isShowing for a window that is not minimised.
TEST_P (ShownInWindowTest, AgreesWithJucesAnswerForAWindowOnScreen)
{
    const auto c = GetParam();
    juce::Component window, parent, child;
    window.setBounds (0, 0, 200, 100);
    window.addChildComponent (parent);
    parent.addChildComponent (child);
    parent.setVisible (c.parentVisible);
    child.setVisible (c.childVisible);
    window.setVisible (c.windowVisible);
    if (c.onDesktop)
        window.addToDesktop (0);

    // The first check ties the result to JUCE and the second to the four flags, so the two
    // functions cannot agree on a wrong answer unnoticed.
    EXPECT_EQ (isShownInWindow (child), child.isShowing());
    EXPECT_EQ (isShownInWindow (child), c.onDesktop && c.windowVisible && c.parentVisible && c.childVisible);
    if (c.onDesktop)
        window.removeFromDesktop();
}

// One case has everything true, then four each turn off a single condition, so each is shown to
// matter by itself.
INSTANTIATE_TEST_SUITE_P (Chains, ShownInWindowTest,
                          ::testing::Values (ShownCase{ true, true, true, true }, ShownCase{ false, true, true, true },
                                             ShownCase{ true, false, true, true }, ShownCase{ true, true, false, true },
                                             ShownCase{ true, true, true, false }));
} // namespace
