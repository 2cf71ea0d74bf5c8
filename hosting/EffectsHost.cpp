/*
 * Runs audio through a growing row of plug-in slots and blends the result with the dry input.
 * Slots are held twice: the locked list owns them, and a plain pointer array with an atomic count
 * lets the audio code walk them without a lock. addSlot fills both and prepares the slot first if
 * the chain is already prepared. Slots are added but not removed until destruction, so loading a
 * shorter state empties the surplus ones. Change messages travel from slot to chain to
 * EffectsReferencer, which follows one chain at a time through a weak reference.
 */
#include "hosting/EffectsHost.h"

#include "base/MessageThreadLock.h"
#include "base/MessageThreadSetUp.h"
#include "base/ThreadChecks.h"
#include "frame/ViewRegistry.h"

#include <cmath>

namespace
{
// Counts every chain made in the process, for the default names.
std::atomic<int> chainCounter{ 0 };

const juce::Identifier effectsChainID ("effectsChain");
const juce::Identifier numOfEffectsID ("numOfEffects");

constexpr double masterRampSeconds = 0.05;

// A missing count reads as 1, and so does 0 or a negative one; anything above maxSlots becomes
// maxSlots. Stored state can therefore neither ask for an empty chain nor overrun the slot array.
int clampSlotCount (const juce::var& stored)
{
    const int n = stored.isVoid() ? 1 : (int) stored;
    return juce::jlimit (1, EffectsHost::maxSlots, n);
}
} // namespace

// ---- Construction ------------------------------------------------------------------------------

EffectsHost::EffectsHost (InternalPlugin* owningProcessor)
    : sharedData (MySharedData::getInstance())
    , owner (owningProcessor)
{
    // The atomic increment gives each chain its own number, starting at 1, even when two are built
    // at once.
    name = "Effect Host " + juce::String (++chainCounter);

    // The range is 0 to 100, and process divides by 100, so the normalised value 1.0 set below
    // means fully wet.
    fxMix = std::make_unique<MidiParam> ("FX Mix", juce::NormalisableRange<float> (0.0f, 100.0f));
    fxMix->setName ("Master FX Mix");
    fxMix->setUnits ("%");
    fxMix->setDefaultValue (1.0f, true);
    fxMix->setNormalisedValue (1.0f, false, 0.0);

    fxEnable = std::make_unique<MidiParam> ("FX Enable", juce::NormalisableRange<float> (0.0f, 1.0f));
    fxEnable->setTriggerMode (0);
    fxEnable->setDefaultValue (1.0f, true);
    fxEnable->setNormalisedValue (1.0f, false, 0.0);

    // Reserved once: appends never move the storage.
    slots.ensureStorageAllocated (maxSlots);

    addSlot();
}

EffectsHost::~EffectsHost()
{
    // Cleared first, so a listener registration still queued by addSlot finds a null chain instead
    // of one half destroyed.
    masterReference.clear();

    // Zeroed before the slots are released, so a walk that starts afterwards touches none of the
    // raw pointers.
    numAudioSlots.store (0);
    // Off the message thread (a host destroying its processor on a thread of its own) the slots go
    // with the chain and need no farewell.
    if (ThreadChecks::mayUseMessageThreadState())
        for (auto* slot : slots)
            slot->removeChangeListener (this);
    {
        const juce::ScopedLock sl (slots.getLock());
        slots.clear();
    }
    audioSlots.fill (nullptr);
}

juce::Array<juce::Component*> EffectsHost::createComponents()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    return ViewRegistry::makeChainViews (*this);
}

juce::Component* EffectsHost::createSectionComponent (int section)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    return ViewRegistry::makeSection (*this, section);
}

// ---- Slots -------------------------------------------------------------------------------------

bool EffectsHost::addSlot()
{
    // When the lock is not gained nothing has changed yet, and the caller sees the same false as
    // for a full chain.
    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (!mml.lockWasGained())
        return false;

    const int count = numAudioSlots.load();
    if (count >= maxSlots)
        return false;

    // Slot numbers start at 1 while indices start at 0: the slot at index 2 is made with number 3.
    PluginReferencer::Ptr slot (new PluginReferencer (this, count + 1));
    // Done before the slot is published, so process never meets an unprepared effect in a running
    // chain. With no rate known yet, prepareToPlay does it later.
    if (preparedRate > 0.0)
        slot->getEffect()->prepare (preparedRate, preparedBlockSize);
    {
        const juce::ScopedLock sl (slots.getLock());
        slots.add (slot);
    }
    // The pointer must be in place before the count rises. The release store below pairs with the
    // acquire loads: a reader that sees a count of 3 also sees a valid audioSlots[2].
    audioSlots[(size_t) count] = slot.get();
    numAudioSlots.store (count + 1, std::memory_order_release);

    // A top-level processor may be built, with its chain, on a host's thread: listener lists belong
    // to the message thread.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<EffectsHost> (this), slot]
        {
            // The chain may be gone by the time this runs. The slot cannot be, since the capture
            // holds a counted reference.
            if (auto* chain = weak.get())
                slot->addChangeListener (chain);
        });
    sendChangeMessage();
    return true;
}

// Grows the chain to reach the index: asking a one-slot chain for index 4 adds four slots. Null
// means an index outside 0 to maxSlots - 1, or a slot that could not be added. Use getEffect to
// look without adding.
PluginReferencer::Ptr EffectsHost::getSlot (int index)
{
    if (index < 0 || index >= maxSlots)
        return nullptr;
    while (getNumSlots() <= index)
        if (!addSlot())
            return nullptr;
    const juce::ScopedLock sl (slots.getLock());
    return slots[index];
}

// Never adds a slot; an index out of range gives null, because the JUCE array returns null there.
// The lock is released on return, so the raw pointer is good only while its slot lives.
PluginEffect* EffectsHost::getEffect (int index) const
{
    const juce::ScopedLock sl (slots.getLock());
    auto* slot = slots[index].get();
    return slot != nullptr ? slot->getEffect() : nullptr;
}

juce::AudioPluginInstance* EffectsHost::getHostedProcessor (int index) const
{
    auto* effect = getEffect (index);
    return effect != nullptr ? effect->getHostedProcessor() : nullptr;
}

// Walks the pointer array up to the published count, so it needs no lock on the slot list.
bool EffectsHost::isLoading() const
{
    const int count = numAudioSlots.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (audioSlots[(size_t) i]->isLoading())
            return true;
    return false;
}

bool EffectsHost::hasSlotLoadPending() const
{
    const int count = numAudioSlots.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (audioSlots[(size_t) i]->isLoadPending())
            return true;
    return false;
}

bool EffectsHost::holdsAnyProcessor() const noexcept
{
    const int count = numAudioSlots.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (audioSlots[(size_t) i]->getEffect()->hasProcessor())
            return true;
    return false;
}

// Takes the first slot that is neither loaded nor waiting for a load, and appends one when there
// is none. With slot 0 loaded, slot 1 pending and slot 2 empty, the plug-in goes into slot 2.
// False means that no slot could be added.
bool EffectsHost::addPlugin (const juce::PluginDescription& description)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // A slot whose load is still on its way is taken: a second add before the first one is carried
    // out must not replace it.
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i); slot != nullptr && !slot->isPluginLoaded() && !slot->isLoadPending())
        {
            slot->loadPlugin (description, false);
            return true;
        }

    if (!addSlot())
        return false;
    getSlot (getNumSlots() - 1)->loadPlugin (description, false);
    return true;
}

void EffectsHost::prepareToPlay (double sampleRate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    // Kept so that addSlot can prepare slots added later with the same settings.
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;
    // The owner's working buffer holds up to four blocks and four channels.
    dryBuffer.setSize (juce::jmax (4, dryBuffer.getNumChannels()), 4 * blockSize);

    // At 48000 Hz the mix takes 2400 samples to reach a new target.
    mixRamp.setLengthAndJump ((int) std::floor (masterRampSeconds * sampleRate));

    for (int i = 0; i < getNumSlots(); ++i)
        if (auto* effect = getEffect (i))
            effect->prepare (sampleRate, blockSize);
}

void EffectsHost::setPlayHead (juce::AudioPlayHead* playHead)
{
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto* effect = getEffect (i))
            effect->setPlayHead (playHead);
}

void EffectsHost::setHostName (const juce::String& newName)
{
    name = newName;
    const juce::ScopedLock sl (slots.getLock());
    for (auto* slot : slots)
        slot->setHostName (newName);
}

// Passes a slot's change on, so a listener of the chain need not listen to its slots.
void EffectsHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

// ---- Audio -------------------------------------------------------------------------------------

void EffectsHost::processMidiLearn (const juce::MidiBuffer& midi, juce::MidiBuffer&) noexcept
{
    if (midi.isEmpty())
        return;
    // The master switch and mix are learnt and moved like any other control of the chain.
    fxEnable->processMidi (midi, {}, fxEnable->getValue());
    fxMix->processMidi (midi, {}, fxMix->getValue());
    for (auto* p : params)
        p->processMidi (midi, {}, -1.0f);

    const int count = numAudioSlots.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        audioSlots[(size_t) i]->processMacroMidiLearn (midi);
}

// Works in place. Switching off counts as a mix target of zero, so the chain keeps running until
// the fade has ended, and only then is it bypassed.
void EffectsHost::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    const bool isEnabled = fxEnable->getCurrentValue() != 0.0f;
    // All three conditions matter: leaving while the ramp still moves would cut the fade short
    // with a jump.
    if (!isEnabled && mixRamp.getCurrentValue() == 0.0f && !mixRamp.isRamping())
        return;

    // The dry copy; storage was sized in prepare and keeps that size, so a short block never
    // limits the next (blocks beyond it skip the chain rather than allocate here).
    if (channels > dryBuffer.getNumChannels() || n > dryBuffer.getNumSamples())
        return;

    const float target = isEnabled ? juce::jlimit (0.0f, 1.0f, fxMix->getCurrentValue() / 100.0f) : 0.0f;
    // f and h are the wet gains at the start and end of this block, so f must be read before skip
    // moves the ramp. If wet falls from 1 to 0.8, dry rises from 0 to 0.2.
    const float f = mixRamp.getCurrentValue();
    mixRamp.setTargetValue (target);
    const float h = mixRamp.skip (n);
    // A chain resting fully wet blends no dry signal, and needs no copy of it.
    const bool blendsDry = f != 1.0f || h != 1.0f;

    if (blendsDry)
    {
        const bool inputIsClear = buffer.hasBeenCleared();
        for (int c = 0; c < channels; ++c)
        {
            if (inputIsClear)
                dryBuffer.clear (c, 0, n);
            else
                dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
        }
    }

    // Macro MIDI learn ran in processMidiLearn; running it again here would flip toggles twice.
    // MIDI the slots produce goes nowhere, so it is not collected. An empty slot passes the block
    // on as it is: it is not called.
    const int count = numAudioSlots.load (std::memory_order_acquire);
    // Each effect overwrites the buffer, so slot order is processing order: slot 1 hears the
    // output of slot 0.
    for (int i = 0; i < count; ++i)
        if (auto* effect = audioSlots[(size_t) i]->getEffect(); effect->hasProcessor())
            effect->processBlock (buffer, midi);

    if (!blendsDry)
        return;
    // Wet and dry gains sum to 1 at both ends of the ramp, and the next block starts from this
    // one's h, so the mix has no step between blocks.
    for (int c = 0; c < channels; ++c)
    {
        if (!buffer.hasBeenCleared())
            buffer.applyGainRamp (c, 0, n, f, h);
        buffer.addFromWithRamp (c, 0, dryBuffer.getReadPointer (c), n, 1.0f - f, 1.0f - h);
    }
}

// ---- State -------------------------------------------------------------------------------------

void EffectsHost::saveChainState (juce::ValueTree parent)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // Removed whole, so effect nodes from an earlier, longer chain do not linger beside the new
    // ones.
    if (auto old = parent.getChildWithName (effectsChainID); old.isValid())
        parent.removeChild (old, nullptr);

    juce::ValueTree chainTree (effectsChainID);
    // A ValueTree is a handle to shared data, so what is added to chainTree after this still lands
    // in the parent.
    parent.appendChild (chainTree, nullptr);

    const int count = getNumSlots();
    chainTree.setProperty (numOfEffectsID, count, nullptr);
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree effectTree ("effect" + juce::String (i));
        chainTree.appendChild (effectTree, nullptr);
        if (auto slot = getSlot (i))
            slot->saveState (effectTree);
    }
}

// Brings the chain to the stored size, then restores the slots from last to first. It can stop
// early when the calling thread is told to exit, leaving the lower slots as they were.
void EffectsHost::loadChainState (juce::ValueTree parent)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    auto chainTree = parent.getOrCreateChildWithName (effectsChainID, nullptr);
    const int n = clampSlotCount (chainTree.getProperty (numOfEffectsID));

    while (getNumSlots() < n)
        if (juce::Thread::currentThreadShouldExit() || !addSlot())
            break;

    // Surplus slots stay but lose their plug-ins: loading two effects into a chain of five clears
    // indices 2, 3 and 4.
    for (int i = n; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->clearPlugin();

    // Starts from what exists, as adding may have failed: with n at 4 but only three slots, the
    // first index is 2.
    for (int i = juce::jmin (n, getNumSlots()) - 1; i >= 0; --i)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        if (auto slot = getSlot (i))
            slot->loadState (chainTree.getOrCreateChildWithName ("effect" + juce::String (i), nullptr));
    }
}

void EffectsHost::saveSlotReferences (juce::ValueTree tree)
{
    tree.setProperty (numOfEffectsID, getNumSlots(), nullptr);

    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    // Without the lock, the tree holds only the slot count written above.
    if (!mml.lockWasGained())
        return;
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->saveReferences (tree.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr));
    fxEnable->saveToTree (tree);
    fxMix->saveToTree (tree);
}

void EffectsHost::loadSlotReferences (juce::ValueTree tree)
{
    const int n = clampSlotCount (tree.getProperty (numOfEffectsID));
    while (getNumSlots() < n)
        if (juce::Thread::currentThreadShouldExit() || !addSlot())
            return;

    // Covers every slot, including those beyond n; a slot without a stored node reads a new, empty
    // one.
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->loadReferences (tree.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr));
    fxEnable->loadFromTree (tree);
    fxMix->loadFromTree (tree);
}

// ---- Parameters --------------------------------------------------------------------------------

MidiParam* EffectsHost::getParam (int index) const
{
    // Slot parameters lie in equal blocks of paramsPerSlot after firstSlotParamIndex. An offset of
    // 2 * paramsPerSlot + 3 means parameter 3 of slot 2. Lower indices give null here, before the
    // remainder could turn negative.
    const int offset = index - firstSlotParamIndex;
    if (offset < 0)
        return nullptr;
    const int k = offset % paramsPerSlot;
    auto* effect = getEffect (offset / paramsPerSlot);
    return effect != nullptr && k < effect->getNumParams() ? effect->getParam (k) : nullptr;
}

// getEffect cannot be null inside, since getParam has just found a parameter in the same slot. An
// unknown index and an empty slot both get the fallback text.
juce::String EffectsHost::getParamName (int index) const
{
    // A parameter exists only where its slot's effect does.
    if (auto* p = getParam (index))
        if (getEffect ((index - firstSlotParamIndex) / paramsPerSlot)->hasProcessor())
            return p->getName (10);
    return "hmmm";
}

// ---- EffectsReferencer -------------------------------------------------------------------------

EffectsReferencer::EffectsReferencer (EffectsHost* newHost)
    : label ("dynamic item")
    , host (newHost)
{
    if (newHost != nullptr)
        newHost->addChangeListener (this);
}

EffectsReferencer::~EffectsReferencer()
{
    masterReference.clear();
    // Null when the chain was destroyed first; there is then nothing to leave.
    if (auto* h = host.get())
        h->removeChangeListener (this);
}

void EffectsReferencer::setHost (EffectsHost* newHost)
{
    // Choosing the same chain again sends no messages.
    if (newHost == host.get())
        return;

    // Fetched before host is overwritten, because the old chain is still needed for the message at
    // the end.
    auto* old = host.get();
    if (old != nullptr)
        old->removeChangeListener (this);
    host = newHost;
    if (newHost != nullptr)
        newHost->addChangeListener (this);

    // Sent after the switch, so listeners of the old chain that look at this object already find
    // the new host. This object no longer listens there, so its own listeners hear only the
    // message below.
    if (old != nullptr)
        old->sendChangeMessage();
    sendChangeMessage();
}

// Gives the chain's title, which is a separate member from the name that setHostName changes.
juce::String EffectsReferencer::getHostName() const
{
    if (auto* h = host.get())
        return h->title;
    return "none";
}

// Relays the followed chain's changes, so listeners here can stay attached while setHost swaps
// chains.
void EffectsReferencer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}
