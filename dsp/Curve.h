#pragma once

#include "base/SnapshotPublisher.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <vector>

struct CurveSnapshot;

// One point of a Curve: its position and the kind and bend of the segment that starts at it.
struct CurvePoint
{
    bool active = false;  // stored with the point
    float x = 0.5f;       // position 0..1
    float y = 0.5f;       // value 0..1
    float curve_x = 0.5f; // the editor's bend-handle position, stored only
    float curve_y = 0.5f; // bend of the segment starting here; 0.5 is straight
    int curveType = 1;    // 0 straight, 1 bent by curve_y; other kinds evaluate to 1
};

// An editable transfer curve over 0..1: points sorted by x, joined by straight or bent segments.
// Curve modulators play it over time and MIDI modulators map a level through it.
//
// Editing and evaluation are decoupled: the editor (or a state load) changes `points` under the
// curve's lock and then calls resamplePoints, which sorts the points and publishes an immutable,
// sorted copy. evaluate reads only the published copy, so the audio thread never waits for an
// edit, never sees a half-edited or unsorted list, and never allocates or frees.
class Curve : public juce::ChangeBroadcaster
{
public:
    // Stored counts above this are treated as corrupt and clamped.
    static constexpr int maxPoints = 1024;
    // Samples in the drawing path.
    static constexpr int pathSamples = 500;

    // Message thread. Starts as the identity: points (0, 0) and (1, 1).
    Curve();
    ~Curve() override;

    // Any thread (the audio thread included): wait-free, no allocation. Returns the curve's value
    // at x; when remember is set, x becomes the play position that getLastX reports. A curve whose
    // points were all deleted evaluates as the identity, clamped to 0..1.
    float evaluate (float x, bool remember) const noexcept;

    // Pins the published curve for a block of evaluations on one thread (saves the per-call
    // pinning); wait-free, no allocation. Edits published meanwhile show from the next block.
    class ScopedReader
    {
    public:
        explicit ScopedReader (const Curve& curve) noexcept;
        float evaluate (float x, bool remember) const noexcept;
        // evaluate for a block of positions, the same to the bit; out may be xs. With remember set,
        // the block's last position becomes the play position.
        void evaluate (const float* xs, float* out, int numSamples, bool remember) const noexcept;

    private:
        const Curve& owner;
        SnapshotPublisher<CurveSnapshot>::ReadScope scope;
    };

    // Message thread or the load thread: sorts the points by x, publishes them to evaluate,
    // rebuilds the drawing path over from..to and sends a change message. Call after every edit.
    void resamplePoints (float from, float to);

    // Load thread or message thread. Reads "windowLength", "numPts" and the "pt"+i children
    // tolerantly: a missing, zero, negative or huge count, missing children and non-finite values
    // leave a usable curve (see the .cpp), never an empty or NaN one.
    void restoreState (const juce::ValueTree& tree);
    // Any non-audio thread. Replaces the tree's children with the points in their current order.
    void saveState (juce::ValueTree& tree) const;

    // Any thread: how many loads (restoreState) have rewritten the points. A load may delete points,
    // so whoever keeps pointers to them lets them go when this has moved on.
    juce::uint32 getRestoreCount() const noexcept { return restores.load (std::memory_order_acquire); }

    // The lock that guards `points`, `path` and `windowLength`. The audio thread never takes it.
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Any thread: the last x evaluated with remember set (the editor's play position).
    float getLastX() const noexcept { return lastX.load (std::memory_order_relaxed); }

    // Under the lock.
    float getWindowLength() const noexcept { return windowLength; }

    // Edited under getLock(); changes reach evaluate at the next resamplePoints.
    juce::OwnedArray<CurvePoint> points;
    // Under getLock(): pathSamples samples of the curve, y growing downwards (1 - value).
    juce::Path path;

private:
    static float evaluateSnapshot (const CurveSnapshot* snapshot, float x) noexcept;

    // Under the lock, with the points sorted and finite.
    void publishSnapshot();

    juce::CriticalSection lock;
    SnapshotPublisher<CurveSnapshot> published;
    mutable std::atomic<float> lastX{ 0.0f };
    std::atomic<juce::uint32> restores{ 0 };
    float windowLength = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
