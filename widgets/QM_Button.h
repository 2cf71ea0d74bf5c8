#pragma once

#include "parameters/MidiParam.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/ParamLinkableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MySharedData;

// The on/off control of the program: a toggle or momentary button bound to a MidiParam whose value
// is 0 (off) or above 0 (on). It draws a translucent body in the parameter's colour with the
// parameter's icon (its on-icon while on) or its name, glows while the parameter learns MIDI or is
// modulated, and a right click opens the parameter's learn menu.
//
// The button never owns the parameter it is given (only one it had to create itself); it holds it
// through a weak reference and ignores the mouse and draws nothing once it is gone. Message thread.
class QM_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    static constexpr int defaultConnectedEdges = 12;

    // parameter must not be null.
    explicit QM_Button (MidiParam* parameter);
    ~QM_Button() override;

    // Momentary (on only while held) or toggle; makes the parameter a whole-number 0..1 value.
    void setMomentary (bool momentary);
    bool isMomentary() const;
    // Non-zero flags give the body square corners.
    void setConnectedEdges (int flags);
    int getConnectedEdges() const noexcept { return connectedEdges; }
    // The bound parameter; a private "button" parameter when the bound one is gone.
    MidiParam* getOrCreateParameter();
    MidiParam* getParameter() const { return parameter.get(); }

    std::unique_ptr<juce::DrawablePath> makeIcon() const;
    std::unique_ptr<juce::DrawablePath> makeOnIcon() const;

    // Text drawn instead of the parameter's name on a button without an icon (a short name on a
    // small button: a cue's number); empty draws the name.
    void setLabelText (const juce::String& text);
    juce::String getLabelText() const;

    // The colour the label or icon is drawn in, by the rules of paint (for subclasses and tests).
    juce::Colour getTextColour (bool isOn, bool hasIcon) const;
    // The font a name is drawn in on a button of this size: up to 14 pixels high, smaller when the
    // name would not fit across, so that a short name such as "Live" shows whole on a small square
    // button; the smallest size still readable, then an ellipsis, for longer names.
    static juce::Font fontForName (const juce::Font& base, const juce::String& name, int width, int height);
    static constexpr float smallestNameHeight = 8.0f;

    // Called on mouse down after the value changed.
    std::function<void()> onPress;

    // ---- juce::Component --------------------------------------------------------------------
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // ---- juce::ChangeListener / juce::KeyListener ----------------------------------------------
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

private:
    void applyParameterState();
    void showLearnMenu();

    std::shared_ptr<MySharedData> shared;
    juce::GlowEffect glow;
    int connectedEdges = defaultConnectedEdges;
    juce::String labelText;
    juce::WeakReference<MidiParam> parameter;
    std::unique_ptr<MidiParam> ownParameter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QM_Button)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_Button)
};
