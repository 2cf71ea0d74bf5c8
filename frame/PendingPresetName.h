#pragma once

#include <juce_core/juce_core.h>

// The pending preset name: the preset a processor waits for from the content store, asked for
// because it is not on disk, or still downloading. Its finished download loads it only while the
// processor holds what it held when it asked (or that preset already): a state handed over
// meanwhile, or a preset the user picked or began since, is what the user wants, and a download
// arriving late never replaces it. A request ends with its download: the load that download starts
// does not wait for itself again.
//
// Any thread: the message thread and the content tools' threads set and take it, the host's thread
// clears it when it hands over a state.
class PendingPresetName
{
public:
    // The preset named is pending; heldNow is the name of the preset the processor holds now (empty
    // when none). Replaces whatever was pending before.
    void set (const juce::String& presetName, const juce::String& heldNow);
    // Nothing is pending any more.
    void clear();
    // The pending name, empty when none.
    juce::String get() const;
    // A download of presetName has arrived; heldNow is the name of the preset the processor holds
    // now. When presetName is pending, the request ends, and the answer is whether the download is to
    // load: the processor still holds what it held when it asked, or presetName. False, changing
    // nothing, for any other name.
    bool take (const juce::String& presetName, const juce::String& heldNow);

private:
    mutable juce::CriticalSection lock;
    juce::String name, heldWhenAsked;
};
