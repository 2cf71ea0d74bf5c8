/*
 * Stacks three displays of one processor in the same rectangle and shows the one whose id the
 * combo holds. The combo's change handler leads to updateView(), which only switches visibility,
 * so layout and choice stay independent.
 */
#include "effect_ui/AudioVisualUI.h"

#include "effect_ui/EffectPanelDrawing.h"
#include "effect_ui/FFTGraphView.h"
#include "effect_ui/Spectrogram.h"
#include "effects/AudioVisualAP.h"

AudioVisualUI::AudioVisualUI (AudioVisualAP* p)
    : scope (p)
    , spectrum (std::make_unique<FFTGraphView> (p != nullptr ? &p->analyser : nullptr))
    , spectrogram (std::make_unique<Spectrogram> (p != nullptr ? &p->history : nullptr))
    , processor (p)
{
    getProperties().set ("miniview", true);
    addAndMakeVisible (*spectrum);
    addAndMakeVisible (scope);
    addAndMakeVisible (*spectrogram);
    // Added last, so the combo stays above the displays, which cover the whole panel.
    addAndMakeVisible (view);

    view.addItem ("Input", 1);
    view.addItem ("FFT", 2);
    view.addItem ("Histogram", 3);
    // The notification is asynchronous: it arrives after onChange is set and runs updateView()
    // again, while the direct call below sets the visibility at once.
    view.setSelectedId (1, juce::sendNotificationAsync);
    view.onChange = [this] { updateView(); };

    updateView();
    setSize (600, 300);
}

AudioVisualUI::~AudioVisualUI() = default;

void AudioVisualUI::updateView()
{
    const int id = view.getSelectedId();
    scope.setVisible (id == 1);
    spectrum->setVisible (id == 2);
    spectrogram->setVisible (id == 3);
}

void AudioVisualUI::resized()
{
    // Centred at the top, wide enough to show "Histogram" whole.
    view.setSize (60, 17);
    const int comboWidth = EffectPanelDrawing::comboWidthToFit (view, 60);
    view.setBounds (getWidth() / 2 - comboWidth / 2, 4, comboWidth, 17);
    // Hidden displays are sized too, so a switch needs no new layout.
    for (juce::Component* c :
         { (juce::Component*) spectrum.get(), (juce::Component*) spectrogram.get(), (juce::Component*) &scope })
        c->setBounds (getLocalBounds());
}
