#pragma once

#include "modulation/AutoMod.h"
#include "widgets/ColorShiftingComponent.h"

// The editor of a blank modulator: six buttons that give it a kind (there is none for MIDI). A
// click sets the kind of this editor's modulator in the processor of the nearest enclosing
// ModulatorHost (the tile row or the rack), which then replaces the modulator and this editor.
// Message thread.
class BlankModUI : public ColorShiftingComponent
{
public:
    // One kind button: its text names it, its icon is the kind's.
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& text, const juce::Path& icon);

        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

        juce::DrawablePath icon;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModTypeSelector)
    };

    explicit BlankModUI (AutoMod::Ptr blankModulator);

    // Sets the kind as a click on the button with that kind would; false when nothing changed
    // hands (no host, modulator not in the list, or the list refused).
    bool chooseKind (int kind);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The kinds of the buttons, in button order (left to right, top row first).
    static constexpr int kinds[6] = { metaModulator,          adsrModulator, lfoModulator, envelopeFollowerModulator,
                                      stepSequencerModulator, curveModulator };

    AutoMod::Ptr modulator;
    juce::OwnedArray<ModTypeSelector> selectors;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
