#pragma once

#include "dsp/LinearRamp.h"
#include "parameters/MidiParam.h"
#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"
#include "hosting/PluginReferencer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

class InternalPlugin;

// An effect chain: slots run one after the other on the owner's working buffer, then blended with a
// copy of the chain's input under the master mix "FX Mix" (display "Master FX Mix", 0..100 %) and
// the master switch "FX Enable", ramped over 50 ms. It offers its slots' parameters through the
// parameter-array interface (index 2000 + 50 x slot + k), saves and restores itself, and builds the
// components the rack views show.
//
// A chain holds at most maxSlots slots. The slot storage is reserved for all of them when the chain
// is made, and the audio thread reads the slots through a fixed array of pointers whose count is
// published after each append: an append never moves what the audio thread reads. Slots are only
// appended, and released together with the chain.
//
// Threads: process and processMidiLearn on the audio thread; everything else on the message thread
// (the load operations also run on a loader thread holding the message-manager lock, and stop when
// that thread is asked to exit).
class EffectsHost : public juce::ChangeBroadcaster, public juce::ChangeListener, public ObjectWithParamArray
{
public:
    // What a chain can hold, and what its saved state can hold: adding refuses a thirteenth slot so
    // that everything a chain holds survives a save and load.
    static constexpr int maxSlots = 12;
    // First index of the slot parameters, and the stride between slots.
    static constexpr int firstSlotParamIndex = 2000;
    static constexpr int paramsPerSlot = 50;

    // Any thread but the audio thread (a host may build its processor, with the chain, on a thread of
    // its own; listener registrations then reach the message thread later). owner may be null (a
    // sample player's chain).
    explicit EffectsHost (InternalPlugin* owner);
    ~EffectsHost() override;

    // ---- Views (message thread) ----------------------------------------------------------------
    // The views come from what the view rooms registered for the chain's class (ViewRegistry);
    // without views, no rows and no components.
    virtual juce::StringArray getSectionNames() { return {}; }
    // A new row the caller owns, or null for a number outside the sections or a section without one.
    virtual juce::Component* createSectionComponent (int section);
    virtual void selectOwner() {}
    // New components the caller owns: for a plain chain the mix strip first, then the rack's views.
    virtual juce::Array<juce::Component*> createComponents();

    // ---- Slots (message thread) ----------------------------------------------------------------
    // Appends a slot; false when the chain is full or the message-manager lock was not gained.
    bool addSlot();
    // Adds slots until the index exists (up to maxSlots); null beyond.
    PluginReferencer::Ptr getSlot (int index);
    int getNumSlots() const noexcept { return numAudioSlots.load(); }
    PluginEffect* getEffect (int index) const;
    juce::AudioPluginInstance* getHostedProcessor (int index) const;
    // Any thread: whether any slot loads.
    bool isLoading() const;
    // Any thread: whether a slot was asked for an effect and has not loaded it yet (its request waits
    // for the message thread).
    bool hasSlotLoadPending() const;
    // Any thread, the audio thread included (no lock): whether any slot holds a processor. Without
    // one, process passes a block on unchanged apart from the master mix (silence stays silence).
    bool holdsAnyProcessor() const noexcept;
    // Loads the description into the first empty slot (nothing loaded, no load requested),
    // appending a slot when all are in use; false when the chain is full.
    bool addPlugin (const juce::PluginDescription& description);

    // Prepares every hosted processor with exactly these values, sizes the dry buffer, and sets the
    // 50 ms master ramp (ending any ramp in progress).
    void prepareToPlay (double sampleRate, int blockSize);
    void setPlayHead (juce::AudioPlayHead* playHead);
    void setHostName (const juce::String& newName);

    // ---- Audio thread --------------------------------------------------------------------------
    // MIDI learn of the chain's own parameters and every slot's macro parameters.
    void processMidiLearn (const juce::MidiBuffer& midi, juce::MidiBuffer& scratch) noexcept;
    // Processes the chain in place.
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;

    // ---- State (message thread or a loader holding the message-manager lock) -------------------
    // Full chain state: child "effectsChain" of parent with "numOfEffects" and "effect"<i>.
    void saveChainState (juce::ValueTree parent);
    void loadChainState (juce::ValueTree parent);
    // Parameter and MIDI-mapping state written directly into tree ("numOfEffects", "plugRef"<i>).
    void saveSlotReferences (juce::ValueTree tree);
    void loadSlotReferences (juce::ValueTree tree);

    // ---- ObjectWithParamArray ------------------------------------------------------------------
    MidiParam* getParam (int index) const override;
    juce::String getParamName (int index) const override;

    // ---- Members -------------------------------------------------------------------------------
    std::shared_ptr<MySharedData> sharedData;
    juce::Value name;
    juce::ValueTree viewState{ "UIState" };
    std::unique_ptr<MidiParam> fxMix, fxEnable;
    juce::String title;
    InternalPlugin* const owner;

    // Samples of the master ramp at the prepared rate: floor(0.05 x rate).
    int getMixRampSamples() const noexcept { return mixRamp.getLengthSamples(); }

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    LinearRamp mixRamp{ 1.0f };
    juce::AudioBuffer<float> dryBuffer;
    // What prepareToPlay was last given (0 before): slots added later are prepared alike.
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    juce::ReferenceCountedArray<PluginReferencer, juce::CriticalSection> slots;
    // What the audio thread walks: written before the count is raised, never moved.
    std::array<PluginReferencer*, maxSlots> audioSlots{};
    std::atomic<int> numAudioSlots{ 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsHost)
};

// A shared, reference-counted pointer to the effect chain a view shows; it passes the chain's change
// messages on and reads null once the chain is gone. Message thread.
class EffectsReferencer : public juce::ChangeBroadcaster,
                          public juce::ChangeListener,
                          public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    explicit EffectsReferencer (EffectsHost* host);
    ~EffectsReferencer() override;

    void setHost (EffectsHost* newHost);
    EffectsHost* getHost() const { return host.get(); }
    // The referenced chain's title, or "none".
    juce::String getHostName() const;

    juce::Value label;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::WeakReference<EffectsHost> host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};
