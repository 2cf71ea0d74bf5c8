#pragma once

#include "base/LockFreeQueue.h"
#include "frame/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <atomic>

// The internal effect "Envelope Follower" (type 1, built for saved chains and presets but not
// offered in the effect list): it measures each block's RMS level and runs an envelope that starts
// when the level rises above "Threshold" (while idle or releasing) and releases when it falls below.
// The audio passes unchanged: the block is never written, and the frame's own switch starts off.
//
// Parameters by index: 0 "Mode" (a toggle that drives nothing here), 1 "Threshold" (dB), 2..7 the
// envelope's "Attack", "Decay", "Sustain", "Release", "Attack Slope" and "Release Slope" (shown "A",
// "D", "S", "R", "A Slope", "R Slope").
//
// Threads: processing on the audio thread, the only writer of the envelope and the levels; it
// pushes one input level (dB) and one envelope value per block into the two display queues. Once a
// sample rate is known, an "Attack" or "Release" change (from any thread) reaches change listeners
// on the message thread a poll later.
class EnvFollowerProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        modeIndex = 0,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex,
        numParameters
    };

    static constexpr float silenceDb = -100.0f;

    // Message thread.
    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override { return "Envelope Follower"; }
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Audio thread (tests and displays read them anywhere).
    bool isReleasing() const noexcept { return releasing.load() && envelope.isRunning(); }

    ADSRMod envelope;
    // The last block's RMS of channel 0 and channel 1 (a mono block keeps the previous right level).
    std::atomic<float> levelL{ 0.0f }, levelR{ 0.0f };
    // The envelope after the last block and after the one before.
    std::atomic<float> envelopeValue{ 0.0f }, previousEnvelopeValue{ 0.0f };
    // For the panel's graph: input levels in dB (at most 0 for a full-scale input) and envelope
    // values in 0..1, one of each per block.
    LockFreeQueue::Ptr levelQueue{ new LockFreeQueue() }, envelopeQueue{ new LockFreeQueue() };

protected:
    // Any thread, the audio thread included: only leaves a flag for the message-thread poller,
    // since posting a change message from the audio thread would allocate and lock.
    void parameterMoved (int index, float value) override;

private:
    struct ChangePoller : public juce::Timer
    {
        explicit ChangePoller (EnvFollowerProcessor& o)
            : owner (o)
        {
        }
        void timerCallback() override;
        EnvFollowerProcessor& owner;
    };

    std::atomic<bool> releasing{ false };
    std::atomic<bool> rateKnown{ false };
    std::atomic<bool> changeWanted{ false };
    ChangePoller changePoller{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
