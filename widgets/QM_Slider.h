#pragma once

#include "parameters/MidiParam.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/NameAndValueLabel.h"
#include "widgets/ParamLinkableComponent.h"
#include "widgets/SliderDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>
#include <memory>

class MySharedData;

// The control through which the user sees and changes a parameter: a horizontal bar, vertical
// bar, knob, on/off switch or fader bound to one MidiParam, chosen by its style and its aspect
// ratio, with a name-and-value label. A left drag changes the value, a double click resets it,
// a control-click opens typed entry and a right click opens the parameter menu. It shows
// modulation, MIDI-learn state, step-sequencer recording and a narrowed current range.
//
// The slider never owns its parameter: it holds it through a weak reference and does nothing
// (draws an empty fill) once it is gone. Message thread only; the parameter's value, modulation
// and recording flag are read through its atomics.
class QM_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener,
                  public ParamLinkableComponent
{
public:
    // What paint draws, decided by the style, the aspect ratio and the parameter.
    enum class Drawing
    {
        empty,
        bar,
        verticalBar,
        knob,
        fader,
        switchIcon
    };

    static constexpr int automaticStyle = 7;
    static constexpr int timerIntervalMs = 33;

    explicit QM_Slider (MidiParam* parameter);
    ~QM_Slider() override;

    void setParameter (MidiParam* parameter, bool takeName);
    MidiParam* getParameter() const { return parameter.get(); }
    void refreshFromParameter();
    void updateNameLabel();
    void setNameAndRelabel (const juce::String& name);
    void hideNameLabel();
    // Sets the parameter's default from a plain value, converted linearly through the full range.
    void setDefaultValue (double plainValue);

    // Carries out a choice from the parameter menu; 0 or less (dismissed) does nothing.
    void handleParameterMenuResult (int result);

    // Opens the depth mixer of a slider's parameter ("Mix Mods"). The mixer lives above the
    // widgets, so the modulation editors install the opener; without one the item does nothing.
    // Message thread.
    using ModMixerOpener = std::function<void (QM_Slider& slider, MidiParam& parameter)>;
    static void setModMixerOpener (ModMixerOpener opener);
    // Carries out a choice from the value-name menu (item 1 is the first name).
    void selectValueName (int result);
    // The menu a plain click on a parameter with value names opens.
    juce::PopupMenu buildValueNameMenu() const;

    Drawing chooseDrawing() const;
    bool isSwitch() const;
    // The text a typed entry opens with: the plain value, or for a ratio (prefix ":1") the ratio
    // the user reads and types (4 for a plain 0.75); empty for an infinite ratio.
    static juce::String typedEntryText (const MidiParam& parameter);

    NameAndValueLabel& getNameLabel() noexcept { return nameLabel; }
    const SliderDrawing& getKnobLayers() const noexcept { return knobLayers; }

    // Whether the press under way went to link mode instead of the value (a panel that also
    // listens to the press then leaves the value alone too).
    bool isPressTakenByAssign() const noexcept { return pressTakenByAssign; }

    // 7: bar, vertical bar or knob by aspect ratio; anything else: a fader.
    int style = automaticStyle;
    // The knob layout, label placement and dragging whatever the aspect ratio.
    bool alwaysKnob = false;

    // ---- juce::Component --------------------------------------------------------------------
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void moved() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // ---- juce::ChangeListener / juce::Timer / juce::Label::Listener ---------------------------
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

private:
    void dragTo (const juce::MouseEvent& e);
    void paintBar (juce::Graphics& g, float length, float thickness, juce::Colour shade);
    void paintSwitch (juce::Graphics& g);
    void showParameterMenu();
    void showValueNameMenu();
    void copyColoursToLabel();
    void startTimerWhenShowing();
    SliderDrawing::Values readValues() const;
    // The link-mode glow in the link colour, set while the pointer is over the slider.
    void showAssignGlow (bool show);

    juce::GlowEffect glow;
    std::shared_ptr<MySharedData> shared;
    bool showNameLabel = true;
    SliderDrawing knobLayers;
    juce::Point<int> lastScreenPosition{ std::numeric_limits<int>::min(), std::numeric_limits<int>::min() };
    juce::WeakReference<MidiParam> parameter;
    float dragStartValue = 0.0f;
    // The current press went to link mode: its drag, release and double-click move nothing.
    bool pressTakenByAssign = false;
    NameAndValueLabel nameLabel{ this, "name" };
    // What the open typed entry started with.
    juce::String entryStartText;
    juce::Colour darkShade, fillShade, mainColour;
    float lastPaintedModulation = 0.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QM_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_Slider)
};
