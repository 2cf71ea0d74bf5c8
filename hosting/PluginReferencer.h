#pragma once

#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"
#include "hosting/PluginEffect.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

class EffectsHost;

// One slot of an effect chain: the description the user chose, the PluginEffect that hosts it, ten
// macro parameters "FX<slot>.<k>" that follow the effect's parameters, and the slot's saved state.
// Loads are two-step: loadPlugin stores the request and posts it; setPlugin performs it when the
// change message arrives on the message thread. A slot's identifier changes only when its load
// succeeds: a failed load keeps the old processor, its identifier and its description.
//
// Threads: message thread, except processMacroMidiLearn (audio) and isLoading (any).
class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::ChangeListener,
                         public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    // Message thread (or a thread holding the message-manager lock).
    PluginReferencer (EffectsHost* chain, int slotNumber);
    ~PluginReferencer() override;

    // ---- Message thread ------------------------------------------------------------------------
    // Requests a load; a description with an empty name is ignored. With resetState the saved
    // state is dropped and "enabled" turned on.
    void loadPlugin (const juce::PluginDescription& description, bool resetState);
    // Picks a description from a plug-in menu result (see KnownPluginList::getIndexChosenByMenu)
    // and requests it with the state reset.
    void loadPluginFromMenuResult (int menuResult, bool includeEffects, bool includeInstruments);
    // Clears the slot (through a load request).
    void clearPlugin();
    // Applies the stored description now (normally run by the load request).
    void setPlugin();
    // Unloads the hosted processor and resets the macro parameters.
    void unloadPlugin();

    bool isPluginLoaded() const { return effect->hasProcessor(); }
    // Any thread: a load was requested and has not been carried out yet: the slot is taken even
    // though nothing is loaded in it so far.
    bool isLoadPending() const noexcept { return loadPending.load (std::memory_order_acquire); }
    PluginEffect* getEffect() const noexcept { return effect.get(); }
    int getSlotNumber() const noexcept { return slotNumber; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    // Full slot state ("effect" format).
    void saveState (juce::ValueTree tree);
    void loadState (juce::ValueTree tree);
    // Parameter and MIDI-mapping state ("plugRefNode" format).
    void saveReferences (juce::ValueTree tree);
    void loadReferences (juce::ValueTree tree);

    void openPluginWindow();
    void setHostName (const juce::String& name) { hostName = name; }
    juce::String getHostName() const { return hostName; }

    // The sort order of the plug-in menus, process-wide (juce::KnownPluginList::SortMethod).
    static int getMenuSortMethod();
    static void setMenuSortMethod (int method);

    // ---- Any thread ----------------------------------------------------------------------------
    // True while the hosted internal effect loads a session. Never waits and never allocates: the
    // audio thread asks it (through its chain) every block.
    bool isLoading() const;

    // ---- Audio thread --------------------------------------------------------------------------
    // MIDI learn of the macro parameters; skipped while the effect swaps or relinks its processor.
    void processMacroMidiLearn (const juce::MidiBuffer& midi) noexcept;

    // Makes the slot apply its description (message thread, asynchronously).
    juce::ChangeBroadcaster loadRequests;
    // Called after a load or re-application completes.
    std::function<void()> onPluginChanged;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void reapply (bool isFreshLoad);
    void resetMacros();

    const PluginEffect::Ptr effect;
    std::shared_ptr<MySharedData> sharedData;
    juce::WeakReference<EffectsHost> chain;
    juce::PluginDescription description;
    juce::String hostName{ "host" };
    const int slotNumber;
    std::atomic<bool> loadPending{ false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginReferencer)
};
