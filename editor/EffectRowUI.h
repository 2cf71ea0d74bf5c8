#pragma once

#include "editor/PluginRow.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/PresetsComboBox.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The row of one slot of an effect chain. An empty slot shows a load button that opens the effect
// chooser; a loaded slot shows the effect's name, its enable button, preset controls, a button for
// the hosted plug-in's own window, the slot's meter and either the internal effect's panel embedded
// in the row or a grid of sliders on an external plug-in's parameters. The preset save and browse
// buttons show only for an internal effect, whose presets they act on. Load, Delete and Backspace on
// a loaded slot unload it.
//
// Loads go through the slot's own load path (a request carried out on the message thread), so the
// row never prepares or deletes a processor itself. A row that embeds an internal effect's panel is
// in a process-wide list; the slot's effect asks the list (refreshRowsFor) to drop every panel of a
// processor before that processor goes.
//
// Message thread only.
class EffectRowUI : public PluginRow, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    static constexpr int menuCommandManagePlugins = 204;
    static constexpr int firstSortResult = 1000;
    static constexpr int lastSortResult = 1100;
    static constexpr int maxExpandedWidth = 450;

    explicit EffectRowUI (PluginReferencer* slot);
    ~EffectRowUI() override;

    void rebuild() override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    juce::String getTooltip() override;
    using PluginRow::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // Unloads the slot when it hosts a processor.
    void unloadSlot();

    // Every row showing processor's panel drops it and rebuilds (the slot's effect calls this while
    // it releases processor).
    static void refreshRowsFor (juce::AudioProcessor* processor);
    static int getNumRowsWithPanels();

    // The effect chooser: the known effects sorted by the process-wide method, "Manage Plugins" and
    // the "Sort By" submenu.
    static juce::PopupMenu buildEffectMenu();
    // Shows the chooser at target for slot; the result is handled only while target exists.
    static void showEffectMenu (PluginReferencer::Ptr slot, juce::Component& target);
    // Carries out a chooser result for slot: 0 and "Manage Plugins" do nothing here, 1000..1100
    // choose the sort method, anything else loads the chosen effect.
    static void handleEffectMenuResult (PluginReferencer& slot, int result);

    juce::Component* getPanel() const noexcept { return panel.get(); }

    AudioLevelIndicator meter;
    PresetsComboBox presets;
    juce::DrawableButton loadButton{ "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton viewButton{ "view", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton{ "save", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton{ "browse presets", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<QM_Slider> paramSliders;

private:
    juce::AudioPluginInstance* hostedProcessor() const;
    QM_Button* enableButton() const { return dynamic_cast<QM_Button*> (getHeaderButton()); }
    void dropPanel();
    void layOutSliderGrid (juce::AudioPluginInstance& processor, int w, int h);
    void layOutButtons (int w, int h);
    void hideSliders();

    std::unique_ptr<juce::Component> panel;
    // The processor whose panel is embedded (compared only, never used).
    const juce::AudioProcessor* panelOwner = nullptr;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRowUI)
};
