#pragma once

#include "dsp/LinearRamp.h"
#include "dsp/MultiModeFilter.h"
#include "dsp/SimpleLimiter.h"
#include "effects/FFTProcessor.h"
#include "frame/InternalPlugin.h"

#include <array>
#include <atomic>

// The internal effect "Tarnwell EQ" (type 6), a ten-band parametric equaliser: each band a
// MultiModeFilter of type 1..8 and 1..8 stages on the left, the right or both channels; then a post
// gain and a limiter of the effect's own. Three analysers show the input, the output and the
// difference. The compressor embeds one on its detector signal.
//
// Parameters by index: 0 "Mix" (the frame's own, mirrored), 1 "Post Gain" (dB), then per band j
// 2 + 3j "Freq j+1" (Hz), 3 + 3j "Gain j+1" (dB), 4 + 3j "Q j+1".
//
// Threads: band designs are made on the audio thread only, from glides it owns; the message thread
// (panels, state loads) changes a band's type, order, channels and switches (atomics) and asks for
// a redesign, which the audio thread makes at its next block. A design is published whole by the
// band's filter, so a redesign never races the filtering and glides its coefficients (no click).
// Parameter ranges and enabled flags change on the message or loader thread only. Response curves
// belong to the message thread.
class TarnwellEQAP : public InternalPlugin
{
public:
    static constexpr int numBands = 10;
    static constexpr double glideSeconds = 0.05;
    static constexpr int defaultResponsePoints = 250;

    struct Band
    {
        MultiModeFilter filter;
        // Design inputs (Hz, linear gain, Q), owned by the audio thread.
        LinearRamp frequency{ 100.0f }, gain{ 1.0f }, q{ 0.7f };
        std::atomic<bool> redesignRequested{ false };
        // Set by the audio thread when it published a design; cleared by the response refresh.
        std::atomic<bool> responseDirty{ true };
        MidiParam* freqParam = nullptr;
        MidiParam* gainParam = nullptr;
        MidiParam* qParam = nullptr;
        juce::Colour colour;

        // Message thread.
        juce::Array<double> response;
        juce::Path responseCurve;

        bool isActive() const noexcept { return filter.isInUse() && filter.isEnabled(); }
    };

    // Message thread.
    TarnwellEQAP();
    ~TarnwellEQAP() override;

    const juce::String getName() const override { return "Tarnwell EQ"; }

    // Message thread, under the callback lock: analysers, glide lengths and the first designs.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the analysers'.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. Any block length (longer blocks than prepared run in prepared-size pieces).
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread. Stored types and orders are clamped to 1..8.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Message thread (panels): after a type change. The band's Q range follows its type and order
    // and its Gain parameter is enabled for the shelf and peak types; the audio thread redesigns
    // the band at its next block. Nothing while the shared sample rate is 0.
    void updateBand (int band);
    // Message thread: after a type or slope change. Type 0 reads as low pass; then updateBand.
    void updateBandRanges (int band);

    // Message thread. Band responses (linear magnitude per display point) for the bands whose design
    // changed, and their product over the bands that filter both channels. 250 points unless more
    // than 1000 are asked for. Afterwards an asynchronous message empties the cached curves and
    // sends the change message.
    void refreshResponseCurves (int numPoints);
    // Message thread: band -1 the total curve, 0..9 a band's, as (point index, dB floored at -100).
    using juce::AudioProcessor::getResponseCurve;
    juce::Path getResponseCurve (int band);
    const juce::Array<double>& getTotalResponse() const noexcept { return totalResponse; }
    const juce::Array<double>& getDisplayFrequencies() const noexcept { return displayFrequencies; }

    // Message thread: the band the panels edit (-1 none); a band not yet in use is placed at 800 Hz
    // and switched on.
    void selectBand (int band);
    int getSelectedBand() const noexcept { return selectedBand.load(); }

    // The rate designs are made at: the prepared rate (the shared rate before preparation).
    double getDesignRate() const noexcept;

    std::array<Band, numBands> bands;
    // The effect's own limiter, applied last in every block; saved with the band keys. Apart from
    // the frame's output limiter, which only the top-level processor runs.
    SimpleLimiter bandLimiter;
    FFTProcessor inputAnalyser, outputAnalyser, differenceAnalyser;

    MidiParam* mixMirror = nullptr;
    MidiParam* postGainParam = nullptr;

private:
    // Audio thread: glides the band towards its parameters and designs from where the glide stands.
    void followParameters (Band& band, int bandIndex, int numSamples) noexcept;
    void designBand (Band& band) noexcept;
    void processPiece (juce::AudioBuffer<float>& piece, juce::AudioBuffer<float>* dry) noexcept;
    void setQRange (Band& band);

    juce::AudioBuffer<float> inputCopy;
    float lastPostGain = 0.0f;
    std::atomic<double> preparedRate{ 0.0 };
    int preparedBlock = 0;
    std::atomic<int> selectedBand{ -1 };

    // Message thread.
    juce::Array<double> displayFrequencies, totalResponse;
    juce::Path totalCurve;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellEQAP)
};
