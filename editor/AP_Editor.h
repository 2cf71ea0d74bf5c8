#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ColorShiftingComponent;
class InternalPlugin;

// The editor of every processor: a header bar above the processor's own panel. This is the frame
// the engine needs: it owns the panel and lays it out below a header strip.
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    static constexpr int headerHeight = 32;

    // Message thread. Takes ownership of panel (may be null).
    AP_Editor (ColorShiftingComponent* panel, InternalPlugin* processor);
    ~AP_Editor() override;

    // Message thread: shows or hides the header's preset controls.
    void setPresetControlsVisible (bool shouldBeVisible);
    bool arePresetControlsVisible() const noexcept { return presetControlsVisible; }

    ColorShiftingComponent* getPanel() const noexcept { return panel.get(); }
    InternalPlugin* getProcessor() const noexcept { return processor; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::unique_ptr<ColorShiftingComponent> panel;
    InternalPlugin* processor;
    bool presetControlsVisible = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
