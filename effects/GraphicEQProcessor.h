#pragma once

#include "dsp/LinearRamp.h"
#include "dsp/MultiModeFilter.h"
#include "effects/FFTProcessor.h"
#include "frame/InternalPlugin.h"

// The internal effect "Graphic Equalizer" (type 42; the factory builds 31 bands): a parallel bank of
// adjacent bands, each cut out of the input by a second-order low pass at its upper edge and a
// second-order high pass at the band below's edge, weighted by its gliding gain and summed. The
// Scorcha saturation embeds one as its filter section.
//
// Parameters by index: 0 "Mix" (the frame's own, mirrored), 1 "Q" of every band filter, 2 + i the
// gain of band i (dB), identified as "<i>Band<edge Hz>" and shown as "Freq <edge Hz>".
//
// Threads: band filters are designed on the message thread (preparation, and a message posted
// after a "Q" change) and published whole by each filter; the audio thread adopts a new design at
// its next block and glides the coefficients over 10 ms, so a redesign neither races the filtering
// nor clicks. Gains glide over 10 ms on the audio thread.
class GraphicEQProcessor : public InternalPlugin
{
public:
    // Message thread.
    explicit GraphicEQProcessor (int numBands = 31);
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }

    // Message thread, under the callback lock: band designs, gain glides, work buffers.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the analyser's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. Any block length (longer blocks than prepared run in prepared-size pieces); a
    // mono block is equalised on channel 0, channels beyond the second are left as they are.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    int getNumBands() const noexcept { return numBands; }
    // The upper edge of band i (Hz): the shared mel frequency axis at (i + 1) / bands.
    float getBandEdgeHz (int band) const noexcept;
    // Message thread: designs every band filter at the present "Q" and the prepared rate.
    void redesign();
    // Audio thread (tests): whether band i was filtered in the last block.
    bool wasBandProcessed (int band) const noexcept;

    static constexpr double gainGlideSeconds = 0.01;

    struct Band
    {
        // Absent sections (the first band's high pass, the last band's low pass) stay unused.
        MultiModeFilter lowPass, highPass;
        LinearRamp gain{ 1.0f };
        MidiParam* gainParam = nullptr;
        bool wasProcessed = false;
    };

    juce::OwnedArray<Band> bands;
    // The spectrum of the output, for the panel.
    FFTProcessor analyser;

    MidiParam* mixMirror = nullptr;
    MidiParam* qParam = nullptr;

protected:
    // Any thread, the audio thread included: a "Q" change is left in a flag that a message-thread
    // timer turns into a redesign (posting a message from the audio thread would allocate).
    void parameterMoved (int index, float value) override;

private:
    void processPiece (juce::AudioBuffer<float>& piece) noexcept;

    struct RedesignPoller : public juce::Timer
    {
        explicit RedesignPoller (GraphicEQProcessor& o)
            : owner (o)
        {
        }
        void timerCallback() override;
        GraphicEQProcessor& owner;
    };

    const int numBands;
    juce::AudioBuffer<float> bandBuffer, sumBuffer;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    std::atomic<bool> redesignWanted{ false };
    RedesignPoller redesignPoller{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
