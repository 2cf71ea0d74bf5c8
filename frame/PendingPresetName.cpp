/*
 * Keeps one awaited name beside a snapshot of the processor taken when it was set; take settles
 * the wait by comparing that snapshot with the present.
 */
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

PendingPresetName::Arrival PendingPresetName::take (const juce::String& presetName,
                                                    const std::function<Held()>& heldNow,
                                                    const std::function<void()>& load)
{
    const juce::ScopedLock sl (lock);
    if (presetName.isEmpty() || name != presetName)
        return Arrival::notAwaited;

    const auto held = heldNow();
    // Waiting for B while holding A, this passes if A or B is held now, but not C.
    const bool holdsTheSame = held.presetName == heldWhenAsked.presetName || held.presetName == presetName;
    const bool isWorkedOn = held.usersWork != heldWhenAsked.usersWork;
    // Cleared before load runs: the lock is re-entrant, so a set made from within load survives
    // instead of being wiped afterwards.
    name.clear();
    heldWhenAsked = {};
    if (!holdsTheSame)
        return Arrival::replaced;
    if (isWorkedOn)
        return Arrival::workedOn;
    load();
    return Arrival::loads;
}
