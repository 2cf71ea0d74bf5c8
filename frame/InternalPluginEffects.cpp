// The effect chain of a top-level processor: its creation, preparation, processing, state and end.

#include "base/MessageThreadLock.h"
#include "base/MessageThreadSetUp.h"
#include "base/ThreadChecks.h"
#include "hosting/EffectsHost.h"
#include "frame/InternalPlugin.h"
#include "hosting/PluginReferencer.h"
#include "hosting/PluginWindow.h"

namespace
{
const juce::Identifier fxHostID ("FXHost");
constexpr int topLevelSlots = 4;
} // namespace

void InternalPlugin::createEffectsHost()
{
    if (effectsHost != nullptr)
        return;

    auto chain = std::make_unique<EffectsHost> (this);
    chain->setHostName ("FXHost");
    chain->title = "Effects Host";
    while (chain->getNumSlots() < topLevelSlots)
        if (!chain->addSlot())
            break;
    // A host may build the processor, and with it the chain, on a thread of its own.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<InternalPlugin> (this), host = chain.get()]
        {
            if (auto* p = weak.get(); p != nullptr && p->effectsHost.get() == host)
                host->addChangeListener (p);
        });
    effectsHost = std::move (chain);

    // Made after the processor was prepared: prepare it now so the audio thread may run it.
    if (getSampleRate() > 0.0 && getBlockSize() > 0)
        prepareEffectsHost (sampleRate, getBlockSize());
}

void InternalPlugin::prepareEffectsHost (double rate, int blockSize)
{
    if (effectsHost == nullptr)
        return;
    effectsHost->prepareToPlay (rate, blockSize);
    effectsHost->setPlayHead (getPlayHead());
    chainScratchMidi.ensureSize (midiScratchBytes);
    audioEffectsHost.store (effectsHost.get(), std::memory_order_release);
}

void InternalPlugin::processEffectsHost (juce::MidiBuffer& midi) noexcept
{
    auto* chain = audioEffectsHost.load (std::memory_order_acquire);
    if (chain == nullptr)
        return;
    chainScratchMidi.clear();
    chain->processMidiLearn (midi, chainScratchMidi);
    chain->process (*work, midi);
}

juce::String InternalPlugin::getFullParameterName (int index) const
{
    auto* p = params[index];
    if (p == nullptr)
        return {};
    juce::String name = p->getName (1024);
    if (effectsHost == nullptr)
        return name;

    // A parameter belongs to a slot when it is one of the slot's own or shares its value.
    for (int slotIndex = 0; slotIndex < juce::jmin (topLevelSlots, effectsHost->getNumSlots()); ++slotIndex)
    {
        auto* effect = effectsHost->getEffect (slotIndex);
        auto* hosted = effect != nullptr ? effect->getHostedProcessor() : nullptr;
        if (hosted == nullptr)
            continue;
        const auto slot = effectsHost->getSlot (slotIndex);
        for (int k = 0; k < slot->getNumParams(); ++k)
        {
            auto* own = slot->getParam (k);
            if (own == p || (own != nullptr && own->getValueObject() == p->getValueObject()))
            {
                name = "(" + hosted->getName() + ") " + name;
                break;
            }
        }
    }
    return name;
}

void InternalPlugin::destroyEffectsHost()
{
    // Only this instance's windows: other instances in the same host keep theirs. The chain's
    // slots close the windows of the processors they host as they go.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        const juce::MessageManagerLock mml;
        PluginWindow::closeWindowsFor (this);
    }

    audioEffectsHost.store (nullptr);
    if (effectsHost != nullptr)
    {
        // The chain goes with this processor: off the message thread it needs no farewell.
        if (ThreadChecks::mayUseMessageThreadState())
            effectsHost->removeChangeListener (this);
        effectsHost.reset();
    }
}

bool InternalPlugin::addHostedPlugin (std::unique_ptr<juce::PluginDescription> description)
{
    if (description == nullptr)
        return false;
    createEffectsHost();
    return effectsHost->addPlugin (*description);
}

void InternalPlugin::saveEffectsHostState (juce::ValueTree sessionTree)
{
    if (effectsHost == nullptr || !sessionTree.isValid())
        return;
    // The session loader's thread asks the plug-ins for their state under the message-manager lock;
    // it gives up when it is asked to stop.
    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (!mml.lockWasGained())
        return;

    if (auto old = sessionTree.getChildWithName (fxHostID); old.isValid())
        sessionTree.removeChild (old, nullptr);
    juce::ValueTree chainTree (fxHostID);
    effectsHost->saveChainState (chainTree);
    effectsHost->saveSlotReferences (chainTree);
    // The master values too: the mappings keep only MIDI maps, and the top chain has no other
    // place where its mix and switch would be kept.
    effectsHost->fxEnable->saveValueState (chainTree);
    effectsHost->fxMix->saveValueState (chainTree);
    sessionTree.appendChild (chainTree, nullptr);
}

void InternalPlugin::loadEffectsHostState (juce::ValueTree sessionTree)
{
    const auto chainTree = sessionTree.getChildWithName (fxHostID);
    if (!chainTree.isValid())
        return;
    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (!mml.lockWasGained())
        return;

    createEffectsHost();
    // The mappings first: the slot loads they lead to arrive later, as change messages.
    const auto copy = chainTree.createCopy();
    effectsHost->loadSlotReferences (copy);
    effectsHost->fxEnable->loadValueState (copy);
    effectsHost->fxMix->loadValueState (copy);
    effectsHost->loadChainState (copy);
}
