#pragma once

#include "effects/CompressorDetector.h"
#include "effects/TarnwellEQAP.h"
#include "frame/InternalPlugin.h"
#include "dsp/LinearRamp.h"

#include <atomic>

// The internal effect "Compressor" (type 40): a feed-forward dynamics processor with four modes,
// pre and post gain, automatic make-up, look-ahead, a side-chain input (channels 2 and 3), stereo
// link or mid/side operation. Other effects embed it and address its parameters by index, so the
// order of the list below is fixed:
//   0 "Enabled" and 1 "Mix" (the frame's own), 2 "PreGain", 3 "Threshold", 4 "Ratio", 5 "Attack",
//   6 "Release", 7 "Knee", 8 "Lookahead", 9 "PostGain", 10 "AutoMakeup", 11 "Sidechain",
//   12 "Mid Side Mode", 13 "Stereo Link", 14 "AutoRelease", 15 "Use Peak", 16 "Soft Clip",
//   17 "Saturation", 18 "TanH Saturation", 19 "Enable EQ" (the detector equaliser's own switch).
//
// The detector signal runs through an embedded parametric equaliser before the level detection, so
// that chosen frequencies drive the compression more or less than others. Its band settings and
// parameter values are kept in the compressor's own state.
//
// Threads: processing on the audio thread. The panel writes the mode fields (atomics) and reads the
// display queues. Latency follows "Lookahead": a change on the audio thread is left in an atomic
// that a message-thread timer reports to the host.
class CompressorProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideModeIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhSaturationIndex,
        enableEqIndex,
        numParameters
    };

    // Message thread.
    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }

    // Message thread, under the callback lock: every buffer for blocks of up to blockSize samples
    // and four channels.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the detector equaliser's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. Longer blocks than prepared run in prepared-size pieces.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread. Stored mode and routing values are clamped to their ranges.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Any thread (the panel's mode buttons): bit 1 expand, bit 0 up.
    void setCompressorMode (int mode);
    // Message thread: the static curve's gain value (dB) for a linear level.
    float getOutputLevelDb (float level) const;
    // Latency for the current "Lookahead" at the processor's rate.
    int getLookaheadSamples() const noexcept;

    // The panel's fields.
    std::atomic<int> compressorMode{ CompressorDetector::compressDown };
    std::atomic<bool> useMidSideMode{ false };
    // In mid/side mode, whose detector gain the mid and side signals take: 0 mid, 1 side, 2 none.
    std::atomic<int> midCompBy{ 0 }, sideCompBy{ 2 };
    std::atomic<bool> audition{ false };
    std::atomic<bool> settingsChanged{ true };
    // History values per second in the detector's level and gain queues: the history display's
    // scrolling speed in pixels per second. The panel keeps it within 20..2000.
    std::atomic<float> historyRate{ CompressorDetector::displayRate };
    // A level for the panel's saturation lamp. No processing stage drives it yet, so it stays 0.
    std::atomic<float> shaperLevel{ 0.0f };

    CompressorDetector detector;
    // The detector signal's equaliser. Its own output limiter is kept off: limiting the detector at
    // -6 dBFS would flatten the gain computer's curve above that level.
    TarnwellEQAP eq;
    AudioNode::LevelMeter inputMeter, outputMeter;
    LockFreeQueue::Ptr inputLevelQueue{ new LockFreeQueue() }, outputLevelQueue{ new LockFreeQueue() };

    // The make-up gain the automatic make-up never exceeds (+24 dB).
    static constexpr float maxMakeUpGain = 15.848932f;
    static constexpr double lookaheadRingSeconds = 0.5;

protected:
    void parameterMoved (int index, float value) override;

private:
    void processPiece (juce::AudioBuffer<float>& buffer) noexcept;
    CompressorDetector::Settings readSettings() const noexcept;
    void updateMeters (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    struct LatencyPoller : public juce::Timer
    {
        explicit LatencyPoller (CompressorProcessor& o)
            : owner (o)
        {
        }
        void timerCallback() override;
        CompressorProcessor& owner;
    };

    juce::AudioBuffer<float> lookaheadRing{ 2, 441 };
    int lookaheadWritePos = 0;
    juce::AudioBuffer<float> detectorBuffer, delayedInput, midSideBuffer;
    juce::MidiBuffer eqMidi;
    LinearRamp makeUp{ 1.0f };
    float inputRms = 0.0f;
    int meterCounter = 0;
    int preparedBlock = 0;
    std::atomic<int> wantedLatency{ -1 };
    LatencyPoller latencyPoller{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
