#pragma once

#include "base/AtomicFloatPair.h"
#include "modulation/AutoMod.h"

// The envelope-follower modulator: maps the block's input level in dB through
// its range onto 0..1, holds peaks for "Hold" ms and follows with one-pole attack
// and release. Its envelope lives in the render state (scratch[0] envelope, [1] peak input,
// [2] held level, [3] hold countdown in samples).
class EnvFollMod : public AutoMod
{
public:
    // Message or loader thread.
    EnvFollMod();

    // Audio thread.
    void process (ModState& state) override;
    bool readsInputLevel() const noexcept override { return true; }
    // Loader or message thread. The stored range is kept ordered: a minimum above the maximum
    // raises the maximum, a maximum below the minimum lowers the minimum.
    void restoreState (const juce::ValueTree& tree) override;
    void saveState (juce::ValueTree& tree) override;
    std::unique_ptr<juce::Component> createEditor() override;

    // Any thread: the level (0..1) of an input magnitude x on the current range. An empty range
    // (both bounds equal) is a threshold: 1 at or above it, 0 below.
    float levelFor (float x) const noexcept;

    // The dB range mapped onto 0..1 ("envRange_min", "envRange_max"). Its two ends travel as one
    // value, so the audio thread never maps with the low end of one range and the high end of
    // another. Any thread.
    struct Range
    {
        float lowDb = -60.0f;
        float highDb = 0.0f;
    };
    Range getRange() const noexcept;
    // Ends given the wrong way round are swapped.
    void setRange (float lowDb, float highDb) noexcept;

    // For the editor's displays, written by process: the latest block's range-mapped input (0..1)
    // and the largest input magnitude seen (linear).
    std::atomic<float> latestMappedInput{ 0.0f };
    std::atomic<float> latestPeakInput{ 0.0f };

    MidiParam* attackParam = nullptr;
    MidiParam* releaseParam = nullptr;
    MidiParam* attackSlopeParam = nullptr;
    MidiParam* releaseSlopeParam = nullptr;
    MidiParam* holdParam = nullptr;

private:
    AtomicFloatPair range{ -60.0f, 0.0f };
};
