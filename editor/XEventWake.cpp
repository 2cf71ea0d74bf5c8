// This source declares JUCE's X11 classes, which its headers show only on request, so it is
// compiled without the precompiled JUCE headers (see CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/XEventWake.h"

bool XEventWake::poke (juce::Component& window)
{
#if JUCE_LINUX
    auto* peer = window.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
        return false;
    auto* display = system->getDisplay();
    auto* x = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Only what is already in Xlib's queue: no reading from the socket, no round trip.
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return false;
    // Interned once: Xlib caches atoms, but the first lookup is a round trip.
    static const Atom wakeType = x->xInternAtom (display, "PARVANE_WAKE", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) peer->getNativeHandle();
    event.xclient.message_type = wakeType;
    event.xclient.format = 32;
    x->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x->xFlush (display);
    return true;
#else
    juce::ignoreUnused (window);
    return false;
#endif
}
