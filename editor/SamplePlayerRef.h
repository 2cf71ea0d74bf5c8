#pragma once

#include <juce_core/juce_core.h>

class InternalPlugin;
class SamplePlayer;

// A weak reference to a sample player, for the deck views: null once the player is gone. (The
// processing frame is what is weakly referenceable, so the reference is held on the frame.)
// Message thread.
class SamplePlayerRef
{
public:
    SamplePlayerRef (SamplePlayer* player = nullptr);
    SamplePlayerRef& operator= (SamplePlayer* player);

    SamplePlayer* get() const;
    operator SamplePlayer*() const { return get(); }
    SamplePlayer* operator->() const { return get(); }

private:
    juce::WeakReference<InternalPlugin> ref;
};
