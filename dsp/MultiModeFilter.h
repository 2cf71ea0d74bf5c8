#pragma once

#include "base/SequenceLock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// A cascade of up to eight identical second-order sections per channel (channels 0 and 1), of one
// of eight shapes, plus a parallel cascade of all-pass sections of the same frequency and Q that
// gives an unfiltered signal the same phase shift. Coefficients glide linearly from design to
// design; during a glide they are applied in chunks of 10 samples.
//
// Threads: a design may be made on any one thread at a time (the owner's audio thread or a
// parameter callback); it is published whole through a sequence lock and adopted by the audio
// thread at the start of its next block, so the audio thread never sees half a design and never
// waits. Processing and the coefficient ramps belong to the audio thread.
class MultiModeFilter
{
public:
    // Shapes, as stored in state: 1 low pass ... 8 peak (the value a new filter starts with).
    enum FilterType
    {
        lowPass = 1,
        highPass = 2,
        bandPass = 3,
        notch = 4,
        lowShelf = 5,
        highShelf = 6,
        peak = 7,
        peakDefault = 8
    };

    static constexpr int maxStages = 8;
    static constexpr int maxChannels = 2;
    // During a glide the coefficients move once per this many samples, which bounds the cost of
    // gliding while still sounding smooth.
    static constexpr int glideChunkSamples = 10;

    // One section, normalised by a0: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

        // Magnitude at the given frequency (any thread).
        double getMagnitude (double frequencyHz, double sampleRate) const noexcept;
        bool operator== (const Biquad& other) const noexcept;
    };

    // What one design produces: the section of the main cascade and the matching all-pass one.
    struct Design
    {
        Biquad main, allPass;
    };

    MultiModeFilter();

    // Coefficient ramp length := rate / 100 samples (441 at 44.1 kHz); running glides restart over
    // the new length. Message thread, while the audio thread is not processing this filter.
    void setSampleRate (float sampleRate);

    // Designs the given shape at the current type and order and publishes it; also switches the
    // filter on (enabled and in use). Does nothing for a rate, frequency or Q that is zero,
    // negative or not finite. The frequency is clamped to 20 .. 20000 Hz and below 0.49 of the rate
    // so that no pole reaches the unit circle at any rate; Q to 0.01 .. 20; the linear gain to
    // 0.001 .. 100, shared out over the stages as gain^(1 / order). Any one thread at a time.
    void design (float sampleRate, float frequencyHz, float q, float linearGain);
    // As design, but leaves the switches (enabled, in use) as they are: for an owner whose audio
    // thread designs a filter only while it is on and whose message thread may switch it off at any
    // moment, so that a design never switches it back on. Any one thread at a time.
    void redesign (float sampleRate, float frequencyHz, float q, float linearGain);

    // The design for the given inputs, with the same clamping and no side effects. Any thread.
    static Design makeDesign (int filterType, int order, float sampleRate, float frequencyHz, float q,
                              float linearGain) noexcept;

    // Filters channels 0 and 1 of the buffer in place through the first `order` main sections;
    // nothing when the filter is not enabled and in use. Any block length. Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer) noexcept;
    void processBlock (float* const* channels, int numChannels, int numSamples) noexcept;

    // a.processBlock (aChannels, 2, numSamples) and b.processBlock (bChannels, 2, numSamples), with
    // exactly the same results. Where both are steady stereo cascades of one order and the
    // processor has four-lane double vectors, the two run side by side in one pass. Audio thread.
    static void processPair (MultiModeFilter& a, float* const* aChannels, MultiModeFilter& b, float* const* bChannels,
                             int numSamples) noexcept;

    // processPair (0, 1) and then processPair (2, 3) of the given filters and channels, with exactly
    // the same results. Where all four are steady stereo cascades of one order on channels that
    // share no sample, and the processor has four-lane double vectors, the two pairs run interleaved
    // in one pass. Audio thread.
    static void processQuad (MultiModeFilter* const (&filters)[4], float* const* const (&channels)[4],
                             int numSamples) noexcept;

    // The weights of a band sum. Band k's weight at sample i (from 0) is value[k] with step[k]
    // added i + 1 times over, one addition after another as a linear ramp steps, while i < steps[k],
    // and target[k] from there on (a steady weight has no steps).
    struct BandGains
    {
        std::array<float, 4> value{}, step{}, target{};
        std::array<int, 4> steps{};
    };

    // What a band sum takes from its six filters' sections before it runs: their coefficients laid
    // out across the lanes of its three passes and whether every b2 equals its b0. Kept by a caller
    // from block to block, it is taken again only after one of the filters' sections has moved.
    struct BandSumSetUp
    {
        std::array<const MultiModeFilter*, 6> filters{};
        // Each filter's count of coming to rest when its coefficients were taken.
        std::array<std::uint32_t, 6> restCounts{};
        // Per pass (the outer bands, the inner bands' first sections, their second sections) and
        // section: the five coefficients and a zero signed as a1, each across the pass's four lanes.
        alignas (32) double lanes[3][2][6][4] = {};
        bool sharesOuterTaps = false;
    };

    // The four bands of a crossover equaliser on one stereo block, in place, weighted and summed:
    // bands 0 and 3 run through outer[0] and outer[1], bands 1 and 2 through inner[k][0] and then
    // inner[k][1], each band's result rounded to float as processBlock leaves it, and then on each
    // channel out[i] = (((0 + g0[i] b0[i]) + g1[i] b1[i]) + g2[i] b2[i]) + g3[i] b3[i], with gk[i]
    // band k's weight at sample i. The same to the bit as filtering a copy of the block per band and
    // summing them, without the copies. On return, value[k] of each band with steps holds the
    // weight of its last step, as far as the block (steps[k] up to numSamples) takes it.
    // `scratch` holds bandSumScratchPerSample floats per sample of the block, sharing none with the
    // channels (the bands' intermediate results pass through it). setUp is the caller's, kept from
    // block to block (a fresh one gives the same results to the bit).
    // Returns false, having filtered nothing and left the gains alone, unless the processor has
    // four-lane double vectors, the six filters are steady stereo cascades of the same order (2) and
    // the two channels share no sample; the caller then takes the band-by-band path. Audio thread.
    static constexpr int bandSumScratchPerSample = 8;
    static bool processBandSum (MultiModeFilter* const (&outer)[2], MultiModeFilter* const (&inner)[2][2],
                                float* const (&channels)[2], BandGains& gains, float* scratch, int numSamples,
                                BandSumSetUp& setUp) noexcept;

    // Passes channels 0 and 1 through the all-pass cascade (whether or not the filter is enabled),
    // so that a dry copy stays in phase with the filtered signal. Audio thread.
    void processAllPass (juce::AudioBuffer<float>& buffer) noexcept;

    // Clears the filter states of both cascades. Audio thread (or while not processing).
    void reset() noexcept;

    // Takes the latest published design at once, without a glide, and clears the filter states:
    // for a preparation, where gliding from a previous design (or from the identity of a fresh
    // filter) would only be heard as a burst, or for a filter that starts again after blocks it
    // skipped. Message thread, while the audio thread is not processing this filter, or the audio
    // thread itself between blocks.
    void settle() noexcept;

    // Type and order are clamped here, so that no stored value can index past the sections:
    // the type to 1 .. 8 (0 and below read as low pass), the order to 0 .. 8. Any thread.
    void setFilterType (int newType) noexcept;
    int getFilterType() const noexcept { return filterType.load (std::memory_order_relaxed); }
    void setOrder (int newOrder) noexcept;
    int getOrder() const noexcept { return order.load (std::memory_order_relaxed); }

    // Any thread.
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }
    void setInUse (bool shouldBeInUse) noexcept { inUse.store (shouldBeInUse); }
    bool isInUse() const noexcept { return inUse.load(); }
    void setUseLeft (bool shouldUse) noexcept { useLeft.store (shouldUse); }
    void setUseRight (bool shouldUse) noexcept { useRight.store (shouldUse); }
    bool isUsingLeft() const noexcept { return useLeft.load(); }
    bool isUsingRight() const noexcept { return useRight.load(); }

    // The latest published design (identity before the first one). Any thread; never blocks the
    // audio thread.
    Design getPublishedDesign() const noexcept;

    // Magnitude of the first `order` main sections of the published design at a frequency: what
    // response curves draw (1 for order 0). Any thread.
    double getMagnitudeForFrequency (double frequencyHz, double sampleRate) const noexcept;

    // The design the audio thread has adopted as its glide target. Audio thread.
    const Design& getAdoptedDesign() const noexcept { return adopted; }

    // True while any active main section's coefficients are still gliding. Audio thread.
    bool isGliding() const noexcept;

private:
    // Linear glide of the five coefficients of one section. A new target restarts all five from
    // their current values over one ramp length, so they move together.
    struct StageRamp
    {
        std::array<double, 5> current{ 1.0, 0.0, 0.0, 0.0, 0.0 };
        std::array<double, 5> target{ 1.0, 0.0, 0.0, 0.0, 0.0 };
        std::array<double, 5> step{};
        int countdown = 0; // samples left of the glide, shared by all five

        // All five from their current values to the target over rampLengthSamples (0: at once).
        void glideToTarget (int rampLengthSamples) noexcept;
        void jumpToTarget() noexcept;
        bool isMoving() const noexcept;
        void advance (int samples) noexcept;
        // The same glide to the bit (a +0 and a -0 differ).
        bool isSameAs (const StageRamp& other) const noexcept;
    };

    struct Cascade
    {
        std::array<StageRamp, maxStages> ramps;
        // Transposed-direct-form-II states per stage and channel.
        double states[maxStages][maxChannels][2] = {};
        std::uint32_t adoptedSequence = 0;
        // How many leading sections are known to hold still; cleared whenever their ramps are given
        // new targets. A section at rest stays at rest until then, so the check is made once.
        int settledStages = 0;
        // Counts the times settledStages was raised. While the sections it covers rest, their
        // coefficients cannot change without it being cleared, so an unchanged count tells that
        // coefficients taken at the last raise still hold.
        std::uint32_t restCount = 0;
        // How many leading sections are known to be the same glide to the bit (see glidesAsOne).
        int oneGlideStages = 0;
        // The target every section holds or is due to take. Sections beyond the order hold still,
        // so the ones from laggingFrom on take the latest target only when the order reaches them,
        // gliding over the length it came with (laggingLength) as they would have when it came.
        std::array<double, 5> latestTarget{ 1.0, 0.0, 0.0, 0.0, 0.0 };
        int laggingFrom = maxStages;
        int laggingLength = 0;

        void process (float* const* channels, int numChannels, int numSamples, int numStages, bool useLeft,
                      bool useRight) noexcept;
        // Gives the sections before numStages that lag the latest target. Every use of the first
        // numStages sections comes after it.
        void catchUp (int numStages) noexcept
        {
            if (laggingFrom < numStages)
                catchUpLagging (numStages);
        }
        void catchUpLagging (int numStages) noexcept;
        // Whether a block would run both channels through the first numStages sections as they
        // stand, in one run.
        bool isSteadyStereo (int numStages) noexcept;
        // Whether the first numStages sections glide as one: every ramp the same as the first's, to
        // the bit. Every section gets the same targets, so they part only when the order grows
        // while a glide runs (the sections beyond the order hold still meanwhile). A check that
        // passes is remembered in oneGlideStages until a block moves some of those sections apart.
        bool glidesAsOne (int numStages) noexcept;
        // For sections that glide as one: the length of the chunk of a numSamples block that starts
        // at position (see process), the first section's ramp advanced over it when gliding, and
        // the chunk's coefficients in c.
        int nextSharedChunk (int numStages, int numSamples, int position, double (&c)[5]) noexcept;
        // After a block in which only the first section's ramp moved for all numStages sections.
        void spreadFirstRamp (int numStages) noexcept;
        void resetStates() noexcept;
    };

    void publish (const Design& design) noexcept;
    // After adoption: whether the main cascade can run its block in a paired pass of numStages
    // sections. Inline, as the band sum asks it of six filters every block. Audio thread.
    bool isPairable (int numStages) noexcept
    {
        return numStages > 0 && getOrder() == numStages && usesBothChannels() &&
               (numStages <= mainCascade.settledStages || mainCascade.isSteadyStereo (numStages));
    }
    // After adoption: whether the main cascade can run its block in a paired pass of numStages
    // sections that glide as one, steady or not. Audio thread.
    bool isGlidePairable (int numStages) noexcept;
    // Both filters' blocks in one pass while one of them or both glide (both glide-pairable at
    // numStages). Audio thread.
    static void processGlidingPair (MultiModeFilter& a, float* const* aChannels, MultiModeFilter& b,
                                    float* const* bChannels, int numSamples, int numStages) noexcept;
    // The channels, current coefficients and states of the main cascade, for a paired pass (the
    // kernels' own type, defined where they are). Audio thread.
    template <typename Lanes>
    void fillLanes (Lanes& lanes, float* const* channels, int numStages) noexcept;
    // Adopts the latest design into the cascade's ramp targets when a newer one is published and
    // can be read whole; otherwise keeps the current targets until the next block. Inline, as it is
    // asked of every filter every block and mostly finds nothing new.
    void adoptLatest (Cascade& cascade, bool isMain) noexcept
    {
        if (publishedDesign.getVersion() != cascade.adoptedSequence)
            adoptNewer (cascade, isMain);
    }
    void adoptNewer (Cascade& cascade, bool isMain) noexcept;
    bool usesBothChannels() const noexcept
    {
        return useLeft.load (std::memory_order_relaxed) && useRight.load (std::memory_order_relaxed);
    }
    bool isProcessing() const noexcept
    {
        return enabled.load (std::memory_order_relaxed) && inUse.load (std::memory_order_relaxed);
    }

    // The latest design, read whole by the audio thread.
    SequenceLock<Design> publishedDesign;

    Cascade mainCascade, allPassCascade;
    Design adopted;

    std::atomic<int> rampLengthSamples{ 441 };
    std::atomic<int> filterType{ peakDefault };
    std::atomic<int> order{ 1 };
    std::atomic<bool> enabled{ false }, inUse{ false }, useLeft{ true }, useRight{ true };

    JUCE_DECLARE_NON_COPYABLE (MultiModeFilter)
};
