#pragma once

namespace juce
{
class Component;
}

// Hands X events that Xlib has already read off the display connection to JUCE's dispatcher.
//
// JUCE 7 on Linux dispatches X events when the connection's socket has data to read. Every round
// trip to the X server (JUCE makes several per frame) also reads whatever events are waiting into
// Xlib's own queue; the socket is then empty, and those events wait there until something else
// arrives, which on a quiet display may be never: a window manager's close request stayed
// unhandled. Called now and then on the message thread, poke() sends the window a message of no
// meaning when events wait in Xlib's queue; the server's copy of it wakes the dispatcher, which then
// drains the whole queue. On other systems it does nothing.
//
// Threads: message thread only.
namespace XEventWake
{
// True when events were waiting and the window was sent the wake-up.
bool poke (juce::Component& window);
} // namespace XEventWake
