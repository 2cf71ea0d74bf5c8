#pragma once

#include "base/LockFreeQueue.h"
#include "base/SnapshotPublisher.h"
#include "dsp/LinearRamp.h"
#include "dsp/MultiModeFilter.h"
#include "dsp/SimpleLimiter.h"
#include "effects/FFTProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>
#include <atomic>

// The internal effect "Vellicor" (type 19): the dynamics of one frequency band reshaped by a drawn
// transfer curve. The block is split at "Lo Crossover" and "Hi Crossover"; the band between them is
// driven, its level detected per channel, and the curve (bank A and bank B, blended by "Morph")
// turns the detected level into a smoothed gain. The bands outside are added back unchanged unless
// only the band is wanted. Output gain (manual or automatic make-up) and a limiter of the effect's
// own finish the block.
//
// Parameters by index: 0 "Enabled" and 1 "Mix" (the frame's own, mirrored), 2 "PreGain",
// 3 "Lo Crossover", 4 "Hi Crossover", 5 "Morph", 6 "Drive", 7 "Attack", 8 "Release", 9 "Smooth",
// 10 "PostGain", 11 "AutoMakeup", 12 "AutoRelease", 13 "Use Peak".
//
// Threads: the curves' control points belong to the message and loader threads (each bank under
// its lock). Every change to them ends in rebuildTables, which builds both gain tables anew and
// publishes them whole; the audio thread pins one published pair per block, so it never reads a
// table being written. Parameter listeners may run on the audio thread: what they must do on the
// message thread (pushing a crossed crossover back, change messages) is left in flags for a timer.
class VellicorAP : public InternalPlugin
{
public:
    // One point of a transfer curve. inDb and outDb are the point's own (-60..0 dB), not listed
    // among the effect's parameters.
    struct ControlPoint
    {
        ControlPoint();

        // Loader or message thread.
        void loadState (juce::ValueTree child);
        void saveState (juce::ValueTree child) const;

        bool active = false;
        float curveX = 0.5f; // where the bend handle is drawn, as a share of the segment
        float curveY = 0.5f; // bend of the segment that starts here: 0.5 straight
        int curveType = 1;   // 0 straight, 1 curved
        std::unique_ptr<MidiParam> inDb, outDb;
    };

    using Bank = juce::OwnedArray<ControlPoint, juce::CriticalSection>;

    // The two banks' output levels (dB below 0 dB) per input level, tableSize entries over
    // -60..0 dB.
    struct GainTables
    {
        std::array<std::array<float, 1000>, 2> table{};
    };

    static constexpr int tableSize = 1000;
    static constexpr float minDb = -60.0f;
    // Stored point counts are kept to this range: a bank needs two points for a segment, and a
    // huge count would exhaust memory and time under the bank's lock.
    static constexpr int minPoints = 2, maxPoints = 64;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        loCrossoverIndex,
        hiCrossoverIndex,
        morphIndex,
        driveIndex,
        attackIndex,
        releaseIndex,
        smoothIndex,
        postGainIndex,
        autoMakeupIndex,
        autoReleaseIndex,
        usePeakIndex,
        numParameters
    };

    // Message thread.
    VellicorAP();
    ~VellicorAP() override;

    const juce::String getName() const override { return "Vellicor"; }

    // Message thread, under the callback lock.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the analyser's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. Any block length (longer blocks than prepared run in prepared-size pieces).
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread. Point counts are clamped to minPoints..maxPoints.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Message or loader thread: the bank's curve at a normalised input (0..1 over -60..0 dB),
    // normalised output. A bank without points gives the input back.
    float evaluateCurve (float x, int bank) const;
    // Message or loader thread: builds both tables from the banks and publishes them. Whoever edits
    // points calls this afterwards.
    void rebuildTables();
    // Message thread: replaces one bank's table with one the caller built (the curve editor's, in
    // its own display space) and publishes it with the other bank's current table, whole.
    void publishBankTable (int bank, const std::array<float, 1000>& table);
    // Any thread: the gain in dB for a linear level, blending bank A (morph 0) and B (morph 1).
    float computeGainDb (float level, float morph) const noexcept;
    static float computeGainDb (const GainTables& tables, float level, float morph) noexcept;

    // Message thread: the bank the panel shows when Morph is off (the state value "bankB").
    void setBankBSelected (bool isB);
    // Message thread: the panel's Morph switch (the state value "morphEnabled"), mirrored into the
    // Morph parameter's enabled flag, which the audio thread follows: with Morph off it plays the
    // selected bank. Both state values are saved with the extra state.
    void setMorphEnabled (bool on);
    // Any thread but the audio thread.
    bool isMorphEnabled() const;

    std::array<Bank, 2> banks;
    SimpleLimiter bandLimiter;
    FFTProcessor analyser;
    LockFreeQueue::Ptr inLevelQueue{ new LockFreeQueue() }, outLevelQueue{ new LockFreeQueue() },
        gainDbQueue{ new LockFreeQueue() }, detectorLevelQueue{ new LockFreeQueue() },
        bandLevelQueue{ new LockFreeQueue() };

    // Written by the panel, read by the audio thread once per block.
    std::atomic<float> displayRate{ 600.0f };
    std::atomic<bool> bandOnly{ false };
    // Kept with the state only.
    std::atomic<bool> useMidSideMode{ false };
    std::atomic<int> midCompBy{ 0 }, sideCompBy{ 2 };

protected:
    // Any thread: keeps the crossovers at least 0.01 apart (on the message thread, see the class
    // comment) and asks for a change message.
    void parameterMoved (int index, float value) override;

private:
    void updateCrossovers (float loHz, float hiHz) noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, const GainTables& tables, bool isPlaying) noexcept;
    void computeGains (const juce::AudioBuffer<float>& band, const GainTables& tables, bool isPlaying) noexcept;
    float getMorph() const noexcept;
    void keepCrossoversApart();

    struct Poller : public juce::Timer
    {
        explicit Poller (VellicorAP& o)
            : owner (o)
        {
        }
        void timerCallback() override;
        VellicorAP& owner;
    };

    SnapshotPublisher<GainTables> tables;
    juce::CriticalSection tableWriteLock;

    MultiModeFilter lowPassLo, lowPassHi, highPassLo, highPassHi;
    float cachedLo = 0.0f, cachedHi = 0.0f;
    juce::AudioBuffer<float> restBuffer, dryCopy, bandBuffer;
    std::array<std::vector<float>, 2> gainBuffers;
    std::array<AudioNode::LevelMeter, 2> detectors;
    AudioNode::LevelMeter inMeter, outMeter;
    std::array<float, 2> envelope{}, inputRms{};
    std::array<double, 2> smoothedGain{};
    double releaseCoefficient = 0.0;
    int curveCounter = 0, historyCounter = 0;
    LinearRamp preGainRamp{ 0.0f }, driveRamp{ 0.0f }, postGainRamp{ 0.0f };
    double preparedRate = 0.0;
    int preparedBlock = 0;

    std::atomic<bool> bankBSelected{ false };
    std::atomic<int> crossoverMoved{ -1 };
    std::atomic<bool> changeWanted{ false };
    Poller poller{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellicorAP)
};
