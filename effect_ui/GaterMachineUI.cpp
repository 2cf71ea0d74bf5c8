/*
 * Puts the step editor over the gater's first two knobs. The constructor takes the address of the
 * processor's sequence, so the processor must not be null.
 */
#include "effect_ui/GaterMachineUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/GaterProcessor.h"

GaterMachineUI::GaterMachineUI (GaterProcessor* processor)
    : sequenceEditor (&processor->sequence)
{
    setTooltip ("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (sequenceEditor);
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    setSize (450, 200);
}

void GaterMachineUI::resized()
{
    const int w = getWidth(), h = getHeight();
    sequenceEditor.setBounds (0, 0, w, h / 2);
    const int below = sequenceEditor.getBottom();
    // Measured from the editor's real bottom, so an odd height loses no pixel: 201 gives an editor
    // of 100 and knobs of 101.
    const int side = h - below;
    if (sliders.size() > 1)
    {
        sliders[0]->setBounds (0, below + 5, side, side);
        sliders[1]->setBounds (side, below + 5, side, side);
    }
}
