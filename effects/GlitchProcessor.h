#pragma once

#include "effects/AutoFilterProcessor.h"
#include "effects/ChanceSequence.h"
#include "dsp/RingLevels.h"
#include "frame/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <atomic>

// The internal effect "Glitch Machine" (type 11). While the transport plays, the input is recorded
// into a ring of two bars. The ring's write index is cut into sixteen steps per bar; whenever it
// enters a new step, a draw against that step's probability (the same sixteen-step sequence the
// chance gate uses) may start a glitch: a piece of Length bars from the same step one bar earlier,
// replayed Repeats times, each repeat Decay dB quieter, perhaps reversed or pitched (its speed
// gliding back to normal by Pitch Ramp), with edge fades. The glitch runs through a band-pass filter
// swept by the effect's own LFO, an envelope and the "wet" strip, and is added to the input through
// the "dry" strip.
//
// Parameters by index: 0 "Enabled", 1 "Dry" and 2 "Wet" (the strips' volumes), 3 "Length" (bars),
// 4 "Repeats", 5 "Decay" (dB per repeat), 6 "Pan" (the wet strip's), 7 "Reverse Chance",
// 8 "Pitch Chance", 9 "Pitch Shift" (semitones), 10 "Pitch Ramp", 11..15 the filter's Enabled, Mix,
// Freq, Res and Gain, 16..19 the LFO's Freq, Amp, Skew and Phase, 20..23 the envelope's Attack,
// Decay, Sustain and Release. State: the filter's whole state and "prob0".."prob15".
//
// Storage: the ring is allocated in prepareInternal for two of the longest bars followed
// (longestBarSeconds) and never resized afterwards; a tempo or metre change only changes the length
// in use (and empties it, in constant time: the stretches that ringLevels marks empty read as
// silence until they are written again). A longer bar is cut to that length.
//
// Threads: processing on the audio thread. The panel reads the ring's levels, the segment and the
// positions, all atomics, never the ring's samples, and writes the probabilities (see
// ChanceSequence).
class GlitchProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        dryIndex,
        wetIndex,
        lengthIndex,
        repeatsIndex,
        decayIndex,
        panIndex,
        reverseChanceIndex,
        pitchChanceIndex,
        pitchShiftIndex,
        pitchRampIndex,
        filterEnabledIndex,
        filterFreqIndex = filterEnabledIndex + 2,
        lfoFreqIndex = filterEnabledIndex + 5,
        attackIndex = lfoFreqIndex + 4,
        releaseIndex = attackIndex + 3,
        numParameters
    };

    static constexpr int gridSteps = ChanceSequence::numSteps;
    // A 4/4 bar at 20 bpm, the slowest tempo the shared transport keeps: the ring holds two.
    static constexpr double longestBarSeconds = 12.0;
    // A pitched piece's speed limits.
    static constexpr float maxSpeed = 4.0f;

    // Message thread.
    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Glitch Machine"; }
    // Any thread: how long the running glitch can still sound.
    double getTailLengthSeconds() const override;
    // Any thread: the base's play head, then the filter's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Message thread, under the callback lock: the ring at its largest, the block buffer, the
    // filter and the envelope.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Blocks longer than prepared run in prepared-size pieces.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader thread.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Any thread: the read position within a bar (0..1), 0 without a tempo or sample rate.
    float getMeasurePosition() const noexcept;
    // Any thread: the bar in samples as the ring follows it (the shared transport's, cut to the
    // storage), and the length of one step.
    int getBarSamples() const noexcept;
    static int stepLengthOf (int barSamples) noexcept { return juce::jmax (1, (int) ((float) barSamples * 0.0625f)); }

    AutoFilterProcessor filter;
    ADSRMod envelope;
    ChanceSequence sequence;
    // The reverse and pitch draws. Seeded from the system's generator; tests seed it themselves.
    juce::Random drawRandom;
    AudioNode dryNode{ "" };
    AudioNode wetNode{ "" };

    // The ring (ringLength in use: two bars), its levels for the panel and the piece being replayed.
    juce::AudioBuffer<float> captureRing;
    RingLevels ringLevels;
    std::atomic<int> ringLength{ 0 };
    std::atomic<int> writePosition{ 0 };
    std::atomic<int> segmentStart{ 0 };
    std::atomic<int> segmentEnd{ 0 };
    std::atomic<float> playPosition{ 0.0f };
    // Audio thread's glitch state, read by tests.
    int repeatCount = 0;
    float speed = 1.0f;
    float startSpeed = 1.0f;
    float decayGain = 1.0f;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool isPlaying) noexcept;
    void decideStep() noexcept;
    // Before n samples are written from start: zeroes the stretches at either end of the write that
    // hold no samples since the ring was emptied, so that their unwritten samples read as silence.
    void clearEmptyStretchesAround (int start, int n, int ring) noexcept;
    void startGlitch (int step) noexcept;
    // Applies the parameter set-up that a loaded state may have changed.
    void setUpRanges();

    juce::AudioBuffer<float> blockBuffer;
    juce::MidiBuffer filterMidi;
    int preparedBlock = 0;
    int ringCapacity = 0;
    int lastStep = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
