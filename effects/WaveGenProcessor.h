#pragma once

#include "dsp/WaveGenerator.h"
#include "frame/InternalPlugin.h"

#include <atomic>
#include <memory>

// The rate in Hz of one cycle per `measures` bars at a tempo and metre. A tempo of 0 counts as
// 120 bpm and a metre of 0 as 4 beats; lengths below 1/256 bar give 1/256 Hz.
double measuresToHz (double measures, double bpm, double beatsPerMeasure) noexcept;

// The oscillator that the modulation effects embed: its output is two channels of a periodic wave
// read from a shared WaveGenerator, written over whatever block it is given. The factory never
// builds it; it lives only inside other effects, which link their knobs to its parameters.
//
// Parameters by index: 0 "Freq" (Hz, or bars in its beat mode), 1 "Amp" (%), 2 "Skew" (state ID
// "Warp"), 3 "Phase" (degrees), 4 "Tone", 5 "Tone Depth", 6 "Pitch Offset".
//
// Threads: the rate, amplitude and phase-offset ramps belong to the audio thread alone. It reads
// the parameters' atomic values and the shared transport at the start of every block and retargets
// its ramps there, so nothing the message thread does ever touches a ramp in flight. Parameter
// reactions on the message thread only reconfigure the generator (skew, tone, overtones), whose
// renderer swaps new tables in without the audio thread waiting.
class WaveGenProcessor : public InternalPlugin
{
public:
    // Message thread. The tables stay silent until the owner, once it has configured the
    // generator, asks for a render (generator->rerender()).
    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }

    // Message thread, under the callback lock: the ramps take their 50 ms lengths for the rate and
    // stop where they are heading; the running phase carries on.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread: overwrites channels 0 and 1 of the block with the wave (any length).
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createInternalUI() override { return nullptr; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // Loader or message thread: the generator's settings in the child "WaveGenProcessor" of tree.
    // Without that child the generator stays as its owner configured it.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Audio thread: renders the next n samples into left and right (right may be null). This is
    // how embedding effects drive the oscillator: the frame's session bypass fade and output strip
    // belong to audio, not to a control signal. Any n; nothing is allocated.
    void render (float* left, float* right, int n) noexcept;
    // Audio thread: render into channels 0 and 1 of buffer from start for n samples.
    void render (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    // Audio thread, at the start of a block (render calls it): the phase step from "Freq", the
    // tempo and the sample rate. Nothing before a shared sample rate exists; a rate that is not a
    // number leaves the step as it was.
    void updateRate() noexcept;

    // Any thread: the running phase in radians (0..2pi) and the phase step the ramp heads for.
    float getPhase() const noexcept { return phaseForReaders.load (std::memory_order_relaxed); }
    float getTargetPhaseStep() const noexcept { return targetStep.load (std::memory_order_relaxed); }

    // The oscillator's output buffer: 2 channels of the prepared block size, for owners that keep
    // the wave of a block beside their audio.
    juce::AudioBuffer<float> outputBuffer{ 2, 1024 };

    std::shared_ptr<WaveGenerator> generator;

    MidiParam* freqParam = nullptr;
    MidiParam* ampParam = nullptr;
    MidiParam* skewParam = nullptr;
    MidiParam* phaseParam = nullptr;
    MidiParam* toneParam = nullptr;
    MidiParam* toneDepthParam = nullptr;
    MidiParam* pitchOffsetParam = nullptr;

    // Message or loader thread: "Amp" becomes a plain 0..1 factor without units, for owners whose
    // sweep always spans its whole depth. Nothing is rewritten when it is one already (loads run
    // beside the audio thread). The value is left where it is.
    void useUnitAmplitude();

    // Message thread, while building: a parameter's plain value and its position, stored as given.
    // (A value whose position equals the parameter's present one would not reach the value store
    // through the normalised setter.)
    static void setInitialValue (MidiParam& p, float plainValue);

    static constexpr double rampSeconds = 0.05;
    static constexpr double minRateHz = 0.001;
    static constexpr double maxRateHz = 20000.0;

protected:
    // Message thread: the frame's handling, then the generator follows the parameter.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    // Hz from "Freq" in its active mode; NaN when it cannot be read.
    double readRateHz (double bpm, int beatsPerBar) const noexcept;
    float readAmplitude() const noexcept;
    float readPhaseOffset() const noexcept;
    // Audio thread: the transport's tempo, metre and start.
    void followTransport() noexcept;
    void renderSamples (float* left, float* right, int n) noexcept;

    // Audio thread only.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> stepRamp, offsetRamp, ampRamps[2];
    double phase = 0.0;
    double lastTempo = 0.0;
    bool wasPlaying = false;

    std::atomic<float> phaseForReaders{ 0.0f };
    std::atomic<float> targetStep{ 0.0f };
    // Refreshed on the message thread so that the audio thread never reads the units text.
    std::atomic<bool> isAmpInDecibels{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
