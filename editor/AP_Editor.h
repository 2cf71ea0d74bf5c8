#pragma once

#include "editor/AP_Layout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class ColorShiftingComponent;
class InternalPlugin;
class MySharedData;

// The editor of every processor: the header bar and the processor's panel (AP_Layout) scaled as one
// piece to the window at a fixed aspect ratio, from 1x (a quarter for panels that allow the mini
// view, where the panel shows alone) up to 2.5x. An effect may free the constrainer's aspect ratio
// (and widen its limits) after building the editor: the window then takes any size within them, the
// pair scaled by the tighter direction and the panel laid out larger in the other. It restores its
// width and, for the top-level processor, the colour seed from the processor's settings, and saves
// them when it closes. While the processor's "Live" parameter is on, any press in the editor switches
// the processor on until the mouse is released. Single-character keys stop here rather than reach
// the host.
//
// Message thread. The processor must outlive the editor (JUCE's editor contract); the frame's own
// code still holds it weakly.
class AP_Editor : public juce::AudioProcessorEditor, public juce::Timer, public juce::ChangeListener
{
public:
    // Takes ownership of panel (may be null); processor must not be null.
    AP_Editor (ColorShiftingComponent* panel, InternalPlugin* processor);
    ~AP_Editor() override;

    void setPresetControlsVisible (bool shouldBeVisible);
    bool arePresetControlsVisible() const noexcept { return layout.arePresetControlsVisible(); }
    // A header component the caller keeps owning (see AP_Layout::addExtraComponent).
    void addHeaderComponent (juce::Component* c);

    ColorShiftingComponent* getPanel() const;
    InternalPlugin* getProcessor() const noexcept { return processor.get(); }
    AP_Layout& getLayout() noexcept { return layout; }

    // The height of the tallest display's work area, which an editor never exceeds when it opens.
    // Replaceable (tests state the display).
    static std::function<int()>& tallestDisplayHeight();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void timerCallback() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    static constexpr float miniViewThreshold = 0.985f;
    static constexpr float miniViewScale = 0.25f, maximumScale = 2.5f;

    // Windows' renderer switch; shown only in debug mode and does nothing on this platform.
    juce::TextButton rendererButton{ "D2D" };

private:
    void saveSettings();
    // Message thread, on closing: see the definition.
    void showUserColourAgain();

    juce::WeakReference<InternalPlugin> processor;
    AP_Layout layout;
    std::shared_ptr<MySharedData> shared;
    // The seed the look and feel showed once this editor was built (an effect's palette, or the
    // program's colour), as text.
    juce::String seedAtOpening;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
