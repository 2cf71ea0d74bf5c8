#pragma once

#include "base/SequenceLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

// The process-wide transport that every processor reads when the host gives no position (or when
// the top-level processor does not follow the host): tempo, metre and musical position.
//
// One thread writes it per block (the top-level processor's audio thread, through advance or
// syncFromHost); any number of threads read it. The writer works on a private copy and publishes
// each finished position into one of two slots guarded by sequence counters, so a reader always gets
// one whole position and never waits for the writer. A second writer arriving while one is active
// skips its update rather than corrupt the working copy.
class CustomPlayHead : public juce::AudioPlayHead, public juce::ChangeBroadcaster
{
public:
    // Message thread. Starts at 4/4, 30 fps, 120 bpm, position 0, playing.
    CustomPlayHead();

    // Any thread, never blocks: the position of the last finished block. A tempo set with setBpm
    // that the writer has not adopted yet is already reported.
    juce::Optional<PositionInfo> getPosition() const override;

    // Audio thread of the top-level processor, once per block when the transport runs by itself:
    // moves the position on by numSamples at the current tempo.
    void advance (int numSamples, float sampleRate) noexcept;

    // Audio thread of the top-level processor, once per block when it follows the host: copies the
    // host's position, keeping the last tempo and position where the host gives none. Does nothing
    // when the host is null or reports no position.
    void syncFromHost (juce::AudioPlayHead* host);

    // Any thread (the tap-tempo control on the message thread). The writer adopts it at its next
    // block. Callers clamp the range; non-finite values are ignored.
    void setBpm (float bpm) noexcept;

private:
    bool beginWrite() noexcept;
    void endWrite() noexcept;
    // Takes a pending setBpm into the working position; returns the value taken (NaN when none).
    float adoptPendingBpm() noexcept;
    // Publishes the working position, then retires the pending tempo it already contains.
    void publish (float adoptedBpm) noexcept;

    // The writer's working copy; touched only between beginWrite and endWrite.
    PositionInfo position;
    double ppqAtBlockStart = 0.0;

    std::atomic<bool> isWriting{ false };
    std::atomic<float> pendingBpm;
    // Two slots so that a reader finds a whole position in one while the writer fills the other.
    std::array<SequenceLock<PositionInfo>, 2> slots;
    std::atomic<int> latestSlot{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};

// Any thread. The time signature's numerator, 4 when absent.
int getBeatsPerBar (const juce::AudioPlayHead::PositionInfo& info);

// Any thread. The 1-based beat within the bar (1 .. numerator) of the quarter-note position, taking
// position 0 and 4 beats per bar when absent, and 1 for a numerator of 0 or less. Negative positions
// (pre-roll) count back through the previous bar: -0.5 is on beat 4 of a 4/4 bar.
int getBeatInBar (const juce::AudioPlayHead::PositionInfo& info);
