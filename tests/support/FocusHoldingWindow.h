#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace parvane::test
{
// A top-level window for tests about the keyboard focus. Its peer is the test's own, not the
// display's: the window counts as focused at all times, so the focus moves between its components
// exactly when the test moves it, at once and without the message loop. A window of the display
// gets the focus only once the server has mapped it, and loses it whenever another program on the
// same display (another test process sharing the virtual display) takes it.
//
// Nothing is drawn. The window is on the desktop from construction to destruction. Message thread.
class FocusHoldingWindow : public juce::Component
{
public:
    explicit FocusHoldingWindow (juce::Rectangle<int> bounds);
    ~FocusHoldingWindow() override;

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;

private:
    class Peer;

    JUCE_DECLARE_NON_COPYABLE (FocusHoldingWindow)
};
} // namespace parvane::test
