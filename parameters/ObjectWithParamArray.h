#pragma once

#include "parameters/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The interface through which an object lists its parameters: it owns them, groups them under
// names for menus, and saves and loads their per-parameter trees. Message thread unless noted.
class ObjectWithParamArray
{
public:
    struct ParamGroup
    {
        int first = 0;
        int last = 0;
        juce::String name;
    };

    ObjectWithParamArray() = default;
    virtual ~ObjectWithParamArray() = default;

    // Any thread (reads only).
    virtual int getNumParams() const { return params.size(); }
    virtual MidiParam* getParam (int i) const { return params[i]; }
    virtual juce::String getParamName (int) const { return "gah"; }
    virtual ParameterValueObject* getValueObject (int i) const;

    // Takes ownership. Returns the parameter.
    MidiParam* addParam (MidiParam* param);

    // An ID no parameter of this object uses yet: wanted itself, else wanted with " 2", " 3"...
    // Host IDs must be unique within a processor.
    juce::String makeUniqueHostID (const juce::String& wanted) const;
    // State IDs that more than one parameter of this object carries (their saved states would
    // overwrite each other). Empty when all are unique.
    juce::StringArray findDuplicateStateIDs() const;

    void addParamGroup (int first, int last, const juce::String& name);
    juce::String getParamGroupName (int i) const;

    MidiParam* getOrAddGenericParam (int i);
    // For a processor: the names of its host parameters; otherwise the generic parameters.
    juce::PopupMenu buildParamMenu (MidiParam* current);
    void linkParamsTo (ObjectWithParamArray* source);

    void saveParamsToTree (juce::ValueTree parent);
    void loadParamsFromTree (juce::ValueTree parent);

    static constexpr int paramMenuBaseId = 30000;

protected:
    // Processors answer with their host parameter's name for index i; other objects return
    // nothing and the menu lists their generic parameters.
    virtual juce::AudioProcessor* getProcessorForMenu() { return nullptr; }

    juce::Array<ParamGroup> paramGroups;
    juce::OwnedArray<MidiParam> params;

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
