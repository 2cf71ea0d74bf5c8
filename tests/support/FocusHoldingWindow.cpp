/*
 * Puts a component on the JUCE desktop with a peer that has no native window behind it. The
 * constructor's addToDesktop makes JUCE ask createNewPeer for the Peer, which then keeps the
 * bounds in memory, reports itself focused and leaves most window requests without effect.
 */
#include "support/FocusHoldingWindow.h"

namespace parvane::test
{
class FocusHoldingWindow::Peer : public juce::ComponentPeer
{
public:
    Peer (juce::Component& owner, int styleFlags)
        : juce::ComponentPeer (owner, styleFlags)
        , bounds (owner.getBounds())
    {
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    // Offsets by the window's corner: in a window at (100, 50), local (10, 5) is global (110, 55).
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> localPos, bool) const override
    {
        return bounds.withZeroOrigin().contains (localPos);
    }
    OptionalBorderSize getFrameSizeIfPresent() const override { return OptionalBorderSize (juce::BorderSize<int>()); }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    // On false, JUCE would take the component off the desktop and make a new peer.
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override { handleBroughtToFront(); }
    void toBehind (juce::ComponentPeer*) override {}
    // JUCE completes a focus change only if the peer reports focus right after grabFocus, which
    // can therefore be empty.
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
};

FocusHoldingWindow::FocusHoldingWindow (juce::Rectangle<int> bounds)
{
    // Set before addToDesktop, since Peer's constructor copies the owner's bounds.
    setBounds (bounds);
    setVisible (true);
    addToDesktop (0);
}

FocusHoldingWindow::~FocusHoldingWindow()
{
    // Deletes the peer, which JUCE owns and which refers to this component, while the derived
    // object is still whole.
    removeFromDesktop();
}

juce::ComponentPeer* FocusHoldingWindow::createNewPeer (int styleFlags, void*)
{
    return new Peer (*this, styleFlags);
}
} // namespace parvane::test
