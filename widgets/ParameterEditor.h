#pragma once

#include "widgets/MidiMonitor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

class MidiParam;

// A small panel for one parameter: a two-thumb slider narrows the parameter's current range inside
// its full range, the MIDI monitor lists recent messages, "learn" maps the message selected there to
// the parameter, and the map view lists the parameter's MIDI triggers, switching each between coarse
// and fine on a click.
//
// The editor holds its parameter through a weak reference: its window can outlive the processor
// (an effect unloaded while the window is open), and everything then does nothing.
//
// Message thread.
class ParameterEditor : public juce::Component
{
public:
    explicit ParameterEditor (MidiParam* parameter);
    ~ParameterEditor() override;

    // Opens an editor for the parameter in a settings window "Parameter" at 1.25 times, in a screen
    // overlay. Returns the window.
    static juce::Component* showFor (MidiParam& parameter);

    // The parameter's MIDI triggers, one line each: white coarse, green fine.
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* parameter);
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        static constexpr int rowHeight = 22;

    private:
        juce::WeakReference<MidiParam> parameter;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapUI)
    };

    // The thumbs' proportions kept apart: lo within 0..0.99, hi within 0.1..1 and above lo.
    static std::pair<float, float> limitThumbs (float lo, float hi);

    // The range slider's change handler (it acts only while a mouse button is down on the editor):
    // sets the parameter's current range from the thumbs.
    void applyRangeFromSlider();
    // The learn button's handler: maps the monitor's selected controller or note message.
    void learnSelectedMessage();

    MidiParam* getParameter() const { return parameter.get(); }

    void resized() override;

    juce::Slider rangeSlider{ juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton{ "learn" };
    MidiMonitor monitor;
    MidiMapUI mapView;

private:
    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
