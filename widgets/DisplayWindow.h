#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A toast: a short message that puts itself on the desktop centred over its owner, shrinks to
// half its size around its centre while fading out over two seconds, and deletes itself.
//
// Created with new and forgotten; it owns itself (and goes at shutdown at the latest). Message
// thread: showToastMessage hands texts from other threads to the message thread first.
class DisplayWindow : public ColorShiftingComponent, public juce::Timer, public juce::DeletedAtShutdown
{
public:
    // owner: the component to centre over; null centres over the active top-level window, else
    // over the main display.
    explicit DisplayWindow (juce::String message, juce::Component* owner = nullptr);
    ~DisplayWindow() override;

    // Message thread, once the user interface exists: every notice (showToastMessage) is shown
    // as a toast from then on.
    static void installAsToastPresenter();

    const juce::String& getMessage() const noexcept { return message; }
    float getTicks() const noexcept { return ticks; }

    static constexpr int durationMs = 2000;
    static constexpr int tickMs = 50;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    float ticks = 0.0f;
    juce::String message;
    std::unique_ptr<juce::ComponentAnimator> animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
