#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A pop-up menu item that shows an icon, optionally with a text beside it and a tick state. The menu
// triggers it when clicked. Icons are drawn with a thin stroke whatever the source's, so that icons
// drawn for large buttons stay legible at menu size.
//
// Message thread.
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (const juce::DrawablePath& source, juce::String text, bool ticked);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;

    const juce::DrawablePath& getIcon() const noexcept { return icon; }
    const juce::String& getText() const noexcept { return text; }
    bool isTicked() const noexcept { return ticked; }

    // The smallest ideal size; an item whose text needs more is as wide as the text and its margins.
    static constexpr int idealWidth = 100;
    static constexpr int idealHeight = 25;
    // Clear room after the text.
    static constexpr int textMargin = 10;

private:
    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
