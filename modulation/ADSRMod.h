#pragma once

#include "modulation/AutoMod.h"

// The envelope modulator. In a modulator list it is gated by the block's input level: it starts
// when the level rises above triggerLevel and releases when it falls below it. Embedding classes
// also drive it note by note as a plain envelope (noteOn, noteOff, getNextSample, applyToBuffer).
//
// Times are in ms and follow the sample rate of the block (the state's, else the shared one), so
// they are right at any rate; a time in "meas" follows the block's tempo. The plain-envelope path
// uses `sampleRate` (setSampleRate) and the last tempo the list path saw.
class ADSRMod : public AutoMod, public juce::ChangeListener
{
public:
    enum Stage
    {
        idleStage = 0,
        attackStage = 1,
        decayStage = 2,
        sustainStage = 3,
        releaseStage = 4
    };

    static constexpr float minTimeMs = 0.1f;
    static constexpr float maxTimeMs = 10000.0f;

    // Message or loader thread.
    ADSRMod();
    ~ADSRMod() override;

    // Audio thread.
    void trigger (ModState* state, bool hardRestart) override;
    void retrigger (bool hardRestart) override;
    void process (ModState& state) override;
    bool readsInputLevel() const noexcept override { return true; }
    // Loader or message thread.
    void restoreState (const juce::ValueTree& tree) override;
    void saveState (juce::ValueTree& tree) override;
    std::unique_ptr<juce::Component> createEditor() override;

    // ---- Plain envelope (the embedding class's thread; audio thread for the rendering calls) ----
    // Ignored unless rate > 0.
    void setSampleRate (int rate);
    // Starts the attack on state (the current state when null): from 0 on a hard restart, else
    // from the level reached.
    void noteOn (bool hardRestart, ModState* state = nullptr);
    // true: release from the current level; false: stop at once.
    void noteOff (bool release);
    // Advances the current state by numSamples (across stages) and returns the level.
    float getNextSample (int numSamples);
    // Multiplies channels 0 and 1 by the envelope, sample by sample.
    void applyToBuffer (juce::AudioBuffer<float>& buffer);
    // Audio thread, no allocation: writes the level of each of the next numSamples samples
    // (0 once idle) and advances the current state by them.
    void fillGains (float* gains, int numSamples) noexcept;
    // fillGains, except that a block spent wholly in the sustain stage writes no gains: it sets
    // level to what they would all be and returns true (false when it wrote them).
    bool fillGainsOrHold (float* gains, int numSamples, float& level) noexcept;
    // Message thread: idle, level 0, made by the next rendering call (isRunning and
    // getCurrentLevel answer as reset at once).
    void reset();
    bool isRunning() const noexcept;
    float getCurrentLevel() const noexcept;

    // Any thread, no allocation: the three times and the sustain level from the parameters.
    void updateTimes() noexcept;

    // Any thread: the envelope at the state's stage and stage time.
    float envelopeValue (const ModState& state) const noexcept;
    // Any thread: the stage time at which the state's stage passes its last value.
    float timeForLevel (const ModState& state) const noexcept;

    // Times in ms, sustain level 0..1: written from the parameters, read by the audio thread.
    std::atomic<float> attackTime{ 1000.0f };
    std::atomic<float> decayTime{ 1000.0f };
    std::atomic<float> releaseTime{ 1000.0f };
    std::atomic<float> sustainLevel{ 0.5f };
    std::atomic<float> lastInputLevel{ 0.0f };
    std::atomic<float> triggerLevel{ 0.5f };
    std::atomic<float> sampleRate{ 44100.0f };
    std::atomic<bool> decayEnabled{ true };
    std::atomic<float> displayLevel{ 0.0f };

    MidiParam* attackParam = nullptr;
    MidiParam* decayParam = nullptr;
    MidiParam* sustainParam = nullptr;
    MidiParam* releaseParam = nullptr;
    MidiParam* attackSlopeParam = nullptr;
    MidiParam* decaySlopeParam = nullptr;
    MidiParam* releaseSlopeParam = nullptr;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // One stage-advance step; returns true when a rule applied. endClearsTime: the plain path
    // also zeroes the stage time at the end of the release.
    bool advanceStage (ModState& s, bool endClearsTime) noexcept;
    float timeFromParam (const MidiParam& p) const noexcept;
    float advanceBy (ModState& s, int numSamples) noexcept;
    // Moves the sustain stage's clock on by numSamples and returns its level.
    float holdSustain (ModState& s, int numSamples) noexcept;
    ModState& current() const noexcept { return *currentState.load(); }
    // Audio thread (or the rendering calls' thread): makes a reset asked for since the last call.
    void applyPendingReset() noexcept;

    // Tempo and metre of the last rendered block, for times in "meas" outside the list.
    std::atomic<double> lastBpm{ 120.0 };
    std::atomic<int> lastBeats{ 4 };
    std::atomic<bool> resetPending{ false };
};
