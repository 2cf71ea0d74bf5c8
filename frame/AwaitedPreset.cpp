/*
 * Sets, reads and ends one pending request, whose two names change together under the lock.
 */
#include "frame/AwaitedPreset.h"

void AwaitedPreset::await (const juce::String& presetName, const juce::String& heldNow)
{
    const juce::ScopedLock sl (lock);
    name = presetName;
    heldWhenAsked = heldNow;
}

void AwaitedPreset::cancel()
{
    const juce::ScopedLock sl (lock);
    name.clear();
    heldWhenAsked.clear();
}

juce::String AwaitedPreset::getName() const
{
    const juce::ScopedLock sl (lock);
    return name;
}

bool AwaitedPreset::take (const juce::String& presetName, const juce::String& heldNow)
{
    const juce::ScopedLock sl (lock);
    // With nothing awaited, name is empty and would equal an empty presetName.
    if (presetName.isEmpty() || name != presetName)
        return false;

    // Asked for B while holding A: A or B held now gives true, C gives false.
    const bool isStillWanted = heldNow == heldWhenAsked || heldNow == presetName;
    name.clear();
    heldWhenAsked.clear();
    return isStillWanted;
}
