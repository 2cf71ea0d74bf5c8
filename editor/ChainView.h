#pragma once

#include "editor/DynamicControl.h"
#include "hosting/EffectsHost.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class SettingsWindow;

// The view of one effect chain: the components the chain builds (createComponents: its mix strip
// or the player's mixing and transport rows, the "Control" container of a chain with sections and
// one row per slot) side by side. The chain's own rows (the strip, a deck's transport) stand still
// at the left; the controls and the slots follow on a strip that scrolls, so a wide panel never
// pushes the chain's level out of sight. It shows the chain a referencer points at and follows it:
// the top processor's "Selected Item" referencer moves with the selection, so pressing another deck
// shows that deck's chain. Rows are rebuilt only when the chain changes; a slot added to the chain
// (by "+" after the last row, the effects rack or a drop) adds its row, and loading or clearing a
// slot only resizes that slot's row (a compact empty slot, a loaded one wide enough for its panel
// or its sliders).
//
// It lives in a window of its own (a settings window on the desktop, beside the editor that opened
// it), so that the decks stay playable while it is open; the window closes with that editor. The
// window takes the size of what it shows, within the screen, and stays off the editor: below it
// where there is room, else above it, else in the larger of the two with the rows scrolling.
//
// Message thread only. The view reacts to its referencer after the current event, so a row whose
// button changed the chain is never deleted inside its own handler.
class ChainView : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::ComponentListener,
                  private juce::AsyncUpdater
{
public:
    static constexpr int gap = 4;
    static constexpr int rowHeight = 230;
    static constexpr int emptySlotWidth = 60;
    static constexpr int loadedSlotWidth = 250;
    static constexpr int addSlotWidth = 24;
    static constexpr int minimumWidth = 300, maximumWidth = 1800;
    static constexpr int minimumHeight = 150, maximumHeight = 1000;

    explicit ChainView (EffectsReferencer::Ptr referencer);
    ~ChainView() override;

    // Makes processor the selected item and shows the chain view of its top processor's selection
    // (or, for a processor without one, a view fixed on its own chain), in front; the window opens
    // under the editor of opener the first time and closes with that editor. Null when there is no
    // chain to show.
    static SettingsWindow* showChainOf (InternalPlugin& processor, juce::Component& opener);
    // The window of the view that follows referencer, creating it (under opener's editor) when none
    // is open; a new window is one of owner's (see SettingsWindow).
    static SettingsWindow* open (EffectsReferencer::Ptr referencer, juce::Component& opener,
                                 const juce::AudioProcessor* owner = nullptr);
    // The open view that follows referencer, or null.
    static ChainView* findOpenView (const EffectsReferencer* referencer);

    // The chain the referencer points at, and the one whose rows are shown (they differ until the
    // view has caught up with a change).
    EffectsHost* getChain() const;
    EffectsHost* getShownChain() const { return shownChain.get(); }
    EffectsReferencer* getReferencer() const noexcept { return referencer.get(); }
    int getNumRows() const noexcept { return rows.size(); }
    juce::Component* getRow (int index) const { return rows[index]; }
    // The row showing slot index of the chain, or null.
    juce::Component* getSlotRow (int slotIndex) const;
    juce::Viewport& getViewport() noexcept { return viewport; }
    // Whether row stands still at the left (one of the chain's own rows) rather than scrolling.
    bool isFixedRow (const juce::Component* row) const { return row != nullptr && row->getParentComponent() == &fixed; }

    // After the last row: appends an empty slot to the chain (hidden once the chain is full).
    juce::TextButton addSlotButton{ "+" };

    // Brings the view up to date with its referencer now (it also does so after every change the
    // referencer announces).
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    class Strip : public CollapsingRowUI
    {
    public:
        explicit Strip (ChainView& owner)
            : view (owner)
        {
        }
        void childBoundsChanged (juce::Component* child) override { view.rowBoundsChanged (child); }

    private:
        ChainView& view;
    };

    void handleAsyncUpdate() override { refresh(); }
    void closeWith (juce::Component* editor);
    void rebuildRows (EffectsHost* chain);
    void appendSlotRows (EffectsHost& chain);
    void addRow (juce::Component* row);
    void addSlot();
    void fitRows (bool justBuilt);
    void layOutRows();
    // A row that changed its width (an effect loaded, a section opened) is scrolled into view.
    void rowBoundsChanged (juce::Component* row);
    // Sizes the view to its rows and, on the desktop, places its window off the editor it belongs to.
    void fitToRows();
    void updateTitle();

    EffectsReferencer::Ptr referencer;
    juce::WeakReference<EffectsHost> shownChain;
    int shownSlots = -1;
    juce::Viewport viewport;
    Strip fixed{ *this }, strip{ *this };
    juce::OwnedArray<juce::Component> rows;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer{ this, &constrainer };
    juce::Component::SafePointer<juce::Component> closesWith;
    bool layingOut = false, layOutAgain = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChainView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
};
