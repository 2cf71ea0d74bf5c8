#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A selector that shows the chosen item as an icon and opens a pop-up menu of the icons (filter
// types, wave shapes). It is never taller than half its width.
//
// Message thread.
class QM_IconComboBox : public ColorShiftingComponent, public juce::ChangeBroadcaster
{
public:
    explicit QM_IconComboBox (juce::String name);
    ~QM_IconComboBox() override;

    // Appends a copy of icon; an itemId of -1 stands for the new number of icons (1-based).
    void addIcon (const juce::DrawablePath& icon, int itemId);
    // Stores a different index, calls onChange, sends a change message and repaints; the same
    // index does nothing. -1 or an index outside the icons shows none.
    void setSelectedIndex (int index);
    // The same for the index of the first icon with that id (-1 when absent).
    void setSelectedId (int itemId);
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getNumIcons() const noexcept { return icons.size(); }
    const juce::Array<int>& getItemIds() const noexcept { return itemIds; }
    const juce::DrawablePath* getIcon (int index) const { return icons[index]; }

    // The menu the box opens: one icon item per icon, result i + 1 for icon i.
    juce::PopupMenu buildMenu() const;
    // The menu's result: 0 (dismissed) or the current selection changes nothing.
    void handleMenuResult (int result);
    // Standard item height of the menu: the box's height kept within 12..24.
    int getMenuItemHeight() const noexcept { return juce::jlimit (12, 24, getHeight()); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onChange;

protected:
    // Keeps the height at most half the width.
    void limitHeight();
    // Removes every icon with its id.
    void clearIcons()
    {
        icons.clear();
        itemIds.clear();
    }

private:
    int selectedIndex = 0;
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> itemIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_IconComboBox)
};
