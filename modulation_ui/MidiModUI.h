#pragma once

#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveEditor.h"

#include <array>
#include <memory>

class MidiMod;

// The MIDI modulator's editor: a column of six source buttons ("Velocity", "Aftertouch", "MPE X",
// "MPE Y", "Note", "Release") beside the modulator's curve. Button i sets the modulator's source
// ("midiType") to i; the lit button is always its source. The editor stays on the modulator it was
// made for: a source button never switches it to another modulator of the processor, whose source
// it would then change, and the editor needs nothing of the processor, which may go first.
//
// Message thread.
class MidiModUI : public AutoModUI
{
public:
    // midiModulator: the modulator the editor was made for (shown when it is a MIDI modulator).
    explicit MidiModUI (AutoMod::Ptr midiModulator);

    MidiMod* getShownModulator() const noexcept { return shown; }
    // A click on source button i.
    void sourceClicked (int i);
    // Lights the button of the shown modulator's source, no other.
    void refreshButtons();

    void resized() override;

    static constexpr int numSources = 6;
    static const char* const sourceNames[numSources];

    std::unique_ptr<CurveEditor> editor;
    std::array<std::unique_ptr<juce::DrawableButton>, numSources> buttons;

private:
    void show (AutoMod::Ptr m);

    MidiMod* shown = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModUI)
};
