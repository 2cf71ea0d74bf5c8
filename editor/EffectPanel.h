#pragma once

#include "editor/EffectSelector.h"
#include "editor/XY_EffectPad.h"
#include "hosting/PluginReferencer.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One slot of the effects rack: the effect selector, the enable, browse and view buttons (browse
// only for an internal effect or an empty slot) and the slot's macro parameters, as a column of up to four sliders (a tall panel) or as a pad on macros
// 0 and 1 with a slider under and beside it (a squarish one). Below 100 high only the selector and
// the first macro slider show. A known plug-in's identifier dropped on the panel loads into the slot.
//
// Shape: r = w / h. Tall for r <= 0.5 or r >= 1.5, square in between: both boundaries go to the
// tall layout so that every shape gets one (the rack's default 100 x 200 panels sit at r = 0.5).
//
// The selector, the enable button and the pad stay on the slot the panel was built with; setSlot
// moves only what the panel itself refreshes (its macro sliders' link and its buttons).
//
// Message thread only.
class EffectPanel : public ColorShiftingComponent, public juce::ChangeListener, public juce::DragAndDropTarget
{
public:
    enum LayoutMode
    {
        byShape = 1,
        forceTall = 2,
        forceSquare = 3
    };

    enum class Layout
    {
        none,
        compact,
        tall,
        square
    };

    static constexpr int maxMacroSliders = 4;

    explicit EffectPanel (PluginReferencer::Ptr slot);
    ~EffectPanel() override;

    void setSlot (PluginReferencer::Ptr newSlot);
    void refresh();
    // The browse button's work: the preset browser of the slot's effect, when it is one of ours.
    void openPresetBrowser();
    PluginReferencer* getSlot() const noexcept { return slot.get(); }

    // The layout a panel of w x h takes in the given mode.
    static Layout chooseLayout (int w, int h, int mode);
    Layout getLayout() const noexcept { return layout; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    bool isDragActive() const;

    int layoutMode = byShape;

    EffectSelector selector;
    juce::OwnedArray<QM_Slider> macroSliders;
    QM_Button enableButton;
    juce::DrawableButton viewButton{ "viewPlugin", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton{ "browse presets", juce::DrawableButton::ImageFitted };
    XY_EffectPad pad;

private:
    // The slider links, names and button states; no layout.
    void refreshControls();
    // Whether the layouts show the browse button: not while the slot hosts an external plug-in.
    bool showsBrowseButton() const;
    void layOutSquare (int w, int h);
    void layOutTall (int w, int h);
    void setDragActive (bool isActive);

    PluginReferencer::Ptr slot;
    std::shared_ptr<MySharedData> shared;
    Layout layout = Layout::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectPanel)
};
