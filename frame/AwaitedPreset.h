#pragma once

#include <juce_core/juce_core.h>

// The preset a processor waits for from the content store: asked for because it is not on disk, or
// still downloading. Its finished download loads it only while the processor holds what it held
// when it asked (or that preset already): a state handed over meanwhile, or a preset the user picked
// or began since, is what the user wants, and a download arriving late never replaces it. A request
// is fulfilled once: the download that loads it does not wait for itself again.
//
// Any thread: the message thread and the content tools' threads ask and take, the host's thread
// cancels when it hands over a state.
class AwaitedPreset
{
public:
    // The preset named is awaited; heldNow is the name of the preset the processor holds now
    // (empty when none). Replaces whatever was awaited before.
    void await (const juce::String& presetName, const juce::String& heldNow);
    // Nothing is awaited any more.
    void cancel();
    // The name awaited, empty when none.
    juce::String getName() const;
    // A download of presetName has arrived; heldNow is the name of the preset the processor holds
    // now. When presetName is awaited, the request ends, and the answer is whether the download is
    // to load: the processor still holds what it held when it asked, or presetName. False, changing
    // nothing, for any other name.
    bool take (const juce::String& presetName, const juce::String& heldNow);

private:
    mutable juce::CriticalSection lock;
    juce::String name, heldWhenAsked;
};
