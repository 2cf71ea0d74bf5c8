#pragma once

#include "modulation/AutoMod.h"
#include "dsp/WaveGenerator.h"

// The LFO modulator: reads one cycle of a band-limited wave table per period of "Freq" (Hz, or
// measures in its "meas" mode) with "Amp", "Phase" and "Skew". With "Sync" on, each block starts at
// the transport's position in cycles. Its running phase (radians) lives in scratch[0] of the render
// state, so a retyped modulator hands it on.
class WaveGenMod : public AutoMod, public juce::ChangeListener
{
public:
    // Message or loader thread: makes the generator and starts its first render.
    WaveGenMod();
    ~WaveGenMod() override;

    // Audio thread.
    void process (ModState& state) override;
    // Loader or message thread.
    void restoreState (const juce::ValueTree& tree) override;
    void saveState (juce::ValueTree& tree) override;
    std::unique_ptr<juce::Component> createEditor() override;

    // Message thread: the generator's phase step for its display, from "Freq".
    void updateFrequency();
    // Any thread: the frequency in Hz for the state's tempo.
    double frequencyHz (const ModState& state) const noexcept;

    std::shared_ptr<WaveGenerator> generator;
    MidiParam* freqParam = nullptr;
    MidiParam* ampParam = nullptr;
    MidiParam* offsetParam = nullptr;
    MidiParam* phaseParam = nullptr;
    MidiParam* skewParam = nullptr;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
};
