#pragma once

#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace parvane::test
{
// The smallest processor an editor frame can be opened on: no parameters of its own, a panel of a
// chosen size that may allow the mini view.
class EditorTestProcessor : public InternalPlugin
{
public:
    explicit EditorTestProcessor (juce::String processorName = "EditorProbe")
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , name (std::move (processorName))
    {
        registerParametersAndUser();
    }

    ~EditorTestProcessor() override { stopLoadSaveThread(); }

    const juce::String getName() const override { return name; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override
    {
        auto* panel = new ColorShiftingComponent();
        panel->setSize (panelWidth, panelHeight);
        if (allowsMiniView)
            panel->getProperties().set ("miniview", true);
        return panel;
    }

    int panelWidth = 400, panelHeight = 300;
    bool allowsMiniView = false;

private:
    juce::String name;
};

// A mouse event at a point of a component, as the mouse source would send it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}
} // namespace parvane::test
