/*
 * Builds a parameter's popup menu and carries out the item chosen from it. The two halves are
 * joined by item ids: the builder adds a scale mask, beat type or key number to a base id, and
 * applyParameterMenuResult finds the range an id falls in and recovers the number. A change to the
 * numbering on one side therefore needs the same change on the other. The returned action tells
 * the caller what is left to do, such as repainting, refreshing from the parameter or opening the
 * mod mixer.
 */
#include "widgets/ParameterPopupMenu.h"

#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "widgets/CustomMenuItem.h"
#include "widgets/ParameterEditor.h"
#include "widgets/StyleSheet.h"

namespace ParameterMenu
{
// In a mask, bit n stands for the note n semitones above the base key. Major is 2741 = 1 + 4 + 16
// + 32 + 128 + 512 + 2048, the semitones 0 2 4 5 7 9 11, and 4095 has all twelve bits set. The
// mask is also the item's id offset, so no two scales may share one.
const std::vector<Scale>& getScales()
{
    // A parameter saves the mask itself ("pitch_QIndex"), and stored and shared presets carry 2773
    // under "locrian": the semitones 0 2 4 6 7 9 11, which are the Lydian mode's, not the Locrian
    // mode's (0 1 3 5 6 8 10, 1387). The item keeps that mask, so that such a preset ticks it and a
    // user who picks it hears what the preset's author heard.
    static const std::vector<Scale> scales{ { "none", 1 },          { "semis", 4095 },      { "major", 2741 },
                                            { "minor", 1453 },      { "maj pent", 661 },    { "min pent", 1193 },
                                            { "maj blue", 669 },    { "min blue", 1257 },   { "spanish", 1459 },
                                            { "gypsy", 2483 },      { "mixolydian", 1717 }, { "dorian", 1709 },
                                            { "phrygian", 1451 },   { "locrian", 2773 },    { "whole tone", 1365 },
                                            { "diminished", 2925 }, { "half Dim", 1755 },   { "Mel Minor Asc", 2733 } };
    return scales;
}

// The numbers are the quantise types handed to the parameter, so they must keep their meaning when
// items are reordered. Type 6, for example, is the one NameAndValueLabel::formatValue rounds to
// whole numbers.
const std::vector<std::pair<const char*, int>>& getBeatTypes()
{
    static const std::vector<std::pair<const char*, int>> types{
        { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 }, { "common", 5 }, { "all ints", 6 }
    };
    return types;
}

// The index is the base key in semitones above C, as the menu builder passes it.
const juce::StringArray& getKeyNames()
{
    static const juce::StringArray names{ "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };
    return names;
}
} // namespace ParameterMenu

namespace
{
// Stands in an empty path when there is no such icon, because the result is returned by value and
// a null pointer could not be dereferenced.
juce::DrawablePath iconOrBlank (int index)
{
    if (auto icon = StyleSheet::copyDefaultIcon (index))
        return *icon;
    return {};
}

juce::String number (float value)
{
    return juce::String (value);
}
} // namespace

juce::PopupMenu buildQuantizationSubmenu (int current, bool pitch)
{
    juce::PopupMenu menu;
    if (pitch)
    {
        // The tick needs an exact match: a current mask that is not in the table leaves the
        // submenu without one.
        for (const auto& scale : ParameterMenu::getScales())
            menu.addItem (ParameterMenu::pitchScaleBaseId + scale.mask, scale.name, true, current == scale.mask);
    }
    else
    {
        // Any current type of 0 or below ticks "none", so a negative value still has a ticked
        // item.
        for (const auto& [name, type] : ParameterMenu::getBeatTypes())
            menu.addItem (ParameterMenu::beatTypeBaseId + type, name, true, type == 0 ? current <= 0 : current == type);
    }
    return menu;
}

juce::PopupMenu buildParameterPopupMenu (MidiParam* parameter, bool developer)
{
    juce::PopupMenu menu;
    if (parameter == nullptr)
        return menu;

    if (developer)
    {
        const auto id = parameter->getStateID().toString();
        const auto current = parameter->getCurrentRange();
        const auto full = parameter->getFullRange();
        menu.addItem (1111, parameter->getName (10) + "(" + (id.isEmpty() ? juce::String ("invalid") : id) + ")");
        // The first pair is the current range and the second the full range, so a narrowed
        // parameter reads like "range: [20 200] / [0 1000]".
        menu.addItem (1112, "range: [" + number (current.start) + " " + number (current.end) + "] / [" +
                                number (full.start) + " " + number (full.end) + "]");
        menu.addItem (1113, "units: " + parameter->getUnits());
        menu.addItem (1114, "skew: " + number (parameter->getNormalisableRange().skew));
        menu.addItem (1115,
                      "val: " + number (parameter->getCurrentValue()) + " Prop: " + number (parameter->getValue()));
        menu.addItem (1116, "enabled: " + juce::String (parameter->isEnabled() ? 1 : 0));
        menu.addSeparator();
    }

    juce::PopupMenu learn;
    parameter->addLearnMenuItems (learn, ParameterMenu::mappedMidiBaseId);
    menu.addSubMenu ("Learn", learn, true, StyleSheet::copyDefaultIcon (StyleSheet::pianoIcon), false);
    // The parameter's own window: its MIDI map, a monitor of recent MIDI to learn from, and its range.
    menu.addCustomItem (
        ParameterMenu::parameterEditorId,
        std::make_unique<CustomMenuItem> (iconOrBlank (StyleSheet::fadersIcon), "Edit Parameter", false), nullptr,
        "Edit Parameter");

    // Quantisation and base key belong to the value object; a parameter without one gets neither
    // submenu.
    if (auto* vo = parameter->getValueObject())
    {
        const auto pitchMode = vo->getMode (ParameterValueObject::pitchModeIndex);
        const bool beat = vo->getMode (ParameterValueObject::beatModeIndex).available;
        const bool pitch = pitchMode.available;
        if (beat)
            menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization",
                             buildQuantizationSubmenu (vo->getQuantiseType(), false), true,
                             StyleSheet::copyDefaultIcon (StyleSheet::gridIcon), false);
        if (pitch)
        {
            menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization",
                             buildQuantizationSubmenu (vo->getUnitsMode(), true), true,
                             StyleSheet::copyDefaultIcon (StyleSheet::gridIcon), false);
            if (pitchMode.baseKeySelectable)
            {
                juce::PopupMenu keys;
                const int baseKey = vo->getBaseKey();
                // k is both the id offset and the semitone. The hue moves by 0.02 per key, up to
                // 0.22 for the last, so neighbouring keys differ slightly in colour.
                for (int k = 0; k < 12; ++k)
                    keys.addColouredItem (ParameterMenu::baseKeyBaseId + k, ParameterMenu::getKeyNames()[k],
                                          juce::Colour (0xffadd8e6).withRotatedHue (0.02f * (float) k), true,
                                          k == baseKey);
                menu.addSubMenu ("Base Key", keys);
            }
        }
    }

    menu.addCustomItem (ParameterMenu::modMixerId,
                        std::make_unique<CustomMenuItem> (iconOrBlank (StyleSheet::pointsCurveIcon), "Mix Mods", false),
                        nullptr, "Mods");

    // Both branches use invertId, so the choice is handled the same way; only the wording and the
    // look of the item differ.
    if (parameter->getName().equalsIgnoreCase ("Crossfade"))
        menu.addItem (ParameterMenu::invertId, "Hamster Style (inverted)", true, parameter->isInverted());
    else
        menu.addCustomItem (
            ParameterMenu::invertId,
            std::make_unique<CustomMenuItem> (iconOrBlank (StyleSheet::invertIcon), "Invert", parameter->isInverted()),
            nullptr, "Invert");
    return menu;
}

ParameterMenu::Action applyParameterMenuResult (MidiParam& parameter, int result, ObjectWithParamArray* linkTarget)
{
    using namespace ParameterMenu;
    // A popup menu reports 0 when it is dismissed without a choice.
    if (result <= 0)
        return Action::nothing;

    // Single ids are dealt with first; whatever is left is sorted by range further down.
    switch (result)
    {
        case MidiLearner::addMidiTriggerId:
        case MidiLearner::clearTriggersId:
        case MidiLearner::addKeyboardTriggerId:
            parameter.handleLearnMenuResult (result);
            return Action::nothing;
        case modMixerId:
            return Action::openModMixer;
        case invertId:
            parameter.setInverted (!parameter.isInverted());
            // Tells the parameter's other listeners about the inversion, while the returned action
            // has the caller repaint itself.
            parameter.sendChangeMessage();
            return Action::repaint;
        case parameterEditorId:
            ParameterEditor::showFor (parameter);
            return Action::nothing;
        default:
            break;
    }

    // The tests rely on the bases rising in the order link, pitch scale, beat type, base key. Each
    // range ends just before the next base, so an offset as large as the gap would be taken for
    // the next kind.
    if (result >= linkBaseId && result < pitchScaleBaseId)
    {
        if (linkTarget == nullptr)
            return Action::nothing;
        // The offset is the index of the parameter in the target. The second argument of linkTo is
        // false for parameters whose name starts with "Mod".
        auto* other = linkTarget->getOrAddGenericParam (result - linkBaseId);
        parameter.linkTo (other, !parameter.getName().startsWith ("Mod"));
        return Action::refreshFromParameter;
    }
    if (result >= pitchScaleBaseId && result < beatTypeBaseId)
    {
        // Removing the base gives back the mask: pitchScaleBaseId + 2741 sets 2741, the major
        // scale.
        parameter.setUnitsMode (result - pitchScaleBaseId);
        return Action::refreshFromParameter;
    }
    if (result >= beatTypeBaseId && result < baseKeyBaseId)
    {
        parameter.setQuantiseType (result - beatTypeBaseId);
        return Action::refreshFromParameter;
    }
    if (result >= baseKeyBaseId && result < baseKeyBaseId + 10000)
    {
        // 59988 is 12 * 4999, so subtracting it does not change the remainder: an id of 60000
        // gives key 0 and 60007 gives key 7. The k added by the builder comes back only while
        // baseKeyBaseId is a multiple of 12.
        parameter.setBaseKey ((result - 59988) % 12);
        return Action::nothing;
    }
    return Action::nothing;
}
