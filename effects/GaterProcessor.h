#pragma once

#include "effects/ChanceSequence.h"
#include "frame/InternalPlugin.h"
#include "modulation/ADSRMod.h"

// The internal effect "Chance Gate" (type 32): a gate on a grid of sixteen sixteenth notes (four
// quarter notes, whatever the metre). Whenever the shared transport enters a new step, a draw
// against that step's probability opens the gate (the envelope restarts its attack) or closes it
// (the envelope releases). The envelope's level is the gate's linear gain, applied through a mixing
// strip that smooths it further: open is unity, never more; closed is -80 dB.
//
// Decisions and gain changes happen once per block: a step that begins inside a block is acted on
// at the next block that sees the new step number.
//
// Parameters by index: 0 "Attack" and 1 "Release", the envelope's own. State: "prob0".."prob15".
//
// Threads: processing on the audio thread; the step editor writes the probabilities and reads
// currentStep without locks (see ChanceSequence).
class GaterProcessor : public InternalPlugin
{
public:
    static constexpr int gridSteps = 16;
    // The closed gate's gain (-80 dB).
    static constexpr float closedGain = 1.0e-4f;

    // Message thread.
    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // The step of a position in quarter notes: sixteenths, modulo 16 with the sign of the position
    // (pre-roll at or below -0.25 gives a negative step, whose probability reads as 0).
    static int stepOf (double ppq) noexcept;

    ChanceSequence sequence;
    ADSRMod envelope;
    AudioNode gateNode{ "" };

private:
    // The step the previous block saw. Kept as a step, not as a rounded position: a position just
    // short of a boundary, rounded, can land on it and hide the next step's draw.
    int previousStep = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
