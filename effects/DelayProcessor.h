#pragma once

#include "effects/AutoFilterProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>
#include <memory>

// One tap of the two-tap delay: its own stereo line fed with the dry input, the block read back
// from it (scratch), and a complete band-pass filter effect that the echo runs through.
struct DelayTap
{
    AutoFilterProcessor filter;
    float lastFeedbackGain = 0.0f;
    double delaySamples = 1000.0;
    double offsetSamples = 0.0;
    double previousDelaySamples = 1000.0;
    juce::AudioBuffer<float> line{ 2, 10240 };
    juce::AudioBuffer<float> scratch{ 2, 512 };
    // Copy of the block's MIDI for the filter's own frame, sized in preparation.
    juce::MidiBuffer midi;
    double writePosition = 0.0;
    std::array<float, 2> lastPanGain{ 0.0f, 0.0f };

    DelayTap()
    {
        line.clear();
        scratch.clear();
    }
};

// The internal effect "Delay": a tempo-synchronised delay with two independent taps. Each tap
// reads its line at a time plus an offset, feeds what it reads back into the line, runs it through
// its own band-pass filter (whose cut-off an LFO sweeps) and adds it, summed to mono and panned, to
// the dry signal. Dry and Wet frame the taps.
//
// Parameters by index: 0 the frame's "intPlugEnabled", 1 "Wet", 2 "Dry" (dB), then per tap k
// (tap 1 from 3, tap 2 from 15): "Gain k" (shown "Mix k", dB), "Feedback k" (%), "Time k" and
// "Offset k" (measures), "Pan k" (%), the filter's Freq, Res and Gain, and the tap LFO's Freq, Amp,
// Skew and Phase.
//
// Threads: built on the message thread; prepared under the callback lock; processed on the audio
// thread, which reads the parameters as atomics and the shared transport without waiting.
class DelayProcessor : public InternalPlugin
{
public:
    static constexpr int numTaps = 2;
    static constexpr int parametersPerTap = 12;
    static constexpr double lineSeconds = 10.0;
    // A transport jump (or a pause in the sample count) longer than this clears the lines, so
    // echoes from before a locate are not heard after it.
    static constexpr double discontinuitySeconds = 0.5;

    // Message thread.
    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    double getTailLengthSeconds() const override { return lineSeconds; }

    // Under the callback lock: the lines (ten seconds), scratch buffers and tap filters.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    // Any thread.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    enum class TimeUnits
    {
        measures,
        hertz,
        seconds,
        milliseconds
    };
    // Pure: a time parameter's value in samples (the rate per millisecond taken in single
    // precision). Measures follow the tempo and metre (0 and non-finite tempi count as 120, a
    // numerator of 0 or less as 4).
    static double timeToSamples (double value, TimeUnits units, double sampleRate, double bpm,
                                 int beatsPerBar) noexcept;
    static TimeUnits unitsOf (const juce::String& unitsText) noexcept;

    DelayTap& getTap (int index) noexcept { return *taps[(size_t) index]; }

    MidiParam* wetParam = nullptr;
    MidiParam* dryParam = nullptr;

protected:
    // Message thread: the frame's handling, then the change passed on to the delay's listeners.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    struct TapParameters
    {
        MidiParam *mix = nullptr, *feedback = nullptr, *time = nullptr, *offset = nullptr, *pan = nullptr,
                  *freq = nullptr, *res = nullptr;
        TimeUnits timeUnits = TimeUnits::measures, offsetUnits = TimeUnits::measures;
    };

    void buildTap (int index);
    // Message or loader thread: tap k's LFO (modulator k) sweeps tap k's Freq at depth 0.5 and no
    // other tap's.
    void setSweepDepths();
    void updateTapTimes() noexcept;
    // Audio thread: whether the transport jumped since the last block.
    bool hasTransportJumped (int numSamples) noexcept;
    void processTap (int index, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float wetGain) noexcept;
    void clearLines() noexcept;

    std::array<std::unique_ptr<DelayTap>, numTaps> taps;
    std::array<TapParameters, numTaps> tapParameters;
    float lastDryGain = 0.0f;
    juce::int64 expectedTimeInSamples = -1;
    std::atomic<bool> panGainsResetRequested{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
