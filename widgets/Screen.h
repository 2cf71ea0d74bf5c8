#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A darkened, always-on-top desktop window over the main display's work area that holds one
// pop-up panel in its centre. Clicking the darkened area closes it.
//
// Callers create it with new and forget the pointer: it deletes itself when the user clicks
// outside the panel, when the panel hides itself, is moved to another parent or is deleted, and at
// shutdown. The deletion is deferred to the message loop, because the events that close it usually
// arrive while the panel's own code (a close button's handler) is still running.
//
// Message thread only.
class Screen : public juce::Component, public juce::ComponentListener, public juce::DeletedAtShutdown
{
public:
    // Takes ownership of content (may be null); shows the overlay at once.
    explicit Screen (juce::Component* content);
    ~Screen() override;

    juce::Component* getContent() const noexcept { return content.get(); }
    // Whether a deferred deletion has been asked for.
    bool isClosing() const noexcept { return closing; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    // The panel moved to another parent (also seen through childrenChanged while showing).
    void componentParentHierarchyChanged (juce::Component&) override;

    // Whether screens become desktop windows. Headless test runs switch it off: JUCE 7's X11 peer
    // queries window-manager atoms that a bare X server without a window manager does not have.
    static inline bool usesDesktopWindow = true;

    static constexpr int defaultPanelWidth = 300;
    static constexpr int defaultPanelHeight = 450;

private:
    // Forgets the panel without deleting it.
    void releaseContent();
    void closeSoon();
    void centreContent();

    std::unique_ptr<juce::Component> content;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
