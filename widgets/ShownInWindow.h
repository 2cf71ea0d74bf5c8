#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Whether c and all its parents are visible and the outermost of them is on the desktop: what
// juce::Component::isShowing answers, without its last question, whether the window is minimised.
//
// On X11 that question is a round trip to the server. A round trip reads whatever events wait on
// the connection into Xlib's own queue, and JUCE's message loop, which waits on the socket, does not
// see them there until more data arrives. Timers and paints that asked isShowing many times a
// second kept the message thread in round trips, and the window's input (a close request among it)
// stayed unread. A minimised window's components then still count as shown, which costs them a
// cheap timer tick at most.
//
// Message thread.
inline bool isShownInWindow (const juce::Component& c)
{
    for (const auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (!p->isVisible())
            return false;
        if (p->getParentComponent() == nullptr)
            return p->isOnDesktop();
    }
    return false;
}
