#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class MidiParam;
class ObjectWithParamArray;

// The menu a right click on a parameter's control opens: MIDI and keyboard learn, beat or pitch
// quantisation with a base key, the modulation mixer, inversion, linking and, for developers, a
// read-out of the parameter. The menu is built and its result carried out here, from the parameter
// alone, so that any control can offer it; what only the control can do (open the modulation mixer
// under itself, repaint, re-read the parameter) it learns from the returned action.
//
// Message thread.
namespace ParameterMenu
{
enum ResultIds
{
    modMixerId = 11,
    invertId = 12,
    parameterEditorId = 13,
    developerFirstId = 1111,
    developerLastId = 1116,
    linkBaseId = 30000,
    pitchScaleBaseId = 40000,
    beatTypeBaseId = 50000,
    baseKeyBaseId = 60000,
    // The learned MIDI triggers are listed under ids of their own, far from every action above, so
    // that choosing one does nothing however many there are.
    mappedMidiBaseId = 70000
};

// What the control still has to do after a result was applied to the parameter.
enum class Action
{
    nothing,
    refreshFromParameter,
    repaint,
    openModMixer
};

struct Scale
{
    const char* name;
    int mask;
};

// The pitch scales in menu order; "none" (mask 1) is unquantised.
const std::vector<Scale>& getScales();
// The beat quantisation items in menu order (there is none for type 1).
const std::vector<std::pair<const char*, int>>& getBeatTypes();
// "C ", "C#", ... "B ": naturals carry a trailing blank.
const juce::StringArray& getKeyNames();
} // namespace ParameterMenu

juce::PopupMenu buildParameterPopupMenu (MidiParam* parameter, bool developer);
juce::PopupMenu buildQuantizationSubmenu (int current, bool pitch);

// Carries out a menu result on the parameter: learn, link (to parameter result - 30000 of
// linkTarget), quantisation, base key, inversion, and the parameter editor (13). Results of 0 or
// less, the read-out, the key item and the mapped triggers change nothing.
ParameterMenu::Action applyParameterMenuResult (MidiParam& parameter, int result, ObjectWithParamArray* linkTarget);
