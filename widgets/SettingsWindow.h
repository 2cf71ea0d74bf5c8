#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MySharedData;

// The frame of a secondary panel (the modulation rack, a parameter's editor, audio settings, preset
// panels): a title bar with a close button "X" and a pop-out button, and the panel below it, drawn
// scaled by the given scale times the desktop's global scale.
//
// Ownership: while embedded, the window's parent owns it (normally a Screen overlay, which deletes
// itself and the window when the window goes). Once popped out to the desktop it owns itself: it
// deletes itself on "X", when its panel hides itself, and when removeAllFromDesktop takes the
// popped-out windows off the screen. Its own deletions are posted to the message loop, because they
// are asked for from inside its buttons' and panel's handlers; whoever deletes it first wins.
//
// Message thread.
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public juce::Timer,
                       public juce::FocusChangeListener
{
public:
    // Takes ownership of content (not null).
    SettingsWindow (juce::String title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    // Any component may be popped out (the account login view uses it too). Nothing when it is
    // already on the desktop; otherwise it leaves its parent and becomes a temporary desktop window
    // at the same place on the screen, remembered in the process-wide list, in front with focus.
    static void popOutToDesktop (juce::Component* c);
    // Takes every popped-out component off the desktop: popped-out settings windows are deleted
    // with their panels (nothing else owns them); other components stay with their owners.
    static void removeAllFromDesktop();
    // The popped-out components still alive.
    static juce::Array<juce::Component*> getPoppedOutComponents();

    // Whether the program is the active one (a component of it has keyboard focus and it is the
    // foreground process); while it is not, embedded windows pop out. Replaceable: a virtual display
    // has no focus, so tests state it.
    static std::function<bool()>& applicationIsActive();

    juce::Component* getContent() const noexcept { return content.get(); }
    float getScale() const noexcept { return scale; }
    const juce::String& getTitle() const noexcept { return title; }
    // For a panel that follows what it shows (the effect chain view follows the selection).
    void setTitle (const juce::String& newTitle);
    // Posts the window's deletion; nothing happens twice.
    void closeSoon();

    static constexpr int titleBarHeight = 24;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void componentVisibilityChanged (juce::Component&) override;
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override {}

    juce::TextButton closeButton{ "X" };
    juce::DrawableButton desktopButton{ "Desktop", juce::DrawableButton::ImageFitted };

private:
    std::shared_ptr<MySharedData> shared;
    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::ComponentDragger dragger;
    float scale = 1.0f;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
