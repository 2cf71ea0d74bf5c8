#include "frame/PendingPresetName.h"

void PendingPresetName::set (const juce::String& presetName, const Held& heldNow)
{
    const juce::ScopedLock sl (lock);
    name = presetName;
    heldWhenAsked = heldNow;
}

void PendingPresetName::clear()
{
    const juce::ScopedLock sl (lock);
    name.clear();
    heldWhenAsked = {};
}

juce::String PendingPresetName::get() const
{
    const juce::ScopedLock sl (lock);
    return name;
}

PendingPresetName::Arrival PendingPresetName::take (const juce::String& presetName, const Held& heldNow)
{
    const juce::ScopedLock sl (lock);
    if (presetName.isEmpty() || name != presetName)
        return Arrival::notAwaited;

    const bool holdsTheSame = heldNow.presetName == heldWhenAsked.presetName || heldNow.presetName == presetName;
    const bool isWorkedOn = heldNow.usersWork != heldWhenAsked.usersWork;
    name.clear();
    heldWhenAsked = {};
    if (!holdsTheSame)
        return Arrival::replaced;
    return isWorkedOn ? Arrival::workedOn : Arrival::loads;
}
