#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// The pending preset name: the preset a processor waits for from the content store, asked for
// because it is not on disk, or still downloading. Its finished download loads it only while the
// processor is as the user left it when it asked (or holds that preset already): a state handed
// over meanwhile, a preset the user picked or began since, or work the user put into what the
// preset would replace (see InternalPlugin::noteUsersWork) is what the user wants, and a download
// arriving late never replaces it. A request ends with its download: the load that download starts
// does not wait for itself again.
//
// The decision and the load are one step under the name's lock, so a wait ended from another
// thread (a host handing over a state ends its processor's waits first) ends either before the
// decision, and nothing loads, or once the load has handed its preset over to the processor, and the
// state then replaces it: the state handed over last is what the processor holds.
//
// Any thread: the message thread and the content tools' threads set and take it, the host's thread
// clears it when it hands over a state.
class PendingPresetName
{
public:
    // What a wait compares of its processor: the name of the preset it holds (empty when none) and
    // the count of the user's work on it (InternalPlugin::countUsersWork).
    struct Held
    {
        juce::String presetName;
        std::uint64_t usersWork = 0;
    };

    // How the arrival of a download ended.
    enum class Arrival
    {
        notAwaited, // no wait for that name: nothing changed
        loads,      // the wait has ended, and load ran
        replaced,   // the processor took another preset or state since it asked: the wait has ended
        workedOn    // the user worked on what the preset would replace since: the wait has ended
    };

    // The preset named is pending; heldNow is what the processor holds now. Replaces whatever was
    // pending before.
    void set (const juce::String& presetName, const Held& heldNow);
    // Nothing is pending any more.
    void clear();
    // The pending name, empty when none.
    juce::String get() const;
    // A download of presetName has arrived. When presetName is pending, the request ends, and when
    // the processor still holds what it held when it asked, or presetName, and nobody worked on it
    // since (heldNow tells, asked under the lock), load runs before the lock goes (loads). Whoever
    // clears the name meanwhile waits for load to return: load must not wait for a thread that may
    // clear it. notAwaited, changing nothing, for any other name.
    Arrival take (const juce::String& presetName, const std::function<Held()>& heldNow,
                  const std::function<void()>& load);

private:
    mutable juce::CriticalSection lock;
    juce::String name;
    Held heldWhenAsked;
};
