#pragma once

#include <memory>

namespace juce
{
class Component;
}
class AutoMod;

// The makers of the modulator kinds' editors. The modulators sit below the editors, so the editors
// install this maker with them (AutoMod::setEditorMaker) instead of being named by them.
// Message thread.
struct ModulatorEditors
{
    // Installs the maker; idempotent.
    static void install();
    // The editor of modulator's kind; null for a kind without one of its own here (the modulator
    // then shows its placeholder).
    static std::unique_ptr<juce::Component> create (AutoMod& modulator);
};
