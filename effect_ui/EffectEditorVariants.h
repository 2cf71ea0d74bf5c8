#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class StyleSheet;

// What an effect's editor does besides wrapping its panel in the editor frame: the palette step on
// the process's look and feel, a panel size that replaces the panel's own, and changes to the
// finished editor. Effects are found by their getName text; an effect without an entry takes none
// of these steps and shows the palette that whoever seeded the look and feel last left behind.
//
// The palette lives in the process-wide look and feel, so a seeded effect re-colours every open
// window of the process on its next repaint, not only its own editor.
//
// Threads: message thread.
struct EffectEditorVariant
{
    enum class AutomationButton
    {
        unchanged,
        shown,
        hidden
    };

    const char* effectName = "";
    // Seeds the sheet (and sets any overrides); null for no palette step.
    void (*palette) (StyleSheet&) = nullptr;
    int panelWidth = 0, panelHeight = 0;
    AutomationButton automationButton = AutomationButton::unchanged;
    // Editor resizable up to 10000 x 10000 without a fixed aspect ratio.
    bool resizesFreely = false;

    bool setsPanelSize() const noexcept { return panelWidth > 0 && panelHeight > 0; }

    // The entry for an effect name, or null.
    static const EffectEditorVariant* find (const juce::String& effectName);
    // Every entry, in table order.
    static const std::vector<EffectEditorVariant>& all();
};
