#pragma once

#include "modulation_ui/ModSlider.h"
#include "widgets/ColorShiftingComponent.h"

class InternalPlugin;

// A small floating panel with the depth of every modulator of a processor on one parameter, one
// slider per modulator, and under each a button that opens the modulation rack on that modulator.
// It owns itself once on the desktop: it goes when it loses the keyboard focus, when a button opens
// the rack, when its processor goes, or at shutdown. Message thread.
class ModMixer : public ColorShiftingComponent, public juce::ChangeListener, public juce::DeletedAtShutdown
{
public:
    ModMixer (InternalPlugin* processor, int parameterIndex);
    ~ModMixer() override;

    // Opens a mixer for parameter of processor on the desktop, centred under the given screen area.
    static ModMixer* open (InternalPlugin* processor, int parameterIndex, juce::Rectangle<int> under);

    // Rebuilds sliders and buttons from the modulator list.
    void refreshUI();

    InternalPlugin* getProcessor() const { return processor.get(); }
    int getParameterIndex() const noexcept { return parameterIndex; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::OwnedArray<ModSlider> sliders;
    juce::OwnedArray<juce::DrawableButton> buttons;

private:
    void openRack (int modulatorIndex);
    // Leaves the desktop and deletes the mixer once the current event is over, so no handler of it
    // runs on a deleted object.
    void closeSoon();

    juce::WeakReference<InternalPlugin> processor;
    int parameterIndex = 0;
    juce::ComponentDragger dragger;
    bool closing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModMixer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMixer)
};
