#include "frame/ViewRegistry.h"

#include "editor/AP_Editor.h"
#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A processor that leaves its panel and frame to the registry, as the program's processors do.
class RegisteredProcessor : public InternalPlugin
{
public:
    RegisteredProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Registered"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// Derives from a registered class without a registration of its own.
class UnregisteredSubclass : public RegisteredProcessor
{
};

class FrameOfItsOwn : public juce::AudioProcessorEditor
{
public:
    explicit FrameOfItsOwn (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p)
    {
        setSize (100, 100);
    }
};

// The test program registers the program's views; these add makers for the test's own classes.
void registerTestViews()
{
    ViewRegistry::addPanel<RegisteredProcessor> (
        [] (RegisteredProcessor&)
        {
            auto* panel = new ColorShiftingComponent();
            panel->setName ("registered panel");
            return panel;
        });
    ViewRegistry::addEditorFrame<RegisteredProcessor> ([] (RegisteredProcessor& p) { return new FrameOfItsOwn (p); });
}
} // namespace

TEST (ViewRegistry, PanelsAndFramesFollowTheProcessorsExactClass)
{
    registerTestViews();
    RegisteredProcessor registered;
    UnregisteredSubclass subclass;

    std::unique_ptr<ColorShiftingComponent> panel (registered.createInternalUI());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getName(), "registered panel");
    std::unique_ptr<juce::AudioProcessorEditor> ownFrame (registered.createEditor());
    EXPECT_NE (dynamic_cast<FrameOfItsOwn*> (ownFrame.get()), nullptr);

    // The subclass gets neither the panel nor the frame of its base: the frame every processor
    // gets, around no panel.
    EXPECT_EQ (subclass.createInternalUI(), nullptr);
    EXPECT_TRUE (subclass.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> defaultFrame (subclass.createEditor());
    ASSERT_NE (dynamic_cast<AP_Editor*> (defaultFrame.get()), nullptr);
    EXPECT_EQ (static_cast<AP_Editor*> (defaultFrame.get())->getPanel(), nullptr);
}
