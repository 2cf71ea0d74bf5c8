#pragma once

#include "dsp/GrainBuffer.h"
#include "dsp/RingLevels.h"
#include "dsp/VarispeedResampler.h"
#include "frame/InternalPlugin.h"

#include <atomic>

// The internal effect "Stutter" (type 52). A ring holds the last bar of the input, written at the
// musical position in the bar; a grain cut out of it at grainStart loops for as long as the effect
// is on, read at the speed of "Grain Freq" through a varispeed resampler, with linear fades at the
// grain's ends. A replaced grain's remainder plays on as a 50 ms fading tail. The loop ("stutters")
// is added to the input ("thru"), each through a mixing strip; "Dynamics" makes the loop follow the
// input's level, and "Gate" closes the thru while a chosen grain plays.
//
// Parameters by index: 0 "Enabled", 1 "Mix" (the frame's own), 2 "Grain Length" (Size), 3 "Grain
// Window", 4 "Grain Freq", 5 "Grain Move", 6 "Grain Position", 7 "Fade Length", 8 "Thru" and
// 9 "Stutters" (the strips' volumes). No extra state.
//
// Storage: every ring and buffer is allocated in prepareInternal for the longest bar the effect
// follows (longestBarSeconds) and never resized afterwards; tempo and metre changes only change the
// length in use. A bar longer than that (below 20 bpm in 4/4, or long metres at slow tempi) is cut
// to it.
//
// Threads: processing, the grain rebuild and setGrainStart on the audio thread. Parameter changes
// (any thread) leave requests in atomics that the next block takes up. The panel reads the ring's
// levels and the positions, all atomics, never the ring's samples.
class StutterProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        grainLengthIndex,
        grainWindowIndex,
        grainFreqIndex,
        grainMoveIndex,
        grainPositionIndex,
        fadeLengthIndex,
        thruIndex,
        stuttersIndex
    };

    // A 4/4 bar at 20 bpm, the slowest tempo the shared transport keeps: the longest ring kept.
    static constexpr double longestBarSeconds = 12.0;
    // The grain speed ratio's limits: Grain Freq's pitch range is two octaves either way.
    static constexpr float minSpeed = 0.25f, maxSpeed = 4.0f;
    // Dynamics gain limits (-18..+18 dB).
    static constexpr float minDynamicsGain = 0.125f, maxDynamicsGain = 8.0f;

    // Message thread.
    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    // Message thread, under the callback lock: every ring and buffer at its largest size.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Blocks longer than prepared run in prepared-size pieces.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader thread: Grain Move's current range back to its full range.
    void loadExtraState (juce::ValueTree tree) override;

    // Audio thread (tests call them while no audio runs). setGrainStart moves the grain start to
    // index (-1: the write head), snapped to the window grid; the grain is rebuilt at the next loop
    // pass. reloadGrain cuts the grain afresh from the ring, handing the old one's rest to the tail.
    void setGrainStart (int index) noexcept;
    void reloadGrain (bool keepTail) noexcept;

    // Any thread: the derived lengths in samples at the present tempo and speed target.
    double getGrainLengthSamples() const noexcept;
    double getGrainWindowSamples() const noexcept;
    double getScaledGrainLength() const noexcept { return getGrainLengthSamples() * getSpeedTarget(); }
    // The speed ratio of a Grain Freq value in its present units (semitones or per cent).
    float speedRatioOf (float grainFreqValue) const noexcept;
    float getSpeedTarget() const noexcept { return speedRatioOf (getParam (grainFreqIndex)->getCurrentValue()); }
    // The bar in samples as the ring follows it: the shared transport's bar, cut to the storage.
    int getBarSamples() const noexcept;
    float getDynamicsTarget() const noexcept { return dynamicsSmoother.getTargetValue(); }

    bool isEnabled() const noexcept { return getParam (enabledIndex)->getCurrentValue() != 0.0f; }

    // Read by the panel; the audio thread writes them.
    std::atomic<int> ringLength{ 0 };
    std::atomic<int> writePosition{ 0 };
    std::atomic<int> grainStart{ 0 };
    std::atomic<float> grainReadPosition{ 0.0f };
    std::atomic<int> grainLength{ 0 };
    // Written by the panel.
    std::atomic<bool> gateEnabled{ false };
    std::atomic<bool> dynamicsEnabled{ false };
    std::atomic<bool> showGrids{ true };
    // The gate's level target (0 closed, 1 open). While "Gate" is on, the thru (the input) follows
    // it in 10 ms ramps: choosing a grain closes it, so the stutters replace the input instead of
    // joining it, and Enabled going off in Live mode opens it again. With "Gate" off the thru stays
    // open.
    std::atomic<float> gateTarget{ 1.0f };

    // Storage of the bar (ringLength in use), its half snapshots and the looped grain (grainLength
    // in use).
    juce::AudioBuffer<float> captureRing, ringSnapshot, grainAudio;
    // The capture ring's levels, for the panel.
    RingLevels ringLevels;

    AudioNode thruNode{ "thru" };
    AudioNode stutterNode{ "stutter" };

protected:
    // Any thread.
    void parameterMoved (int index, float newValue) override;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int writeStart) noexcept;
    void takeRequests() noexcept;
    void readLoop (int n) noexcept;
    void applyDynamics (float inLevel, int n) noexcept;
    float currentGateTarget() const noexcept;
    void applyGate (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void resizeRing (int length) noexcept;
    double toSamples (int index) const noexcept;

    VarispeedResampler resampler;
    GrainBuffer tailGrains;
    juce::Array<float> speedList;
    juce::AudioBuffer<float> resamplerInput, stutterBuffer;
    juce::SmoothedValue<float> speedSmoother{ 1.0f };
    juce::SmoothedValue<float> dynamicsSmoother{ 1.0f };
    juce::SmoothedValue<float> gateSmoother{ 1.0f };

    int preparedBlock = 0;
    int ringCapacity = 0, grainCapacity = 0;
    float lastSpeed = 0.0f;
    // The write start of the previous piece: equal when the transport stands still.
    int lastWriteStart = -1;
    bool grainPending = false;

    // Requests from parameter changes: a new start (noStart for none, -1 the write head), a
    // Grain Position (normalised, NaN for none) and a pending rebuild.
    static constexpr int noStart = -2;
    std::atomic<int> requestedStart{ noStart };
    std::atomic<float> requestedPosition;
    std::atomic<bool> rebuildRequested{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
