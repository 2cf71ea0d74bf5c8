#pragma once

#include "base/SnapshotPublisher.h"
#include "modulation/AutoMod.h"

#include <array>

// The step-sequencer modulator: a looping sequence of steps with shaped slopes between them, kept in
// a fixed array of 128 values. "Steps" divides the array into equal steps whose first entries hold
// the step values; the entries in between hold the slope to the next step. It runs free (its own
// sample clock at the block's tempo) or locked to the transport position ("Sync"). The editor draws
// into it; the processor can record a parameter's movements into it.
//
// Threads: writers (the editor, the loader, the parameter callbacks) change the array under
// stepsLock. The audio thread renders from its own copy, refreshed at the start of a block by a
// try-lock when the array changed; while a writer holds the lock it keeps the previous copy. While
// recording, the audio thread writes steps only when it gets the lock at once. The parameter being
// recorded and its value when recording was armed reach the audio thread as one published record
// (see setRecordTarget), so a block never records one parameter against another's start value.
class SeqMod : public AutoMod, public juce::ChangeListener
{
public:
    static constexpr int numEntries = 128;

    // Message or loader thread.
    SeqMod();
    ~SeqMod() override;

    // Audio thread.
    void process (ModState& state) override;
    // Loader or message thread.
    void restoreState (const juce::ValueTree& tree) override;
    void saveState (juce::ValueTree& tree) override;
    std::unique_ptr<juce::Component> createEditor() override;

    // The thread that owns the state (the audio thread for a running list): the position 0..1 in
    // the sequence for the state's block.
    float getPhase (const ModState& state) const noexcept;
    // Any thread: the position of the last block rendered, published for displays.
    float getLatestPhase() const noexcept { return latestPhase.load(); }
    // Any thread: the array index of the step that contains position. Positions are clamped to
    // 0..1, and the end of the sequence (1, or a rounding error below it) lies in the last step.
    int stepIndexAt (float position) const noexcept;
    // Message thread: the interpolated value at position, -1..1.
    float valueAt (float position) const;
    // Message thread: every entry set to value.
    void fillSteps (float value);
    // Message thread (waits for the lock): writes a step value, filling passed steps while drawing.
    void writeStep (float position, float value);
    // Message thread: 1 while the editor drags, 0 on release.
    void setStepMode (int mode);
    // Message thread: recomputes every entry between steps.
    void rebuildSlopes();
    // Message thread: arms recording of parameter (null disarms), while the audio thread may be
    // recording. The parameter armed before no longer shows the recording highlight once this
    // returns (it waits for a block recording into it to finish, a few microseconds).
    void setRecordTarget (MidiParam* parameter);
    // Message thread: a copy of the array.
    std::array<float, numEntries> getSteps() const;

    // A parameter is being recorded (for displays; the audio thread records what recordArm holds).
    std::atomic<bool> recording{ false };
    std::atomic<bool> drawing{ false };
    std::atomic<float> latestPhase{ 0.0f };
    int slopeShape = 1;
    int slopeDest = 1;

    MidiParam* stepsParam = nullptr;
    MidiParam* shapeParam = nullptr;
    MidiParam* skewParam = nullptr;
    MidiParam* destParam = nullptr;
    MidiParam* amtParam = nullptr;
    MidiParam* lenParam = nullptr;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildSlopes(); }
    // Under stepsLock.
    void writeStepLocked (float position, float value);
    void rebuildSlopesLocked();
    int numSteps() const noexcept;
    // The entry at the start of the step containing position, on the loop: 1 is the first step
    // again (for the neighbour lookups of the slopes).
    int loopEntryAt (double position) const noexcept;
    // entries holds numEntries values, or more (those after the last are not read).
    float interpolate (const float* entries, float phase) const noexcept;
    // Any thread: "Len" in measures (at least 1/64), and the free-running cycle in samples.
    double getLengthMeasures() const noexcept;
    double getCycleSamples (const ModState& state) const noexcept;

    // What the audio thread records: the parameter (a weak reference, so a parameter deleted while
    // armed is simply no longer recorded) and its normalised value when recording was armed. Never
    // changed once published: arming publishes a new record, the audio thread pins the current one
    // for the recording part of a block.
    struct RecordArm
    {
        juce::WeakReference<MidiParam> target;
        float startValue = -1.0f;
    };
    SnapshotPublisher<RecordArm> recordArm; // published on the message thread only
    // The message thread's own note of the armed parameter.
    juce::WeakReference<MidiParam> armedTarget;

    juce::CriticalSection stepsLock;
    std::array<float, numEntries> steps{}; // under stepsLock
    int lastWrittenIndex = -1;             // under stepsLock
    // The audio thread's copy, with the first entry again after the last, so that an entry and the
    // one after it on the loop always sit side by side.
    std::array<float, numEntries + 1> audioSteps{};
    std::atomic<bool> stepsChanged{ true };
};
