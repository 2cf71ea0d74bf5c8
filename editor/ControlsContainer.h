#pragma once

#include "editor/DynamicControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The chain's "Control" row: its sections as buttons in columns, or one section's row (built by the
// chain) as content with a back button to the list. Delete or Backspace clears the content, or,
// with the list shown, asks the owner to remove the container.
//
// Message thread only.
class ControlsContainer : public DynamicControl, public juce::Button::Listener, public juce::ChangeListener
{
public:
    static constexpr int minButtonHeight = 20;
    static constexpr int maxButtonHeight = 25;
    static constexpr int buttonWidth = 70;

    explicit ControlsContainer (EffectsHost* chain);
    ~ControlsContainer() override;

    void buttonClicked (juce::Button* button) override;
    // Shows c (taking ownership) in place of the list or of the previous content; null does nothing.
    void setContent (juce::Component* c);
    void clearContent();
    juce::Component* getContent() const noexcept { return content.get(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    juce::String getTooltip() override;
    using DynamicControl::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }

    juce::OwnedArray<juce::TextButton> sectionButtons;
    juce::DrawableButton backButton{ "load", juce::DrawableButton::ImageFitted };

private:
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
