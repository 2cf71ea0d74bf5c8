#pragma once

#include "dsp/SimpleLimiter.h"
#include "frame/InternalPlugin.h"

// The internal effect "Limiter" (type 16): the program's peak limiter as an effect of its own, for a
// slot of any chain. It has no parameters: its settings are the limiter's, edited by its panel
// (a LimiterControl) and kept in its state under "useLimiter", "limThreshold", "limAtt" and
// "limRel", as the effects that embed a limiter keep theirs. A fresh one limits at -6 dB with an
// attack of 100 samples and a release of 10000.
//
// Threads: processing on the audio thread; the panel and state loading write the limiter's atomic
// settings from other threads (see SimpleLimiter).
class LimiterProcessor : public InternalPlugin
{
public:
    // The panel's natural size.
    static constexpr int panelWidth = 120, panelHeight = 200;

    // Message thread.
    LimiterProcessor();
    ~LimiterProcessor() override;

    const juce::String getName() const override { return "Limiter"; }
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Message thread.
    ColorShiftingComponent* createInternalUI() override;
    // Loader or message thread.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    SimpleLimiter effectLimiter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterProcessor)
};
