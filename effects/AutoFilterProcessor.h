#pragma once

#include "dsp/MultiModeFilter.h"
#include "effects/FFTProcessor.h"
#include "frame/InternalPlugin.h"
#include "dsp/LinearRamp.h"
#include "dsp/SimpleLimiter.h"

#include <atomic>
#include <limits>

// The internal effect "AutoFilter" and the DJ filter of each crossfader side: one MultiModeFilter
// whose frequency, gain and resonance glide over 50 ms, an LFO on the frequency, and a limiter of
// its own for when it runs top level.
//
// Parameters by index: 0 "Enabled" and 1 "Mix" (the frame's own, mirrored), 2 "Freq", 3 "Res",
// 4 "Gain" (dB), 5..8 the LFO's frequency, amount, skew and phase (mirrored).
//
// Threads: every filter design is made on the audio thread, from the glides it owns. The message
// thread (type and order selectors, parameter callbacks, state loads) only changes the design's
// inputs, which are atomics, and asks for a redesign; the audio thread designs at its next block.
// The filter publishes each design whole, so response curves read on the message thread never see
// half of one.
class AutoFilterProcessor : public InternalPlugin
{
public:
    // Message thread (or the loader thread with the message lock).
    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override { return "AutoFilter"; }

    // Message thread, under the callback lock: glide lengths, limiter timing and the filter's
    // coefficient glide length from the real rate.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the analyser's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. Any block length and channel count (channels 0 and 1 are filtered).
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread. Stored type and order are clamped to 1..8 before use.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Message thread. The type is clamped to 1..8 (0 and below read as low pass), the order to
    // 1..8; then the parameter ranges follow (updateParameterRanges).
    void setFilterType (int newType);
    void setOrder (int newOrder);
    int getFilterType() const noexcept { return filter.getFilterType(); }
    int getOrder() const noexcept { return filter.getOrder(); }

    // Message or loader thread: "Res" range for the type and order, "Gain" enabled for the shelf
    // and peak types, then a redesign. Nothing while the shared sample rate is 0.
    void updateParameterRanges();

    // Audio thread: processBlock (buffer, midi), then partner.processBlock (partnerBuffer, midi),
    // with exactly the same results, but with the partner's whole block run inside this one's, so
    // that the two filters run side by side in one pass (MultiModeFilter::processPair). The top
    // processor's two DJ filters take this road.
    void processBlockWithPartner (juce::AudioBuffer<float>& buffer, AutoFilterProcessor& partner,
                                  juce::AudioBuffer<float>& partnerBuffer, juce::MidiBuffer& midi);

    // Audio thread, before a block: whether the owner mixes none of the block's output in (the top
    // processor's DJ filter while its share is 0 and stays 0). While it is not heard and no display
    // shows its spectrum, the filter keeps its glides and designs but does not filter; when it is
    // heard again it starts from silence on its latest design (see MultiModeFilter::settle), which
    // the owner's fade-in from 0 covers.
    void setOutputDiscarded (bool isDiscarded) noexcept { outputDiscarded = isDiscarded; }

    // Any thread: the audio thread redesigns from its current glide values at its next block.
    void requestCoefficientUpdate() noexcept { coefficientsRequested.store (true, std::memory_order_release); }

    // Message thread (graphs, while painting): recomputes the response curve when a design has
    // changed it since: at most 500 values, each the negated magnitude in dB (floored at -100 dB)
    // at points spread over 20 Hz..20 kHz on the mel scale. Afterwards an asynchronous message
    // empties the point list and sends the processor's change message.
    void computeResponseCurve (int numPoints);
    // Message thread.
    const juce::Array<double>& getResponse() const noexcept { return response; }
    // Message thread: (index, value) for every response value, rebuilt when empty.
    const juce::Array<juce::Point<float>>& getResponsePoints();

    static constexpr int maxResponsePoints = 500;
    static constexpr double glideSeconds = 0.05;

    MultiModeFilter filter;
    // The spectrum of the filtered signal, for the panel's graph.
    FFTProcessor analyser;
    // Used only when this processor runs top level.
    SimpleLimiter ownLimiter;

    MidiParam* enabledMirror = nullptr;
    MidiParam* mixMirror = nullptr;
    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;
    MidiParam* gainParam = nullptr;

protected:
    // Message thread: the base's handling, then a redesign for "Res" and "Gain".
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    // Audio thread (or while nothing processes): designs the filter from the current glide values.
    void updateCoefficients() noexcept;
    double getDesignRate() const noexcept;

    // Audio thread: filters the block, together with a waiting partner's (see
    // processBlockWithPartner).
    void filterBlock (juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread, for one processBlockWithPartner: the partner whose block runs inside this
    // one's, and, on the partner, the leader whose block waits for its filtering.
    struct Pairing
    {
        AutoFilterProcessor* partner = nullptr;
        juce::AudioBuffer<float>* partnerBuffer = nullptr;
        juce::MidiBuffer* midi = nullptr;
        AutoFilterProcessor* leader = nullptr;
        juce::AudioBuffer<float>* leaderBuffer = nullptr;
    };
    Pairing pairing;
    // Audio thread: the owner's word for the next block, and whether this block skips its filtering.
    bool outputDiscarded = false;
    bool isResting = false;

    // Design inputs, owned by the audio thread: Hz, linear gain, Q.
    LinearRamp frequencyRamp, gainRamp, qRamp;
    // The "Gain" value the gain target was last worked out from (NaN: none yet), and that target:
    // the value mostly holds still, and its power of ten is then taken once.
    float gainTargetDb = std::numeric_limits<float>::quiet_NaN();
    float gainTarget = 1.0f;
    std::atomic<double> preparedRate{ 0.0 };
    std::atomic<bool> coefficientsRequested{ false };
    std::atomic<bool> responseDirty{ true };

    // Message thread only.
    juce::Array<double> response;
    juce::Array<juce::Point<float>> responsePoints;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
