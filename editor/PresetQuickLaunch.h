#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

// The quick-preset row under the header: ten slots that each remember one preset of the processor.
// A click on a set slot loads its preset, a click on its "x" clears it, a click on an empty slot
// stores the current preset. As many slots show as fit (one per 100 pixels, 4 to 10).
//
// Every change goes straight to the processor's quick-preset names, so that its settings hold them
// whenever they are saved, editor open or not.
//
// Message thread. The processor is held weakly: a row that outlives it does nothing.
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    class PresetButton : public ColorShiftingComponent, public juce::AudioProcessorListener
    {
    public:
        PresetButton (InternalPlugin* processor, int slot);
        ~PresetButton() override;

        const juce::String& getPresetName() const noexcept { return presetName; }
        bool isSet() const noexcept { return presetName.isNotEmpty(); }
        // The colour the name is drawn in: the accent for the loaded preset.
        juce::Colour getTextColour() const;
        // The text drawn: the name, or " - set - " for an empty slot.
        juce::String getShownText() const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

        static constexpr int clearZoneWidth = 25;

    private:
        void setPresetName (const juce::String& name);

        juce::WeakReference<InternalPlugin> processor;
        int slot = 0;
        juce::String presetName;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetButton)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    // Slots shown at a row width: width / 100 when that is over 3 (at most 10), else 4.
    static int visibleSlotsForWidth (int width);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::OwnedArray<PresetButton> buttons;
    static constexpr int numSlots = 10;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
