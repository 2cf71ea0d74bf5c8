#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

// The recent incoming MIDI messages of the process, newest first, one per row; a click selects a
// row's message (the parameter editor learns it). Rows of the same controller or note as the
// selected message are highlighted.
//
// Message thread. The audio thread records the messages into the shared data's recent-MIDI ring;
// this view reads it without a lock every 100 ms and repaints only when it changed. The ring starts
// full of placeholder note-ons; only messages that really arrived are listed.
class MidiMonitor : public juce::Component, public juce::Timer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    // Rows are drawn and hit at the same pitch, so a click selects the row under it; ten rows fit a
    // monitor of 200 pixels.
    static constexpr int rowHeight = 20;
    static constexpr int numRows = 10;
    static constexpr const char* emptyText = "last message received";

    const juce::MidiMessage& getSelectedMessage() const noexcept { return selected; }
    // The messages as shown, newest first.
    juce::Array<juce::MidiMessage> getMessagesNewestFirst() const;
    // Whether the two are the same controller, or the same note, on the same channel.
    static bool isSameControl (const juce::MidiMessage& a, const juce::MidiMessage& b);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    std::shared_ptr<MySharedData> shared;
    juce::MidiMessage selected;
    bool hasSelection = false;
    juce::Array<juce::MidiMessage> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
