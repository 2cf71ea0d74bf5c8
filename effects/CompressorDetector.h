#pragma once

#include "base/LockFreeQueue.h"
#include "frame/AudioNode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The compressor's level detector, envelope follower and static gain computer, with the display
// values derived on the way. Levels are linear; x, T and the gain value g are in dB, and the
// linear gain is 10^(-g/20) (positive g lowers the level).
//
// Threads: prepare on the message thread; process on the audio thread; computeGain on any thread.
class CompressorDetector
{
public:
    enum Mode
    {
        compressDown = 0,
        compressUp = 1,
        expandDown = 2,
        expandUp = 3
    };

    // Everything the detector reads of the compressor's parameters for one block.
    struct Settings
    {
        int mode = compressDown;
        float thresholdDb = -15.0f;
        float ratio = 0.5f;
        float knee = 0.5f; // 0..1; the knee's half-width is knee x 24 dB
        float attackMs = 1.0f;
        float releaseMs = 50.0f;
        float link = 0.0f; // 0..1
        bool usePeak = false;
        bool autoRelease = false;
        bool isMidSide = false;
        bool isPlaying = false;
        // History values per second in the level and gain queues (kept within 20..2000).
        float historyRate = displayRate;
    };

    // The knee's half-width and end points for a threshold, ratio and knee setting.
    struct Knee
    {
        float width = 0.0f, yLow = 0.0f, yHigh = 0.0f;
    };

    // The largest boost the gain computer hands out (+24 dB): upward modes on a silent detector
    // would otherwise lift the noise floor by up to 100 dB.
    static constexpr float maxBoostDb = 24.0f;
    // Below this envelope the level counts as -100 dB.
    static constexpr float silenceLevel = 0.00001f;
    static constexpr int chunkLength = 16;
    static constexpr float displayRate = 100.0f;

    // Any thread. The gain value g for a level x (dB): the mode's hard curve, with a quadratic
    // Bezier knee from (T - K, yLow) through T to (T + K, yHigh) while |x - T| < K - 0.1.
    static float computeGain (int mode, float x, float T, float R, float K, float yLow, float yHigh) noexcept;
    static Knee makeKnee (int mode, float T, float R, float knee) noexcept;
    // Any thread: the gain value for a linear level (the transfer curve), boost capped as in
    // processing.
    static float getGainDb (const Settings& s, float level) noexcept;

    // Message thread: sizes gains and meters for blocks of up to maxBlock samples at the rate.
    void prepare (double sampleRate, int maxBlock);
    // Audio thread: one linear gain per sample of the block into gains[0] and gains[1] (for the
    // detector's channels 0 and 1). numSamples must not exceed the prepared block.
    void process (const juce::AudioBuffer<float>& detector, int numSamples, const Settings& s) noexcept;

    std::array<std::vector<float>, 2> gains;
    std::array<float, 2> envelope{};
    std::array<AudioNode::LevelMeter, 2> meters;
    float averagedLevel = 0.0f, averagedOutput = 0.0f, averagedGain = 1.0f;
    int displayCounter = 0;

    // Display queues, audio thread to panel: dB values once per display period while playing, and
    // linear traces every 20th sample.
    LockFreeQueue::Ptr detectorLevelQueue{ new LockFreeQueue() }, outputEnvelopeQueue{ new LockFreeQueue() },
        gainQueue{ new LockFreeQueue() }, detectorTraceQueue{ new LockFreeQueue() },
        gainTraceQueue{ new LockFreeQueue() };

private:
    double rate = 44100.0;
};
