#pragma once

#include "dsp/SweptDelayLine.h"
#include "effects/WaveGenProcessor.h"
#include "frame/InternalPlugin.h"

#include <atomic>

// What the vibrato and the chorus share: the input goes into a delay line whose read position an
// embedded sine LFO sweeps. The read position trails the write position by one sample plus
// d x (1 - lfo), where d = "Delay" x the depth fraction in samples; d glides across each block
// from its value at the end of the block before. Subclasses give the parameter list, the depth
// fraction and how the swept copy meets the input. A subclass that asks for it gets a second line
// for the right channel, swept by the LFO's second channel while sweepsChannelsApart says so.
//
// Threads: processing on the audio thread; everything it uses is sized in prepareInternal, and
// longer blocks than prepared are taken in prepared-size pieces.
class ModulatedDelayProcessor : public InternalPlugin
{
public:
    ~ModulatedDelayProcessor() override;

    // Message thread, under the callback lock: the line for the subclass's ring length and the
    // work buffer are cleared; the positions carry on.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. With "Enabled" off nothing is written into the line and the block passes.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread: the LFO's wave settings in the child "WaveGenProcessor".
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override { lfo.saveExtraState (tree); }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    // Any thread: the line's present delay in whole samples (from the read to the write position,
    // around the line), for the panel's marker; and the line's length (message thread).
    int getCurrentDelaySamples() const noexcept { return currentDelay.load (std::memory_order_relaxed); }
    int getLineLength() const noexcept { return line.getLength(); }

    WaveGenProcessor lfo;
    MidiParam* mixMirror = nullptr;
    MidiParam* delayParam = nullptr;
    MidiParam* depthParam = nullptr;
    MidiParam* freqParam = nullptr;

protected:
    // Message thread. ringSeconds sizes the delay line; withRightLine prepares the right channel's
    // own line.
    explicit ModulatedDelayProcessor (double ringSeconds, bool withRightLine = false);

    // Message thread, while building: the parameter list entries the two effects have in common.
    void addMixMirror();
    void addDelay();
    // "Freq" (the LFO's) in its beat mode from shortestBars to 2 bars, centreBars in the middle,
    // snapping to musical fractions, at a quarter bar.
    void addFreq (float shortestBars, float centreBars);

    // Loader or message thread, after a state load: ranges the effect always keeps.
    virtual void restoreRanges() {}
    // Audio thread: whether the right channel follows its own line and the LFO's second channel
    // (only with the right line).
    virtual bool sweepsChannelsApart() const noexcept { return false; }
    // Audio thread: the swept copy (channels 0 and 1 of wet, as long as the block) joins the block.
    virtual void combine (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet) noexcept = 0;

    static constexpr float minDelayMs = 10.0f;
    static constexpr float maxDelayMs = 40.0f;

private:
    void processPiece (juce::AudioBuffer<float>& buffer) noexcept;

    const double ringSeconds;
    const bool hasRightLine;
    SweptDelayLine line;
    juce::AudioBuffer<float> workBuffer{ 2, 512 };
    // The right channel's line and its copy; it runs only while the channels are swept apart and
    // starts from silence each time they are.
    SweptDelayLine rightLine;
    juce::AudioBuffer<float> rightWorkBuffer{ 2, 512 };
    bool rightLineRunning = false;
    std::atomic<int> currentDelay{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatedDelayProcessor)
};
