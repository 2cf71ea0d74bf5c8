#pragma once

#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveEditor.h"

#include <array>
#include <memory>

class MidiMod;
class ModulatorList;

// The MIDI modulator's editor: a column of six source buttons ("Velocity", "Aftertouch", "MPE X",
// "MPE Y", "Note", "Release") beside the modulator's curve. Button i shows entry i of the
// processor's modulator list when that entry is a MIDI modulator, and sets the shown modulator's
// source ("midiType") to i; the lit button is always the shown modulator's source.
//
// Message thread. The list is found through the enclosing ModulatorHost once the editor is placed
// (or given with setModulatorList); the list is read one entry at a time under its lock.
class MidiModUI : public AutoModUI
{
public:
    // midiModulator: the modulator the editor was made for (shown when it is a MIDI modulator).
    MidiModUI (AutoMod::Ptr midiModulator, const ModulatorList* list);

    void setModulatorList (const ModulatorList* list);
    MidiMod* getShownModulator() const noexcept { return shown; }
    // A click on source button i.
    void sourceClicked (int i);
    // Lights the button of the shown modulator's source, no other.
    void refreshButtons();

    void resized() override;
    void parentHierarchyChanged() override;

    static constexpr int numSources = 6;
    static const char* const sourceNames[numSources];

    std::unique_ptr<CurveEditor> editor;
    std::array<std::unique_ptr<juce::DrawableButton>, numSources> buttons;

private:
    void show (AutoMod::Ptr m);

    const ModulatorList* list = nullptr;
    MidiMod* shown = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModUI)
};
