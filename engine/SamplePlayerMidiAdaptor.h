#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

class SamplePlayer;

// Turns changes of the player's parameters (the deck view's buttons, MIDI learn, host automation)
// into player actions: recording, stopping, stacking, clearing, cue clearing and tempo updates.
//
// Changes heard on the message thread act at once. Changes heard on any other thread (the audio
// thread for MIDI learn and host automation) only note the latest value of that parameter and
// leave the action to the message thread (dispatchPending, from the player's work timer): the
// actions stop threads, clear or allocate storage and send messages, none of which the audio
// thread may do.
class SamplePlayerMidiAdaptor : public juce::AudioProcessorParameter::Listener
{
public:
    // Message thread: listens to every parameter of the player's list.
    explicit SamplePlayerMidiAdaptor (SamplePlayer& player);
    ~SamplePlayerMidiAdaptor() override;

    // Any thread; index is the parameter's index in the player's list, newValue normalised 0..1.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // Message thread: carries out the changes noted on other threads, oldest parameter first.
    void dispatchPending();

private:
    static constexpr int maxTracked = 64;

    void react (int parameterIndex, float newValue);

    SamplePlayer& player;
    std::array<std::atomic<float>, maxTracked> pendingValues{};
    std::atomic<std::uint64_t> pendingMask{ 0 };
    // A reaction that changes another parameter does not set off that parameter's reaction.
    bool isReacting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerMidiAdaptor)
};
