#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

// Reads audio at a varying speed: from a circular delay line (the delay-line effects), from a
// buffer with an anti-alias low pass (speed per sample), or a whole clip converted between sample
// rates (the clip loader). Handles one- and two-channel audio; further channels are left alone.
//
// Each object has one owner and runs on that owner's thread (the audio thread for effects, the
// clip loader's thread for resampleOffline). Nothing here allocates except prepare.
class VarispeedResampler
{
public:
    static constexpr int maxChannels = 2;
    // Speeds above this are jumps: the output is muted and fades back in.
    static constexpr float jumpSpeed = 64.0f;

    VarispeedResampler();

    // Stores the rate, designs for speed 1 and clears the state; a rate of 0 only clears the
    // fraction. maximumBlockSize sizes the jump list (0 keeps its present size). Message thread.
    void prepare (int sampleRate, int maximumBlockSize = 0);

    // Designs the anti-alias low pass for |speed| when it differs from the last design. Cut-off:
    // 0.5 / speed of the rate when faster than real time, 0.5 x speed when slower, kept between
    // 0.0001 and 0.49 of the rate so that its pole stays off the unit circle; within 2 % of speed 1
    // the filter passes audio unchanged. Non-finite speeds are ignored. Owner's thread.
    void setSpeed (float speed) noexcept;

    // Fraction, histories and filter states to 0. Owner's thread.
    void clearState() noexcept;

    // Reads `count` output samples from a circular delay line (the source) starting at a position
    // and moving by speeds[i] per sample; linear interpolation, no filter. Positions wrap into the
    // line whatever the speed; an empty line gives silence. Non-finite speeds read as 0. Returns
    // the fractional part of the final position. Audio thread.
    double processWithSpeedBuffer (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output,
                                   const float* speeds, float startPosition, int count) noexcept;

    // Adds one output sample per speed into the output, reading the source from the start position
    // through the anti-alias low pass; returns the final position. Audio thread.
    float processWithSpeedArray (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output,
                                 const juce::Array<float>& speeds, float startPosition) noexcept;

    // Fills the output with the whole source resampled to the output's length (five-point
    // Lagrange interpolation, low-passed against aliasing or imaging). When shortening, the source
    // channels are low-passed in place first. Returns early, leaving the output incomplete, when
    // the calling thread is asked to stop. Clip loader thread.
    void resampleOffline (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output);

    float getSpeed() const noexcept { return speed; }
    float getFadeGain() const noexcept { return fadeGain; }
    // Indices, within the last processWithSpeedBuffer block, of the samples that jumped.
    const juce::Array<float>& getJumps() const noexcept { return jumps; }
    // Cut-off of the present design as a fraction of the rate; 0.5 means no filtering.
    double getCutoffRatio() const noexcept { return cutoffRatio; }

private:
    // First-order low pass, transposed direct form II (what JUCE's IIR filter runs).
    struct LowPass
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
        float state = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + state;
            state = b1 * x - a1 * y;
            if (std::abs (state) <= 1.0e-8f)
                state = 0.0f;
            return y;
        }
    };

    struct History
    {
        float previous = 0.0f, current = 0.0f;
    };

    void design (float newSpeed) noexcept;
    // Feeds source samples from the read index up to (not including) stopIndex through the
    // filters into the histories. The walk is bounded: a read index left far behind (after slow
    // reading or a jump) or already past the stop (a change of direction) restarts close to it.
    void walkTo (const juce::AudioBuffer<float>& source, int numChannels, int stopIndex, int direction,
                 int maxSteps) noexcept;

    float fraction = 0.0f;
    float speed = 1.0f;
    float sampleRate = 0.0f;
    float fadeGain = 0.0f;
    juce::Array<float> jumps;
    int jumpCapacity = 0;
    double cutoffRatio = 0.5;
    std::array<LowPass, maxChannels> filters;
    std::array<History, maxChannels> histories;
    std::array<juce::LagrangeInterpolator, maxChannels> interpolators;
    juce::int64 readIndex = 0;

    JUCE_DECLARE_NON_COPYABLE (VarispeedResampler)
};

// Reads one channel of a sample at per-sample speeds, sample by sample, for the sample player:
// linear interpolation with two cascaded state-variable low passes against aliasing and imaging.
// The filters run at a nominal 48 kHz, so their cut-off is a fraction of whatever the real rate
// is. At a speed of exactly 1 (forwards or backwards) there is nothing to remove and the filters
// are left out; they take up again from the signal's level when the speed moves. Owner's (audio)
// thread; nothing here allocates.
class VarispeedReader
{
public:
    VarispeedReader();

    // Both interpolation samples and the filter states take the value; read index 0.
    void reset (float value) noexcept;

    // Redesigns the filters for |speed| when it moved by 5 % or more since the last design.
    void updateAntiAlias (float absoluteSpeed) noexcept;

    // Steps the filtered pair of samples to the target index, one source sample at a time,
    // wrapping with `wrap` and otherwise stopping at the source ends.
    void advanceTo (int targetIndex, const float* source, int length, bool isForward, bool wrap) noexcept;

    // Writes one output sample per speed, starting at the position; returns the sum of the speeds
    // (how far the position moved). An empty source gives silence; non-finite speeds read as 0.
    double processWithSpeedValues (float* output, const float* source, int length, double startPosition,
                                   const juce::Array<float>& speeds, bool wrap) noexcept;

    // The two heads of a stereo pair reading the same positions of two sources (the sources may be
    // one and the same): exactly what processWithSpeedValues gives for each head in turn, with the
    // position work shared and both channels read (and filtered) in one pass where the heads are in
    // step (the same indices and filter design) and the block holds one speed above the filtering
    // threshold or exactly 1, as a playing player's does.
    // Returns the left head's sum of the speeds. Audio thread.
    static double processPairWithSpeedValues (VarispeedReader& left, VarispeedReader& right, float* outputLeft,
                                              float* outputRight, const float* sourceLeft, const float* sourceRight,
                                              int length, double startPosition, const juce::Array<float>& speeds,
                                              bool wrap) noexcept;

    // processPairWithSpeedValues for a block whose speeds all hold one value, without an array of
    // them: the same output, state and sum. Where the pair cannot read it as one run, the speeds
    // are written into the scratch array (its storage reserved for count values) for the general
    // form. Audio thread.
    static double processPairAtSpeed (VarispeedReader& left, VarispeedReader& right, float* outputLeft,
                                      float* outputRight, const float* sourceLeft, const float* sourceRight, int length,
                                      double startPosition, float speed, int count, juce::Array<float>& scratch,
                                      bool wrap) noexcept;

    double getDesignedSpeed() const noexcept { return designedSpeed; }
    // Places the integer read index (after reset, at a new start position), so that the next fast
    // read walks from there instead of from the start of the source.
    void setReadIndex (int index) noexcept { readIndex = index; }

private:
    struct Sample
    {
        int index = 0;
        float value = 0.0f;
    };

    // One low pass of the cascade: the topology-preserving state-variable filter (the arithmetic
    // of juce::dsp::StateVariableTPTFilter). Defined inline where the heads run, with its vector
    // form, since it runs for every source sample.
    struct LowPass
    {
        float s1 = 0.0f, s2 = 0.0f;

        float process (float x, float g, float h, float gPlusR2) noexcept;
    };

    float filter (float x) noexcept;
    // Whether the other head would take exactly the same steps as this one.
    bool isInStepWith (const VarispeedReader& other) const noexcept;
    // After the last output of a block: walks the filters on to the sample the next block starts
    // from, and flushes denormal filter states.
    void finishBlock (double p, float lastSpeed, bool isForward, int count, const float* source, int length,
                      bool wrap) noexcept;
    // Both heads in one pass for a run of one speed above the filtering threshold or exactly 1,
    // when they are in step; false (having read nothing) when they cannot be. Sets the sum of the
    // speeds.
    static bool readPairRun (VarispeedReader& left, VarispeedReader& right, float* outputLeft, float* outputRight,
                             const float* sourceLeft, const float* sourceRight, int length, double startPosition,
                             float speed, int count, bool wrap, double& sum) noexcept;
    // readRun's fast loop for both heads of an in-step pair at once; returns the position after the
    // run (processPairWithSpeedValues works out the sum of the speeds).
    template <bool wrap, bool isForward>
    static double readFastRunPair (VarispeedReader& left, VarispeedReader& right, float* outputLeft, float* outputRight,
                                   const float* sourceLeft, const float* sourceRight, int length, double p, float v,
                                   int count) noexcept;
    // readRun's loop at speed exactly 1 for both heads of an in-step pair at once; returns the
    // position after the run.
    template <bool wrap, bool isForward>
    static double readUnitRunPair (VarispeedReader& left, VarispeedReader& right, float* outputLeft, float* outputRight,
                                   const float* sourceLeft, const float* sourceRight, int length, double p, float v,
                                   int count) noexcept;
    // Reads a run of count samples at speed v, above the filtering threshold (isFast) or exactly
    // 1; returns the position after it and adds the speeds to sum.
    template <bool wrap, bool isForward, bool isFast>
    double readRun (float* output, const float* source, int length, double p, float v, int count, double& sum) noexcept;

    double designedSpeed = 0.0;
    int readIndex = 0;
    Sample sampleA, sampleB;
    std::array<LowPass, 2> filters;
    float g = 0.0f, h = 1.0f, gPlusR2 = 0.0f;
    bool hasFilterDesign = false;
    // The last sample passed at speed 1 unfiltered: the next filtered one starts from its level.
    bool isFilterIdle = false;

    JUCE_DECLARE_NON_COPYABLE (VarispeedReader)
};
