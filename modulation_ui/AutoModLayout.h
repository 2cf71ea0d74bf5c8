#pragma once

#include "modulation/AutoMod.h"
#include "modulation_ui/ModSlider.h"
#include "modulation_ui/ModulatorHost.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_ComboBox.h"
#include "widgets/QM_Slider.h"
#include "widgets/SyncRepaintComponent.h"

#include <memory>

class InternalPlugin;
class MySharedData;

// The modulation rack of one processor: a tab per modulator across the top (with its kind and a live
// trace), the current modulator's editor below, and at the right a chooser of the processor's
// parameters, the current modulator's depth on the chosen parameter and the chosen parameter itself.
//
// Message thread. The processor is held weakly: a rack whose processor is gone hides itself (its
// overlay then closes) and touches nothing. The list is read through counted snapshots; the 100 ms
// consistency check only tries the list's lock.
class AutoModLayout : public ColorShiftingComponent,
                      public ModulatorHost,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    // One tab: the modulator's enable icon, its kind and, while it is active, the newest half of its
    // history. Its toggle state marks the current modulator.
    class ModSelector : public juce::TextButton
    {
    public:
        explicit ModSelector (AutoMod::Ptr modulatorToShow);

        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

        // The tab's label for a kind ("" for blank and MIDI).
        static juce::String labelFor (int kind);

        AutoMod::Ptr modulator;
        juce::DrawablePath icon;

    private:
        SyncRepaintProxy repainter{ this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSelector)
    };

    AutoModLayout (InternalPlugin* processor, int parameterIndex);
    ~AutoModLayout() override;

    // Shows the current modulator's editor and brings tabs, tint and both sliders up to date.
    void rebuildEditors();
    // Makes tabs and editors match the modulator list, by identity, moving rather than recreating.
    void syncTabs();

    InternalPlugin* getModulatorOwner() const override;

    // The number of tab slots a rack of width w shows.
    static int visibleSlots (int w) noexcept { return juce::jmax (0, (w - 70) / 80); }

    int currentModulatorIndex = 0;
    int parameterIndex = 0;
    int tabScrollOffset = 0;

    // Read access for owners and tests (message thread).
    int getNumTabs() const;
    ModSelector* getTab (int i) const;
    juce::Component* getEditor (int i) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    QM_Slider parameterSlider{ nullptr };
    QM_ComboBox parameterChooser{ "parameters" };
    ModSlider depthSlider{ nullptr };
    juce::TextButton leftButton{ "<" }, rightButton{ ">" }, addButton{ "+" };

private:
    void scrollRight();
    void scrollLeft();
    void addModulator();
    void chooseParameter (int index);
    void depthMoved();
    void selectTab (int i);
    // Presses on the current tab's squares: enable at the left, reset or remove at the right.
    void pressOnTab (int i, juce::Point<int> where);

    juce::WeakReference<InternalPlugin> processor;
    std::shared_ptr<MySharedData> shared;
    juce::CriticalSection tabLock;
    juce::OwnedArray<ModSelector> tabs;
    juce::OwnedArray<juce::Component> editors;
    std::unique_ptr<MidiParam> placeholderParameter;
    // A list that changes while a synchronisation runs (a state load on the loader's thread) must
    // not make the two operations call each other without end.
    bool isSyncing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoModLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModLayout)
};
