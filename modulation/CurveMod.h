#pragma once

#include "modulation/AutoMod.h"
#include "dsp/Curve.h"

// The curve modulator: plays its Curve over "Rate" (ms, or measures in its "meas" mode) once per
// rising input (crossing 0.5), or in a loop with "Loop Mode" on, scaled by "Depth". Render state:
// scratch[0] the previous block's input level, stageTime ms into the run, running.
class CurveMod : public AutoMod, public juce::ChangeListener
{
public:
    // Message or loader thread.
    CurveMod();
    ~CurveMod() override;

    // Audio thread.
    void process (ModState& state) override;
    bool readsInputLevel() const noexcept override { return true; }
    // Loader or message thread.
    void restoreState (const juce::ValueTree& tree) override;
    void saveState (juce::ValueTree& tree) override;
    std::unique_ptr<juce::Component> createEditor() override;

    // Any thread: the length of one run in ms for the state's tempo.
    double runLengthMs (const ModState& state) const noexcept;

    Curve curve;
    MidiParam* rateParam = nullptr;
    MidiParam* depthParam = nullptr;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }
};
