#pragma once

#include "dsp/WaveGenerator.h"
#include "widgets/QM_IconComboBox.h"

// An icon selector of the wave shapes. Its icons are drawn from a private wave generator, so they
// show each shape as the generators actually render it (skew, tone, overtone limit); the sixth item,
// noise, uses the look and feel's noise icon. Icon index i is wave shape i.
//
// Message thread. The generator renders on its own thread; the box reads its tables only after
// the render finished (no render pending, and the generator's change message).
class WaveformComboBox : public QM_IconComboBox, public juce::ChangeListener
{
public:
    explicit WaveformComboBox (juce::String name);
    ~WaveformComboBox() override;

    // Makes the private generator render like source, re-rendering only when a setting that
    // shapes the tables differs.
    void copyWaveSettings (WaveGenerator& source);

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    WaveGenerator& getGenerator() noexcept { return *generator; }

    // Message thread: builds the icons from the generator's tables; nothing without a size or
    // while a render is pending.
    void rebuildWaveIcons();

    // The outline of one shape's table across width x height: one and a half cycles, starting three
    // quarters into the cycle; a flat outline gets a short vertical stroke so it stays visible.
    static juce::Path makeWavePath (const std::vector<float>& table, int width, int height);

private:
    std::unique_ptr<WaveGenerator> generator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
