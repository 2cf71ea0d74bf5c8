#pragma once

#include "base/SnapshotPublisher.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The selectable shapes ("waveType").
enum WaveShape
{
    sineWave = 0,
    fallingSawWave = 1,
    risingSawWave = 2,
    triangleWave = 3,
    squareWave = 4,
    noiseWave = 5
};

struct WaveTableSet;
struct WaveShapePreviews;

// One band-limited table of WaveGenerator::tableSize samples, zero when made, with its cycle's
// neighbours copied around it (the last sample before the first, the first two after the last), so
// that a cubic read of any sample finds its four neighbours side by side in memory.
class WaveTableBuffer : public juce::AudioBuffer<float>
{
public:
    static constexpr int guardBefore = 1;
    static constexpr int guardAfter = 2;

    WaveTableBuffer();
    // Copies one cycle of tableSize samples in and refreshes the neighbours around it.
    void setCycle (const float* cycle) noexcept;
    // The cycle's first sample; indices -guardBefore .. tableSize + guardAfter - 1 may be read.
    const float* getCycle() const noexcept { return getReadPointer (0) + guardBefore; }
};

// A band-limited wavetable source of six shapes, shared (std::shared_ptr) by LFO modulators,
// oscillator effects and wave displays.
//
// A "wave renderer" thread renders all six shapes (phase warp, step and slope corrections at the
// discontinuities, FFT band limit, ten octave tables with fewer harmonics each) and publishes the
// selected shape's tables as one immutable set through an atomic pointer. getSample reads the
// published set without locking; replaced sets are freed by the renderer once no reader is inside
// getSample, so the audio thread never waits, allocates or frees.
//
// Requests never get lost: a change made while a render runs marks the work pending, and the
// renderer renders again (or installs the newly selected shape) when it finishes.
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    static constexpr int tableOrder = 12;
    static constexpr int tableSize = 1 << tableOrder; // 4096
    static constexpr int numTables = 11;              // full band + ten octave tables
    static constexpr int numShapes = 6;
    // Step and slope corrections per shape: enough for two discontinuities per cycle at the highest
    // tone offset (16 cycles per table).
    static constexpr int maxCorrections = 64;
    static constexpr float maxToneOffsetSemitones = 48.0f;

    // Message thread. Tables stay silent until the owner asks for the first render.
    WaveGenerator();
    // Message thread. Asks the renderer to stop, waits for it, frees every table set.
    ~WaveGenerator() override;

    // Message or load thread. Selects a shape (clamped to 0..5); when it changed, installs that
    // shape's tables (rendering first if nothing was rendered yet).
    void setWaveType (int shape);
    int getWaveType() const noexcept { return waveType.load(); }

    // Message or load thread. Highest harmonic kept in table 0 (clamped to 1..tableSize/2); renders.
    void setOvertoneLimit (float harmonic);
    // Message or load thread. Cycles per table as a pitch offset in semitones (clamped to +-48); the
    // tables change at the next render.
    void setToneOffset (float semitones);
    float getToneOffset() const noexcept { return toneOffset.load(); }

    // Message or load thread: starts a render with the current settings.
    void rerender();

    // Any thread, the audio thread included (atomics only). Radians per sample; the effective step
    // uses the ratio ramp's value as the last setSampleRate left it.
    void setPhaseIncrement (float radians);
    // Any thread but the audio thread. Restarts both ramps at their targets with lengths for this
    // rate.
    void setSampleRate (float rate);
    // Any thread but the audio thread. Target of the phaseAngle ramp, in radians; stored as
    // "phaseAngleTarget".
    void setPhaseAngleTarget (float radians);
    // Any thread: the phaseAngle ramp's target as last set or loaded. Readers other than the ramp's
    // user read this, never the ramp, which a load on another thread may be reconfiguring.
    float getPhaseAngleTarget() const noexcept { return phaseAngleTarget.load(); }

    // Any thread: phase + skew x cos(phase) wrapped into 0..2pi (skew clamped to -1..1 so the warp
    // stays monotonic).
    float warpPhase (float phase) const noexcept;

    // Any thread (the audio thread included): wait-free, no allocation. Cubic read of the current
    // tables at phase (radians), choosing and blending octave tables by the pitch ratio; 0 before
    // the first render. For a block of reads, ScopedReader saves the per-call pinning.
    float getSample (float phase, float ratio) const noexcept;

    // Load thread or message thread. Unknown, missing or non-finite values fall back to defaults.
    void restoreState (const juce::ValueTree& tree);
    void saveState (juce::ValueTree& tree) const;

    // Any thread: how many table sets were installed so far (displays and tests wait on it).
    int getInstalledCount() const noexcept { return installedCount.load(); }
    // Any thread: true while a request waits or the renderer is working on one.
    bool isRenderPending() const noexcept { return pendingWork.load() != 0 || isRendererBusy.load(); }

    // Any thread (displays): the full-band table of a shape as last rendered, tableSize samples;
    // empty before the first render or for a shape outside 0..numShapes - 1.
    std::vector<float> getRenderedShape (int shape) const;
    float getOvertoneLimit() const noexcept { return blepOvertoneDepth.load(); }

    // Message thread, before the first render: seeds the noise shape (tests want a fixed seed).
    void setNoiseSeed (juce::int64 seed);

    // Settings the users of the generator read and write directly. Any thread.
    std::atomic<float> volume{ 1.0f };         // output gain for the users
    std::atomic<float> pan{ 0.5f };            // stored
    std::atomic<float> skew{ 0.0f };           // phase warp, -1..1; tables change at the next render
    std::atomic<bool> stereo{ false };         // oscillator effects read channel 1 a quarter cycle on
    std::atomic<bool> hardSync{ true };        // stored
    std::atomic<bool> octaveTables{ true };    // render the ten octave tables
    std::atomic<float> displayPhase{ 0.0f };   // phase last rendered by the user, for displays
    std::atomic<float> phaseIncrement{ 0.0f }; // radians per sample, set by the user
    std::atomic<float> effectiveIncrement{ 0.1f };

    // Ramps advanced only by their user; the generator configures them under rampLock, because a
    // modulator's listener (message thread) and its state load (load thread) both do so.
    juce::SmoothedValue<float> phaseAngle{ 0.0f };
    juce::SmoothedValue<float> ratioRamp{ 1.0f };

    // Pins the current table set for a block of reads on one thread; wait-free, no allocation.
    class ScopedReader
    {
    public:
        explicit ScopedReader (const WaveGenerator& generator) noexcept;
        float getSample (float phase, float ratio) const noexcept;
        // getSample for a block of phases at one ratio, the same to the bit; out may be phases.
        void getSamples (const float* phases, float* out, int numSamples, float ratio) const noexcept;

    private:
        SnapshotPublisher<WaveTableSet>::ReadScope scope;
    };

private:
    class WaveRenderer;
    friend class WaveRenderer;

    enum WorkBits
    {
        renderBit = 1,
        installBit = 2
    };
    void requestWork (int bits);

    std::unique_ptr<WaveRenderer> renderer;
    juce::CriticalSection rendererStartLock; // serialises the renderer's lazy start
    bool rendererStarted = false;
    std::atomic<int> pendingWork{ 0 };
    std::atomic<bool> isRendererBusy{ false };

    std::atomic<int> waveType{ 0 };
    std::atomic<float> blepOvertoneDepth{ 128.0f };
    std::atomic<float> toneOffset{ 0.0f };
    std::atomic<float> sampleRate{ 44100.0f };
    std::atomic<bool> prepared{ false };
    std::atomic<float> phaseAngleTarget{ 0.0f };
    // The ratio ramp's value where setSampleRate left it, so that setPhaseIncrement reads no ramp.
    std::atomic<float> ratioAtRate{ 1.0f };
    // Serialises the configuring of the two ramps; never taken on the audio thread.
    juce::CriticalSection rampLock;
    std::atomic<int> installedCount{ 0 };
    std::atomic<juce::int64> noiseSeed{ 0 };
    std::atomic<bool> isNoiseSeedPending{ false };

    SnapshotPublisher<WaveTableSet> tables;
    // Every shape's full-band table after each render, for pickers that draw all shapes.
    SnapshotPublisher<WaveShapePreviews> previews;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};
