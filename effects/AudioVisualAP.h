#pragma once

#include "effects/FFTProcessor.h"
#include "effects/FFT_History.h"
#include "frame/InternalPlugin.h"

// The internal effect "AudioVisual" (type 21): passes its audio through unchanged and feeds an
// analyser, whose one-bar recording the history analyses into frames for the spectrogram. No
// parameters and no state.
//
// Threads: the history's "Frame Allocator" thread is started on the message thread, in the first
// preparation with a known sample rate, and stopped (asked, then waited for) when the processor
// goes; the audio thread only feeds the analyser.
class AudioVisualAP : public InternalPlugin
{
public:
    // Message thread.
    AudioVisualAP();
    ~AudioVisualAP() override;

    const juce::String getName() const override { return "AudioVisual"; }

    // Message thread, under the callback lock: the analyser, and the history thread once a rate is
    // known.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Any thread: the base's play head, then the analyser's.
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    // Audio thread. The audio is left as it is; nothing is analysed while the shared rate is 0.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread: nothing is stored; a load only tells the panel.
    void loadExtraState (juce::ValueTree tree) override;

    FFTProcessor analyser;
    FFT_History history{ analyser };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualAP)
};
