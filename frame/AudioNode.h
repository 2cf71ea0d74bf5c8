#pragma once

#include "base/LockFreeQueue.h"
#include "base/ReaderCount.h"
#include "parameters/MidiParam.h"
#include "context/MySharedData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The mixing strip: a stereo fader with Volume, Pan, Mute and Solo, smoothed gains, two level
// meters and two display queues. Not a processor: owners hold it as a member and call it on their audio thread. Owners
// read the parameters and meters directly.
//
// Solo is kept as a parameter with its state, but no Solo control has an audible effect.
class AudioNode
{
public:
    // The sliding-window level meter of a strip (also used alone by some effects): RMS and peak
    // magnitude of the last N samples. Written by the audio thread; getRms and getPeak may be read
    // from any thread.
    //
    // Two ways in, with the same results: pushSample keeps an exact monotonic peak deque so that a
    // per-sample reader (a compressor's detector) sees the window peak after every sample;
    // pushSamples works block-wise (the window's sums and peak from per-chunk figures) and
    // publishes once per block, which is all a display needs. The deque and the running sums are
    // rebuilt from the ring when a pushSample follows pushSamples.
    class LevelMeter
    {
    public:
        static constexpr int initialWindow = 1024;
        // Samples per chunk of the block-wise peak (a power of two).
        static constexpr int chunkLength = 64;

        LevelMeter() = default;

        // Message thread: room for windows of up to maxWindow samples, so that setWindowSize on
        // the audio thread never allocates.
        void reserve (int maxWindow);

        // Audio thread. Nothing for N <= 0 or the present window; otherwise the meter is cleared.
        // Grows the storage only when reserve did not make room.
        void setWindowSize (int N);
        int getWindowSize() const noexcept { return window; }

        // Audio thread.
        void pushSample (float x) noexcept;
        void pushSamples (const float* samples, int count) noexcept;
        // Audio thread: adds samples to the window without working out or publishing its figures
        // (the published levels stay as they were). The next pushSample or pushSamples catches up
        // and then reads exactly as if every sample had come through it.
        void keepSamples (const float* samples, int count) noexcept;
        // Audio thread: keepSamples of count zeros.
        void keepSilence (int count) noexcept
        {
            // A ring that holds nothing but silence stays as it is: only the write position moves
            // on (every resting strip asks this every block).
            if (length == 0 || silentSamples < length || window < 1 || count <= 0)
                return keepSilenceInRing (count);
            const int position = writePosition + count;
            writePosition = position < length ? position : position % length;
            noteKeptBlock (0.0f);
        }
        // Audio thread: keepSamples on two meters (a strip's two channels) in one pass.
        static void keepSamplesOfPair (LevelMeter& a, const float* x, LevelMeter& b, const float* y,
                                       int count) noexcept;
        // Audio thread: where keepSamplesOfPair would copy count samples of the two meters in one
        // piece (false where it would not), for an owner that writes them there itself and then
        // notes them kept with the largest magnitude of each: the meters then stand as
        // keepSamplesOfPair would leave them.
        static bool findPairSpace (LevelMeter& a, LevelMeter& b, int count, float* (&rings)[2]) noexcept;
        static void notePairKept (LevelMeter& a, LevelMeter& b, int count, const float (&peaks)[2]) noexcept;

        // Any thread.
        float getRms() const noexcept { return rms.load (std::memory_order_relaxed); }
        float getPeak() const noexcept { return peak.load (std::memory_order_relaxed); }
        float getMean() const noexcept { return mean; }
        // Any thread: the largest magnitude of the last block given to pushSamples or keepSamples,
        // known whether or not the window's figures are worked out.
        float getLastBlockPeak() const noexcept { return lastBlockPeak.load (std::memory_order_relaxed); }

    private:
        // Largest magnitude, sum of squares and sum of a stretch of the ring.
        struct Stats
        {
            float peak = 0.0f;
            double squares = 0.0;
            double sum = 0.0;
        };

        int wrap (int index) const noexcept { return index >= length ? index - length : index; }
        int ringIndexBack (int count) const noexcept;
        void refreshChunk (int chunk) noexcept;
        Stats windowStats() const noexcept;
        void rebuildPerSampleState() noexcept;
        void appendToDeque (int index) noexcept;
        void publishRms() noexcept;
        void refreshStaleChunks() noexcept;
        // Also notes the block's largest magnitude (getLastBlockPeak).
        void writeToRing (const float* samples, int count, bool refreshesChunks) noexcept;
        void keepSilenceInRing (int count) noexcept;
        // What keepSamples notes once the block is in the ring.
        void noteKeptBlock (float blockPeak) noexcept
        {
            lastBlockPeak.store (blockPeak, std::memory_order_relaxed);
            isPerSampleStateCurrent = false;
            areChunkFiguresStale = true;
        }

        std::vector<float> ring;
        // Per whole chunk of the ring: largest magnitude, sum of squares and sum of its samples,
        // refreshed when the chunk's last sample arrives.
        std::vector<float> chunkPeaks, chunkSquares, chunkSums;
        std::vector<int> peakDeque;
        int length = 0; // the ring length in use (the window and a chunk more, whole chunks; never shrinks)
        int head = 0, tail = 0;
        // False after pushSamples: the deque and the running sums are rebuilt by the next pushSample.
        bool isPerSampleStateCurrent = true;
        // True after keepSamples: the chunk figures are refreshed before they are next used.
        bool areChunkFiguresStale = false;
        int writePosition = 0;
        // How many of the latest samples in the ring are known to be zeros (up to the ring's
        // length): a strip that passes silence block after block leaves an all-silent ring alone.
        int silentSamples = 0;
        int window = initialWindow;
        double sumOfSquares = 0.0;
        float mean = 0.0f;
        std::atomic<float> rms{ 0.0f };
        std::atomic<float> peak{ 0.0f };
        std::atomic<float> lastBlockPeak{ 0.0f };
    };

    // Message thread.
    explicit AudioNode (const juce::String& name);
    ~AudioNode();

    // Audio thread: re-reads the shared sample rate and block size (first step of
    // updateGainTargets and process). Every strip asks every block, and the answer nearly always
    // stays: that check is all the call costs then.
    void prepare()
    {
        if (sharedData->getBlockSize() != lastBlockSize || sharedData->getSampleRate() != lastRate)
            prepareForNewSettings();
    }
    // Audio thread (or the sample player when it triggers).
    void updateGainTargets();
    // Audio thread: applies the gains to channels 0 and 1 in place, meters them and queues them for
    // the displays that hold the queues.
    void process (juce::AudioBuffer<float>& buffer);

    // The gains of a block whose two channels both ramp: channel c's sample k takes
    // starts[c] + k * steps[c], the product and the sum each rounded, as process applies them.
    struct PairRamps
    {
        float starts[2];
        float steps[2];
    };
    // Audio thread: process in two halves, for an owner that scales a block of sound on channels 0
    // and 1 in a pass of its own (the side mix makes a side, scales it and adds it to the output at
    // once). When both gains ramp over the next numSamples samples, moves the ramps on and returns
    // true with their gains: the owner then scales the two channels by them and hands the block to
    // finishBlock. Otherwise returns false with the ramps as they were, for process.
    bool takeRampsOfPair (int numSamples, PairRamps& ramps) noexcept;
    // Audio thread: the rest of process for a block scaled as takeRampsOfPair said: meters it and
    // queues it for the displays.
    void finishBlock (const juce::AudioBuffer<float>& buffer);
    // Audio thread, after takeRampsOfPair: where the strip's meters would keep the block's two
    // channels when nobody reads its levels or its displays (false otherwise). An owner that writes
    // the scaled block there, and needs it nowhere else, hands the largest magnitude of each channel
    // to finishKeptBlock in place of finishBlock: the copy into the meters is then its own pass.
    bool findRingsOfPair (int numSamples, float* (&rings)[2]) noexcept;
    void finishKeptBlock (int numSamples, const float (&peaks)[2]) noexcept;
    // Audio thread: MIDI learn of Volume, Pan, Mute and Solo.
    void processMidi (const juce::MidiBuffer& midi, juce::MidiBuffer& midiOut);

    // Any thread: takes effect at the next updateGainTargets.
    void setExtraGain (float gain) noexcept { extraGain.store (gain, std::memory_order_relaxed); }

    // Message thread, before processing: on demand, the meters work out the levels only while a
    // reader is registered (for a strip that only displays read); otherwise, as by default, always.
    // Unread blocks still enter the meters' windows (see LevelMeter::keepSamples), so a reader
    // reads right from the first block after it registered.
    void setMeteredOnDemand (bool onDemand) noexcept { meteredOnDemand.store (onDemand, std::memory_order_release); }
    // Any thread: a reader of getLevel and getPeakLevel holds the registration while it reads.
    ReaderCount::Registration addLevelReader() const { return levelReaders.addReader(); }
    // Any thread: whether the next block works out the levels.
    bool isMetering() const noexcept
    {
        return !meteredOnDemand.load (std::memory_order_acquire) || levelReaders.hasReaders();
    }

    // Any thread: channel 0 or 1, or -1 for the average of both.
    float getLevel (int channel) const noexcept;
    float getPeakLevel (int channel) const noexcept;
    // Any thread: the largest magnitude of the last block on either channel, metered or not: tells
    // whether the strip passes sound, without a reader.
    float getLastBlockPeak() const noexcept
    {
        return std::max (meters[0].getLastBlockPeak(), meters[1].getLastBlockPeak());
    }

    // Message thread or the preset loader.
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    void loadMidiMappings (juce::ValueTree tree);

    // The gain ramps' state, for owners and tests (audio thread).
    float getGainLeft() const noexcept { return gainLeft.getCurrentValue(); }
    float getGainRight() const noexcept { return gainRight.getCurrentValue(); }
    float getTargetLeft() const noexcept { return gainLeft.getTargetValue(); }
    float getTargetRight() const noexcept { return gainRight.getTargetValue(); }

    const juce::String name;
    std::unique_ptr<MidiParam> volume, pan, mute, solo;
    std::array<LevelMeter, 2> meters;
    // Post-fader samples of channels 0 and 1 for displays (one reader each). A display holds its
    // queue's reference while it reads; a queue nobody else holds is not filled.
    std::array<LockFreeQueue::Ptr, 2> displayQueues;
    static constexpr int displayQueueSize = 10000;
    bool soloable = false;
    float rampTimeMs = 100.0f;

    // Meters are sized for rates up to this when the strip is made.
    static constexpr double maxMeteredSampleRate = 192000.0;

private:
    std::shared_ptr<MySharedData> sharedData;
    std::atomic<float> extraGain{ 1.0f };
    std::atomic<bool> meteredOnDemand{ false };
    ReaderCount levelReaders;
    LinearRamp gainLeft, gainRight;
    int lastBlockSize = 0;
    // The shared rate prepare last saw (none at first, so that the first call sets up).
    double lastRate = -1.0;

    // What the gain targets were last worked out from, and the targets (audio thread). The pan is
    // its normalised value within 0.01 .. 0.99, which never has all bits zero, so the zero-filled
    // start never matches.
    struct GainInputs
    {
        float pan = 0.0f, volumeDb = 0.0f, extra = 0.0f;
    };
    GainInputs lastGainInputs;
    std::array<float, 2> lastGainTargets{};
    // The parameters' change count (ParameterValueObject::getDerivationChangeCount) and the extra
    // gain's bits when the targets were last set: while neither moves, no input of the targets did,
    // and setting them again would change nothing. The count starts where it never stands.
    std::uint64_t targetsChangeCount = ~std::uint64_t (0);
    std::uint32_t targetsExtraGainBits = 0;

    // prepare when the shared block size or rate moved.
    void prepareForNewSettings();
    // updateGainTargets after prepare (process prepares once for both).
    void updateTargets() noexcept;
    // updateTargets once an input may have moved: the count and the extra gain it read.
    void setTargets (std::uint64_t changeCount, float extra) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNode)
};
