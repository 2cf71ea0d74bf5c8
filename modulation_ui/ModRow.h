#pragma once

#include "modulation/AutoMod.h"
#include "modulation_ui/ModulatorHost.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/SyncRepaintComponent.h"

#include <functional>
#include <memory>

class InternalPlugin;
class MySharedData;
class StyleSheet;

// The modulators of one processor as a scrollable row of tiles, then "+" (adds a blank modulator).
// A tile is closed (100 px: its kind and a live trace) or open (250 px: the modulator's editor); it
// is open while its modulator is the selected one or its pin is on. Each tile's link button starts
// link mode, in which the next press on a parameter slider gives that parameter full depth for the
// tile's modulator.
//
// Message thread. The processor is held weakly: a row whose processor is gone shows nothing and
// changes nothing. The list is read through counted snapshots; the 100 ms consistency check only
// tries the list's lock.
class ModRow : public ColorShiftingComponent, public ModulatorHost, public juce::ChangeListener, public juce::Timer
{
public:
    class ModContainer : public SyncRepaintComponent, public juce::ChangeListener
    {
    public:
        explicit ModContainer (AutoMod::Ptr modulator);
        ~ModContainer() override;

        // Rebinds the tile and makes the new modulator's editor.
        void setModulator (AutoMod::Ptr modulator);
        // The four buttons' visibility for the current hover state.
        void updateButtons();
        // The same for a given hover state (tests and updateButtons).
        void updateButtonsFor (bool isHovered);
        bool isPinned() const { return pinButton.getToggleState(); }
        // Whether the tile shows its editor: selected (inside a row) or pinned.
        bool isOpen() const;

        AutoMod* getModulator() const noexcept { return modulator.get(); }
        juce::Component* getEditor() const noexcept { return editor.get(); }

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void focusLost (FocusChangeType) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        juce::DrawableButton enableButton{ "IO", juce::DrawableButton::ImageFitted };
        juce::DrawableButton clearButton{ "clearButton", juce::DrawableButton::ImageFitted };
        juce::DrawableButton linkButton{ "link", juce::DrawableButton::ImageFitted };
        juce::DrawableButton pinButton{ "pin", juce::DrawableButton::ImageFitted };

        // The tile's label for a kind ("" for blank).
        static juce::String labelFor (int kind);

    private:
        void enableClicked();
        void clearClicked();
        void linkClicked();
        void pinClicked();
        void makeButtonImages();
        bool isSelected() const;
        ModRow* findRow() const;

        AutoMod::Ptr modulator;
        std::shared_ptr<MySharedData> sharedData;
        std::unique_ptr<StyleSheet> style;
        std::unique_ptr<juce::Component> editor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
    };

    explicit ModRow (InternalPlugin* processor);
    ~ModRow() override;

    // Makes the tiles match the processor's modulator list, rebinding tiles in place.
    void rebuildTiles();
    // Shows every tile and "+", recolours the tiles, lays out and repaints.
    void refreshTiles();

    InternalPlugin* getModulatorOwner() const override;

    int getNumTiles() const;
    ModContainer* getTile (int i) const;

    // The modifier keys link mode reads (the real-time ones; tests put their own in).
    static std::function<juce::ModifierKeys()> currentModifiers;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::TextButton addButton{ "+" };
    juce::Viewport viewport;

private:
    juce::WeakReference<InternalPlugin> processor;
    std::shared_ptr<MySharedData> sharedData;
    juce::Component content;
    juce::CriticalSection tileLock;
    juce::OwnedArray<ModContainer> tiles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
