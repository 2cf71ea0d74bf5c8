#pragma once

#include <gtest/gtest.h>

namespace parvane::test
{
// A listener to append to gtest's: a test that showed a notice takes its toast window with it, so no
// later test in the process finds one over its windows. Once any editor exists every notice is a
// toast, a window always on top that lies over the middle of the screen for two seconds; and a
// window of this program under a visible window of its own is no target for the mouse (JUCE's hit
// test of a window asks whether a window in front covers the point, whatever that window does with
// clicks), so a press a later test sends to a control under the toast reaches nothing. A toast
// goes on the desktop at the first message-loop run after it was asked for, which may be the next
// test's: the listener runs the loop that far itself. The listeners own it.
testing::TestEventListener* makeLeftoverToastsRemover();
} // namespace parvane::test
