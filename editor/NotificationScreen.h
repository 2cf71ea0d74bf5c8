#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

// The header's busy overlay: a dimmed cover over the whole editor with a small box that says what
// the processor is doing while it saves a preset (" Saving ", or " Uploading " while its content
// client also sends a request), with dots that count up every 100 ms. It shows itself exactly while
// there is such a text and hides otherwise; loads, downloads and background requests have their
// own displays or none and show no overlay. It never takes the mouse.
//
// Message thread. The processor is held weakly: once it is gone the overlay stays hidden.
class NotificationScreen : public ColorShiftingComponent, public juce::Timer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    // What the overlay says now; empty when it has nothing to say.
    juce::String getStatusText() const;
    int getDotCount() const noexcept { return dots; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    juce::WeakReference<InternalPlugin> processor;
    int dots = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
