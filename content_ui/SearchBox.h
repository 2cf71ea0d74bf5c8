#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The text field at the top of the preset and clip browser. A label that edits on a single click,
// drawn as a pill: a placeholder look (magnifier and "Search") while it holds nothing, otherwise the
// text with an "X" clear zone at its right end. It runs no search itself; its owner listens to its
// text changes. The text "search" stands for no search text.
//
// Threads: message thread only.
class SearchBox : public juce::Label
{
public:
    static constexpr const char* placeholder = "search";

    SearchBox();

    // The box's geometry for a size, as paint and mouseDown use it.
    static juce::Rectangle<int> clearZone (int width, int height);  // the "X" square
    static juce::Rectangle<int> textArea (int width, int height);   // the typed text
    static juce::Rectangle<float> iconArea (int width, int height); // the magnifier's square
    static juce::Rectangle<int> placeholderTextArea (int width, int height);
    // Whether a press at x hits the clear zone (the square as wide as the box is high at its right).
    static bool isInClearZone (int x, int width, int height) noexcept { return x > width - height; }

    // Whether a text is shown in the placeholder look. Only the empty states are: a search text
    // that merely contains the word "Search" ("Searchlight") is shown, and edited, as typed.
    static bool showsPlaceholderLook (const juce::String& text);

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

protected:
    void textWasChanged() override;
    void editorShown (juce::TextEditor* editor) override;

private:
    juce::Path searchIconPath() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
