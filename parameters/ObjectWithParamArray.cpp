/*
 * Keeps an ordered list of parameters whose positions are what groups, menu items and links go by.
 * Parameters join through addParam, which also makes modulation passes look again. Generic ones
 * are created on demand to fill the list up to an index, each with a host ID made unique
 * beforehand. A list can link its parameters to those of another object, and the menu recognises
 * the current parameter by its shared value object. Saving and loading hand one parent tree to
 * each parameter in list order.
 */
#include "parameters/ObjectWithParamArray.h"

#include <set>

ParameterValueObject* ObjectWithParamArray::getValueObject (int i) const
{
    auto* p = getParam (i);
    return p != nullptr ? p->getValueObject() : nullptr;
}

MidiParam* ObjectWithParamArray::addParam (MidiParam* param)
{
    // Host IDs are the constructor names; a processor may not register two parameters with one ID.
    jassert (param == nullptr || makeUniqueHostID (param->getParameterID()) == param->getParameterID());
    // The ID check above has to come before this: once in the list, the parameter would find its
    // own ID taken.
    params.add (param);
    // A modulation pass resting on its last visit visits again and meets the new parameter, and
    // one that knows which modulators its parameters read looks again.
    ParameterValueObject::noteDerivationChange();
    ParameterValueObject::noteRoutingChange();
    return param;
}

juce::String ObjectWithParamArray::makeUniqueHostID (const juce::String& wanted) const
{
    auto isTaken = [this] (const juce::String& id)
    {
        for (auto* p : params)
            if (p->getParameterID() == id)
                return true;
        return false;
    };

    if (wanted.isNotEmpty() && !isTaken (wanted))
        return wanted;

    const auto base = wanted.isNotEmpty() ? wanted : juce::String ("Parameter");
    // Counting starts at 2 because the bare name stands for the first: with "Gain" and "Gain 2"
    // taken, the result is "Gain 3".
    for (int n = 2;; ++n)
        if (const auto candidate = base + " " + juce::String (n); !isTaken (candidate))
            return candidate;
}

juce::StringArray ObjectWithParamArray::findDuplicateStateIDs() const
{
    std::set<juce::String> seen;
    juce::StringArray duplicates;
    for (auto* p : params)
    {
        // Parameters with an empty state ID share the name "invalid", so two of them are reported
        // as a duplicate.
        const auto id = p->getStateChildName().toString();
        if (!seen.insert (id).second)
            duplicates.addIfNotAlreadyThere (id);
    }
    return duplicates;
}

void ObjectWithParamArray::addParamGroup (int first, int last, const juce::String& name)
{
    paramGroups.add ({ first, last, name });
}

juce::String ObjectWithParamArray::getParamGroupName (int i) const
{
    juce::String name;
    // Both ends are inclusive and the search runs on after a match, so the group added last wins
    // where ranges overlap.
    for (const auto& group : paramGroups)
        if (i >= group.first && i <= group.last)
            name = group.name;
    return name;
}

MidiParam* ObjectWithParamArray::getOrAddGenericParam (int i)
{
    if (i < 0)
        return nullptr;
    // Fills the gap as well as the index asked for: with two parameters and i = 4, it adds
    // "Parameter2" to "Parameter4", unless an ID is taken.
    while (params.size() <= i)
        addParam (new MidiParam (makeUniqueHostID ("Parameter" + juce::String (params.size())),
                                 juce::NormalisableRange<float> (0.0f, 1.0f)));
    return params[i];
}

juce::PopupMenu ObjectWithParamArray::buildParamMenu (MidiParam* current)
{
    juce::PopupMenu menu;
    auto* processor = getProcessorForMenu();
    const int count = processor != nullptr ? processor->getParameters().size() : getNumParams();

    juce::String previousGroup;
    int headersAdded = 0;

    for (int i = 0; i < count; ++i)
    {
        // The ID comes from the index, not the row, so entries skipped for an empty name don't
        // shift the others.
        const int itemId = paramMenuBaseId + i;
        // Comparing value objects also ticks parameters linked to the current one; the null test
        // keeps two missing objects from matching.
        const bool isTicked =
            current != nullptr && getValueObject (i) != nullptr && getValueObject (i) == current->getValueObject();

        if (processor == nullptr)
        {
            if (auto* p = getOrAddGenericParam (i); p != nullptr && p->getName().isNotEmpty())
                menu.addItem (itemId, p->getName(), true, isTicked);
            continue;
        }

        const auto name = processor->getParameters()[i]->getName (100);
        if (name.isEmpty())
            continue;

        const auto group = getParamGroupName (i);
        if (group.isEmpty())
        {
            menu.addItem (itemId, name, true, isTicked);
            continue;
        }

        if (group != previousGroup)
        {
            menu.addSectionHeader (group);
            previousGroup = group;
            ++headersAdded;
        }

        // Each header turns the hue by a tenth of the circle, so the third group gets 0.3.
        const auto tint =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (10006).withSaturation (0.5f).withRotatedHue (
                (float) headersAdded / 10.0f);
        menu.addColouredItem (itemId, name, tint, true, isTicked);
    }

    return menu;
}

void ObjectWithParamArray::linkParamsTo (ObjectWithParamArray* source)
{
    if (source == nullptr)
    {
        for (auto* p : params)
            p->linkTo (nullptr, false);
        return;
    }

    while (params.size() < source->getNumParams())
        addParam (new MidiParam (makeUniqueHostID ("Parameter" + juce::String (params.size() + 1)),
                                 juce::NormalisableRange<float> (0.0f, 1.0f)));

    int next = 0; // own parameters in order; a skipped "Enabled" does not use one up
    for (int i = 0; i < params.size(); ++i)
    {
        if (i >= source->getNumParams())
        {
            params[i]->linkTo (nullptr, false);
            continue;
        }

        auto* mirrored = source->getOrAddGenericParam (i);
        if (mirrored == nullptr || mirrored->getName() == "Enabled" || next >= params.size())
            continue;
        // With source names "Gain", "Enabled", "Pan", own parameter 0 links to "Gain" and 1 to
        // "Pan".
        params[next++]->linkTo (mirrored, true);
    }
}

// A ValueTree is a handle to shared data, so what is written through this copy reaches the
// caller's tree.
void ObjectWithParamArray::saveParamsToTree (juce::ValueTree parent)
{
    for (auto* p : params)
        p->saveToTree (parent);
}

void ObjectWithParamArray::loadParamsFromTree (juce::ValueTree parent)
{
    for (auto* p : params)
        p->loadFromTree (parent);
}
