#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <limits>

// A per-sample peak limiter with peak hold: the gain falls linearly over `attack` samples when the
// held peak exceeds the threshold and rises back over `release` samples once it no longer does.
// There is no look-ahead, so the first samples of a sudden peak pass before the gain has fallen.
//
// Settings are written from the message thread (editor controls, state loading) and read by
// process() on the audio thread at the next sample; each is a single atomic value.
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    // Any thread. Enabled, threshold -6 dB, attack 100 samples (hold 50), release 10000 samples.
    SimpleLimiter();

    // Message thread. Level in dB above which the held peak is pulled down; non-finite is ignored.
    void setThreshold (float thresholdDb) noexcept;
    // Message thread. Ramp length in samples while the gain falls; a peak is held for half of it.
    void setAttack (float attackSamples) noexcept;
    // Message thread. Ramp length in samples while the gain rises.
    void setRelease (float releaseSamples) noexcept;
    // Message thread. A disabled limiter leaves buffers untouched.
    void setEnabled (bool shouldBeEnabled) noexcept;

    // Any thread.
    float getThreshold() const noexcept { return thresholdDb.load (std::memory_order_relaxed); }
    float getAttack() const noexcept { return attackSamples.load (std::memory_order_relaxed); }
    float getRelease() const noexcept { return releaseSamples.load (std::memory_order_relaxed); }
    int getHoldLength() const noexcept { return holdLengthSamples.load (std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    // The gain factor at the end of the last processed block (1 = no reduction), for displays.
    float getGainFactor() const noexcept { return displayGain.load (std::memory_order_relaxed); }

    // Audio thread. Limits every channel of the buffer in place with one gain per sample.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Message thread. Writes "useLimiter", "limThreshold", "limAtt" and "limRel" onto the tree.
    void saveState (juce::ValueTree state) const;
    // Message thread. Reads the keys that saveState writes (missing or non-finite ones take the
    // defaults true, -6, 250 and 10000), then sends a change message.
    void loadState (const juce::ValueTree& state);

private:
    // Audio thread, while the target is 1 (see process()): the held levels and the hold over the
    // peaks from..end - 1 of a piece, as long as none needs the per-sample rules; returns where
    // they take over (end when they need not).
    int runHeldBelowThreshold (const float* peaks, int from, int end, bool hasAvx) noexcept;
    // Audio thread: the same while the gain rises to 1, with the gains of the samples it covers.
    int runRisingToUnity (const float* peaks, int from, int end, bool hasAvx, float* gains, bool& isUnity) noexcept;

    std::atomic<bool> enabled{ true };
    // The gain ramp; its ramp rules are applied in process() (see there).
    juce::SmoothedValue<float> smoother;
    std::atomic<float> attackSamples{ 100.0f };
    std::atomic<float> releaseSamples{ 10000.0f };
    std::atomic<float> thresholdDb{ -6.0f };
    float gain = 1.0f;
    bool attacking = true;
    // Starts at the silence level: a held 0 dB at start would duck a quiet signal under a negative
    // threshold until the first hold ran out, then fade it in over the whole release.
    float heldPeakDb = -100.0f;
    std::int32_t holdCounter = 0;
    std::atomic<std::int32_t> holdLengthSamples{ 50 };
    std::atomic<float> displayGain{ 1.0f };

    // Audio-thread caches that spare the per-sample log10 and power of ten (see process()).
    float heldPeakLinearBound = 0.0f;
    // The peak that set the held level, while that level is above the silence level.
    float heldPeakLinear = 0.0f;
    // The threshold the linear bound below was worked out for (NaN: none yet), and the bound:
    // peaks up to it read below the threshold in dB.
    float quietThresholdDb = std::numeric_limits<float>::quiet_NaN();
    float quietThresholdLinear = 0.0f;
    float targetHeldPeakDb = std::numeric_limits<float>::quiet_NaN(); // NaN: not computed yet
    float targetThresholdDb = 0.0f;
    float target = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
