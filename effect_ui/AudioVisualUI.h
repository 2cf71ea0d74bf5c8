#pragma once

#include "effect_ui/OscScope.h"
#include "widgets/ColorShiftingComponent.h"

#include <memory>

class AudioVisualAP;
class FFTGraphView;
class Spectrogram;

// The panel of the "AudioVisual" effect: one display at a time, chosen with the small combo at the
// top: the output's waveform ("Input"), its spectrum ("FFT") or its spectrogram ("Histogram"). Every
// display fills the panel; the panel lays itself out below its natural 600 x 300 (mini view). The
// choice is not kept: a new panel starts on "Input".
//
// Threads: message thread. The processor outlives the panel.
class AudioVisualUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit AudioVisualUI (AudioVisualAP* processor);
    ~AudioVisualUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // Shows the display of the combo's choice.
    void updateView();

    OscScope scope;
    std::unique_ptr<FFTGraphView> spectrum;
    std::unique_ptr<Spectrogram> spectrogram;
    juce::ComboBox view;

private:
    AudioVisualAP* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisualUI)
};
