#pragma once

#include "modulation/AutoMod.h"
#include "dsp/Curve.h"

// The MIDI modulator: maps a level (its render state's input level) through its Curve. The
// modulation pass does not render it and nothing feeds MIDI values to it yet; `midiType` names
// the intended source (0 "Velocity", 1 "Aftertouch", 2 "MPE X", 3 "MPE Y", 4 "Note", 5 "Release").
class MidiMod : public AutoMod, public juce::ChangeListener
{
public:
    // Message or loader thread.
    MidiMod();
    ~MidiMod() override;

    // Audio thread.
    void process (ModState& state) override;
    bool readsInputLevel() const noexcept override { return true; }
    // Loader or message thread.
    void restoreState (const juce::ValueTree& tree) override;
    void saveState (juce::ValueTree& tree) override;
    std::unique_ptr<juce::Component> createEditor() override;

    Curve curve;
    std::atomic<int> midiType{ 0 };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }
};
