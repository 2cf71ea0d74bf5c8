#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MySharedData;
namespace juce
{
class AudioProcessor;
}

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
// A window opened for a processor names it (the processor whose panel, presets or chain it shows).
// When a plug-in instance goes, closeWindowsOf takes the windows of its processors away at once,
// popped out or in their overlay, and leaves those of other instances in the same host alone.
//
// Message thread, or a thread holding the message-manager lock (a host destroying an instance on a
// thread of its own).
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public juce::Timer,
                       public juce::FocusChangeListener
{
public:
    // Takes ownership of content (not null). owner: the processor the window is opened for, or null
    // for one that belongs to no processor; it is compared, never used.
    SettingsWindow (juce::String title, juce::Component* content, float scale,
                    const juce::AudioProcessor* owner = nullptr);
    ~SettingsWindow() override;

    // Any component may be popped out (the account login view uses it too). Nothing when it is
    // already on the desktop; otherwise it leaves its parent and becomes a temporary desktop window
    // at the same place on the screen, remembered in the process-wide list, in front with focus.
    static void popOutToDesktop (juce::Component* c);
    // Takes every popped-out component off the desktop: popped-out settings windows are deleted
    // with their panels (nothing else owns them); other components stay with their owners.
    static void removeAllFromDesktop();
    // Deletes, now, every settings window opened for one of processors (with its overlay, when it
    // is in one); the other windows stay.
    static void closeWindowsOf (const juce::Array<const juce::AudioProcessor*>& processors);
    // The popped-out components still alive.
    static juce::Array<juce::Component*> getPoppedOutComponents();

    // Whether the program is the active one (a component of it has keyboard focus and it is the
    // foreground process); while it is not, embedded windows pop out. Replaceable: a virtual display
    // has no focus, so tests state it.
    static std::function<bool()>& applicationIsActive();

    juce::Component* getContent() const noexcept { return content.get(); }
    float getScale() const noexcept { return scale; }
    const juce::String& getTitle() const noexcept { return title; }
    const juce::AudioProcessor* getOwner() const noexcept { return owner; }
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
    const juce::AudioProcessor* const owner;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
