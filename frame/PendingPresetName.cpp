#include "frame/PendingPresetName.h"

void PendingPresetName::set (const juce::String& presetName, const juce::String& heldNow)
{
    const juce::ScopedLock sl (lock);
    name = presetName;
    heldWhenAsked = heldNow;
}

void PendingPresetName::clear()
{
    const juce::ScopedLock sl (lock);
    name.clear();
    heldWhenAsked.clear();
}

juce::String PendingPresetName::get() const
{
    const juce::ScopedLock sl (lock);
    return name;
}

bool PendingPresetName::take (const juce::String& presetName, const juce::String& heldNow)
{
    const juce::ScopedLock sl (lock);
    if (presetName.isEmpty() || name != presetName)
        return false;

    const bool isStillWanted = heldNow == heldWhenAsked || heldNow == presetName;
    name.clear();
    heldWhenAsked.clear();
    return isStillWanted;
}
