#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class AutoMod;
class MidiParam;
class ModMixer;

// The makers of the modulator kinds' editors. The modulators sit below the editors, so the editors
// install this maker with them (AutoMod::setEditorMaker) instead of being named by them.
// Message thread.
struct ModulatorEditors
{
    // Installs the maker and the parameter sliders' "Mix Mods" opener; idempotent.
    static void install();
    // Opens the depth mixer of a parameter of a live processor under a screen area; null when no
    // live processor owns the parameter.
    static ModMixer* openModMixer (MidiParam& parameter, juce::Rectangle<int> under);
    // The editor of modulator's kind; null for a kind without one of its own here (the modulator
    // then shows its placeholder).
    static std::unique_ptr<juce::Component> create (AutoMod& modulator);
};
