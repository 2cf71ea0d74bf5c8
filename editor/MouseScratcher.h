#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

class LinkedTurntable;

// Turns mouse positions into a turntable's scratch speed: the position moves linearly to each new
// target over 6 ticks of 5 ms, and every tick sets the speed to the step taken / 6. The timer runs
// only while a scratch is held, so an idle disc costs nothing.
//
// Message thread only; the turntable is not owned (null: nothing happens).
class MouseScratcher : public juce::Timer
{
public:
    static constexpr int tickMs = 5;
    static constexpr int smoothingSteps = 6;

    explicit MouseScratcher (LinkedTurntable* turntable);
    ~MouseScratcher() override;

    void startScratch (float position);
    void setScratchTarget (float position);
    void stopScratch();
    void timerCallback() override;

    bool isActive() const noexcept { return active; }
    float getCurrentPosition() const noexcept { return position.getCurrentValue(); }
    float getTargetPosition() const noexcept { return position.getTargetValue(); }

private:
    LinkedTurntable* turntable;
    bool active = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> position;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouseScratcher)
};
