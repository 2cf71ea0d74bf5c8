#pragma once

#include "editor/CPU_Monitor.h"
#include "editor/MetronomeWidget.h"
#include "editor/NotificationScreen.h"
#include "editor/PresetQuickLaunch.h"
#include "modulation_ui/ModRow.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/PresetsComboBox.h"
#include "widgets/QM_Button.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MySharedData;

// The content of the editor frame: the header row (on/off and Live buttons, the automation toggle,
// the preset selector with previous and next, browse, save, refresh, favourites, the effect chain
// button of a processor that has a chain, the top processor's load meter and tempo widget, and the
// main menu), the optional quick-preset and
// modulator rows under it, and the processor's own panel below them.
// It owns the panel and sizes itself around it; it paints the header, a band in the colour of the
// processor's state and a soft glow that follows the window's place on the screen.
//
// Message thread. The processor is held weakly: a layout that outlives it (its window closing
// after the processor went) paints and acts on nothing.
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener,
                  public juce::Timer
{
public:
    // Takes ownership of panel (may be null).
    AP_Layout (juce::Component* panel, InternalPlugin* processor);
    ~AP_Layout() override;

    void setPresetControlsVisible (bool shouldBeVisible);
    bool arePresetControlsVisible() const noexcept { return presetControlsVisible; }
    void setAutomationButtonVisible (bool shouldBeVisible);
    // A component the caller keeps owning, placed in the header row after the automation button;
    // its visibility is left to the caller.
    void addExtraComponent (juce::Component* c);

    // The main menu as the menu button shows it (Admin only for developer accounts).
    juce::PopupMenu buildMainMenu();
    // A result of the main menu; 0 (dismissed) and unknown ids do nothing.
    void handleMenuResult (int result);
    // "Audio & Midi": the device settings window, for the standalone program (and a processor made
    // outside any wrapper) only.
    void showAudioSettings();

    // 0 normal, 1 processor switched off, 2 Live on.
    int computeHeaderState() const;
    // The state band's colour: the Live parameter's while Live is on, else the enable parameter's
    // while switched off, else transparent.
    juce::Colour getBandColour() const;
    // The glow's strength at a layout width: 0 up to 500 pixels, rising to 0.5 at 800.
    static float glowAlphaForWidth (int width);

    juce::Component* getPanel() const noexcept { return panel.get(); }
    // Where the panel starts below the header row and the open quick-preset or modulator row.
    int getPanelTop() const;
    InternalPlugin* getProcessor() const noexcept { return processor.get(); }

    // ---- juce::Component ------------------------------------------------------------------------
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void timerCallback() override;

    // ---- Members --------------------------------------------------------------------------------
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<juce::Component> panel;
    QM_Button enableButton, liveButton;
    juce::DrawableButton automationButton{ "Automation Tools", juce::DrawableButton::ImageFitted };
    // The processor's modulator tiles, shown while the automation tools are on.
    ModRow modRow;
    juce::DrawableButton favouritesButton{ "favorites", juce::DrawableButton::ImageFitted };
    PresetQuickLaunch quickLaunch;
    PresetsComboBox presetBox;
    juce::TextButton prevButton{ "<" }, nextButton{ ">" };
    juce::DrawableButton menuButton{ "menu", juce::DrawableButton::ImageFitted };
    // Left of the menu, for a processor with an effect chain of its own (the top processor's
    // "Effects Host"): shows that chain's view.
    juce::TextButton chainButton{ "FX" };
    juce::DrawableButton saveButton{ "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton{ "browse presets", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton{ "Refresh", juce::DrawableButton::ImageFitted };
    juce::TextButton debugButton{ "DEBUG" };
    // The top processor's header shows the tempo widget left of the menu and the load meter left
    // of "FX" where the row has room for them.
    MetronomeWidget metronome;
    NotificationScreen notification;
    CPU_Monitor cpuMeter;
    juce::TooltipWindow tooltips{ nullptr, 700 };
    juce::Array<juce::Component*> extraComponents;

    float baseWidth = 300.0f, baseHeight = 200.0f;
    // The size the panel is laid out at when a freely resized frame gives it more than its base
    // size (0 keeps the base size).
    int panelWidth = 0, panelHeight = 0;
    bool miniview = false;
    bool glowDirty = true;

    static constexpr int minimumWidth = 300, minimumHeight = 200;
    static constexpr int modRowHeight = 135, quickLaunchHeight = 35;
    static constexpr int metronomeWidth = 130, cpuMeterWidth = 40;

private:
    void setIcon (juce::DrawableButton& b, int icon);
    void showPresetControls (bool shouldBeVisible);
    void hideControlsThatDoNotFit();
    void openColourPanel();
    void showDebugPanel();
    void showEffectChain();

    juce::WeakReference<InternalPlugin> processor;
    bool presetControlsVisible = true;
    juce::Image glowImage;
    juce::Point<int> lastWindowPos;
    float pixelScale = 1.0f;
    int headerState = 0;
    juce::Component::SafePointer<juce::Component> colourPanel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AP_Layout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
