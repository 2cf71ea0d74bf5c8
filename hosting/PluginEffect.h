#pragma once

#include "frame/AudioNode.h"
#include "dsp/LinearRamp.h"
#include "base/MessageThreadHandOff.h"
#include "parameters/MidiParam.h"
#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"
#include "parameters/SessionEdits.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

class EffectsHost;
class InternalPlugin;

// The processor one slot of an effect chain hosts: one of the system's own effects or an external
// VST3 plug-in, run on a copy of the block and blended back with the slot's smoothed "Mix", its
// switch "enabled" and its momentary mode "Live". Its parameter array mirrors the hosted
// processor's parameters ("plugEffectParam"0..9, more for large plug-ins) so that MIDI learn,
// modulation and the views can drive them.
//
// Real time: a new processor is created, given its buses, prepared and given its saved state on
// the message thread while the audio thread keeps running the old one; only the swap of the two
// pointers happens under the effect's lock, and the old processor is released on the message thread
// after the swap. The audio thread only ever tries that lock: while the message thread holds it
// (a swap, a mapping, a state restore onto the running processor) the slot passes its block on
// unchanged. Buffers are sized before a processor goes live, so processing never allocates.
//
// The strip (AudioNode) feeds the slot's meters with the wet signal; it does not change the output.
class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public AudioNode,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    // Any thread but the audio thread (a host may build a top-level processor, with its chain, on a
    // thread of its own); the slot then calls listenToOwnParameters on the message thread.
    explicit PluginEffect (EffectsHost* chain);
    // Message thread, once: the effect listens to its own parameters.
    void listenToOwnParameters();
    // Message thread. Closes the hosted processor's windows before the processor goes.
    ~PluginEffect() override;

    // ---- Audio thread --------------------------------------------------------------------------
    // Runs the hosted processor on a copy of the block and blends it into the block (channels 0 and
    // 1 only). An internal effect that applies its Mix itself (mixesItself, mixWhenNested) is taken
    // whole, so its Mix acts once. MIDI the processor produces goes nowhere. Nothing when no
    // processor is hosted or a swap is in progress.
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;

    // ---- Message thread ------------------------------------------------------------------------
    // Sizes the wet buffer and MIDI copies for blocks of up to blockSize samples and prepares the
    // hosted processor with exactly these values.
    void prepare (double sampleRate, int blockSize);
    void setPlayHead (juce::AudioPlayHead* playHead);

    // Creates, prepares and restores an external plug-in off the lock and swaps it in. False (and
    // the slot keeps its processor and identifier) when the identifier is not in the known list or
    // the plug-in cannot be created; the error goes to errorReporter().
    bool loadExternalPlugin (const juce::PluginDescription& description);
    // Prepares the effect off the lock and swaps it in. False for a null effect.
    bool installNativeEffect (std::unique_ptr<InternalPlugin> newEffect);
    // Mirrors the hosted processor's parameters into the parameter array.
    void mapParameters();
    // Closes the processor's windows and releases it; clears the identifier.
    void unloadProcessor();
    // Restores the slot state ("effect" format) onto the hosted processor; the plug-in's own state
    // only with includeProcessorState (a fresh load has already given it to the new instance).
    void restoreState (juce::ValueTree state, bool includeProcessorState = true);
    // Writes the slot state ("effect" format); nothing when no processor is hosted. Written only to
    // be compared (UnsavedChangesMark::isPreviewingSave), an external plug-in's state is not asked
    // for: the counts of the changes it reported of its own and of its parameters' moves stand in its
    // place.
    void saveState (juce::ValueTree tree);
    // "Live" on makes "enabled" momentary (light blue), off a toggle (gold).
    void setLive (bool isLive);

    juce::String getPluginName() const;
    juce::PluginDescription getHostedDescription() const;
    // The identifier string of the hosted processor's description; empty when none is hosted.
    juce::String getIdentifier() const { return identifier; }
    // The chain of the slot; null once the chain is gone.
    EffectsHost* getChain() const { return chain.get(); }

    // ---- Any thread ----------------------------------------------------------------------------
    int getSlotIndex() const;
    bool hasProcessor() const noexcept { return hostedForReads.load() != nullptr; }
    bool isNativeEffect() const noexcept { return nativeForReads.load() != nullptr; }
    // The hosted processor (message thread; the pointer is valid until the next load or unload).
    juce::AudioPluginInstance* getHostedProcessor() const noexcept { return hostedForReads.load(); }
    InternalPlugin* getNativeEffect() const noexcept { return nativeForReads.load(); }
    // Whether the hosted internal effect is loading a session. Off the message thread it only tries
    // the lock: while the slot swaps or remaps its processor the answer is false. Never waits.
    bool isHostedEffectLoading() const;

    // Message thread: how a failed plug-in load is reported. The default shows the asynchronous
    // "Error" box when called on the message thread with a desktop; tests replace it.
    static std::function<void (const juce::String& errorText)>& errorReporter();

    // ---- Parameters and state ------------------------------------------------------------------
    std::unique_ptr<MidiParam> enabledParam, mixParam, liveParam;
    // The slot state to apply after the next load; invalid when there is none.
    juce::ValueTree savedState;
    // Guards the hosted processor against the audio thread while it is swapped, mapped or restored.
    mutable juce::CriticalSection lock;

    // Samples of the slot's own dry/wet ramp.
    static constexpr int mixRampSamples = 1000;
    // The wet buffer and MIDI copies hold this many channels and MIDI bytes without growing.
    static constexpr int maxWetChannels = 8;
    static constexpr int midiScratchBytes = 8192;

    // AudioProcessorListener (any thread: a plug-in on Linux reports from a message thread of its own
    // until it shows a window, and a host's automation or a plug-in's own may arrive on the audio
    // thread). A parameter's move and a change the plug-in reports beyond its parameters
    // (ChangeDetails::nonParameterStateChanged) are edits of the session that saves the slot.
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override;

private:
    // ObjectWithParamArray: a parameter's value object only while a processor is hosted.
    ParameterValueObject* getValueObject (int i) const override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void buildOwnParameters();
    // Any non-audio thread: a new mapped parameter, which hands its moves to the plug-in and counts
    // them (mappedParameterMoved).
    MidiParam* addMappedParameter (int index);
    // Any thread, the audio thread included; wait-free: a mapped parameter's value moved. Unless the
    // slot itself wrote it (the plug-in's value taken over), a move of the control: of the plug-in's
    // parameter, which its state will hold.
    void mappedParameterMoved() noexcept;
    // Any thread, wait-free: an external plug-in's parameter moved, from the plug-in's side or from
    // the slot's mapped control: an edit of the session that saves the slot.
    void noteParameterMove() noexcept;
    void resetOwnParameters();
    // Puts next in place of the hosted processor under the lock and returns the old one.
    std::unique_ptr<juce::AudioPluginInstance> swapIn (std::unique_ptr<juce::AudioPluginInstance> next,
                                                       InternalPlugin* nextNative);
    // Closes the windows of a processor taken out of the slot and deletes it (message thread).
    void retire (std::unique_ptr<juce::AudioPluginInstance> old);
    void sizeBuffersFor (const juce::AudioProcessor& processor);
    // Allocates the wet buffer's storage (caller holds the lock, or no processor is live).
    void reserveWetBuffer (int channels, int samples);
    void mapExternalParameters (juce::AudioPluginInstance& processor);
    static bool restoreExternalState (juce::AudioProcessor& processor, const juce::ValueTree& state);

    juce::WeakReference<EffectsHost> chain;
    std::shared_ptr<MySharedData> sharedData;

    std::unique_ptr<juce::AudioPluginInstance> hosted;
    std::atomic<juce::AudioPluginInstance*> hostedForReads{ nullptr };
    std::atomic<InternalPlugin*> nativeForReads{ nullptr };
    juce::String identifier;
    // Any thread: the changes of its own an external plug-in reported (audioProcessorChanged), the
    // moves of its parameters (noteParameterMove), and the session part whose edit such a report or
    // move is (see SessionEdits), learnt when a mark's comparison writes the slot.
    std::atomic<juce::uint32> ownChangeReports{ 0 };
    std::atomic<juce::uint32> parameterMoves{ 0 };
    std::atomic<SessionEdits::Part> sessionPart{ SessionEdits::unknownPart };
    // A change the plug-in reported off the message thread: its change message goes out from there.
    MessageThreadHandOff reportedChangeHandOff{ [this] { sendChangeMessage(); } };

    LinearRamp mixRamp{ 0.0f };
    juce::AudioBuffer<float> wetBuffer;
    // What the wet buffer's storage holds; processBlock shrinks the buffer to each block within it.
    int wetCapacityChannels = 0;
    int wetCapacitySamples = 0;
    juce::MidiBuffer midiCopy;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    juce::AudioPlayHead* playHead = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEffect)
};
