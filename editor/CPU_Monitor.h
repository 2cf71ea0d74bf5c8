#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

// The processing-load meter: a bar and a percentage of the processor's last measured load. A rise
// shows at once, a fall decays by 5 % of the difference per repaint. The top processor's header
// shows it; its timer repaints nothing while it has no area or is not on the screen.
//
// Message thread; the load is an atomic the audio thread writes.
class CPU_Monitor : public juce::Component, public juce::Timer
{
public:
    explicit CPU_Monitor (InternalPlugin* processor);
    ~CPU_Monitor() override;

    // One smoothing step towards the load; NaN leaves the value unchanged. Returns the new value.
    float update (float load);
    float getSmoothedLoad() const noexcept { return smoothed; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    juce::WeakReference<InternalPlugin> processor;
    float smoothed = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPU_Monitor)
};
