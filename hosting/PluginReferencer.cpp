/*
 * Carries out load, clear and restore requests for one effect slot and keeps its macro parameters
 * tied to whatever the slot hosts. Requests store the wanted description and post loadRequests;
 * the change callback then runs setPlugin, which unloads, reuses or replaces the processor. Its
 * successful load branches go through reapply, which restores savedState, relinks the macros and
 * notifies listeners. A change message from the effect itself switches the macros on or off.
 * Relinking and resetting hold the effect's lock, which the audio-side MIDI learn merely tries.
 */
#include "hosting/PluginReferencer.h"

#include "base/MessageThreadSetUp.h"
#include "hosting/EffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "frame/InternalPlugin.h"
#include "hosting/PluginWindow.h"

#include <atomic>

namespace
{
constexpr int numMacros = 10;
const juce::Identifier pluginNameID ("pluginName");
const juce::Identifier plugRefNodeID ("plugRefNode");
const juce::Identifier plugEffectNodeID ("plugEffectNode");
const juce::String nativeCategory ("Native");

std::atomic<int> menuSortMethod{ (int) juce::KnownPluginList::sortByManufacturer };

// The effect's parameters that the "plugRefNode" state keeps, for saving and loading alike.
template <typename Function>
void forEachReferencedParam (PluginEffect& effect, Function&& function)
{
    // getParam may give null for an index, which is skipped. The enabled, mix and live parameters
    // come last and must exist.
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (auto* p = effect.getParam (i))
            function (*p);
    function (*effect.enabledParam);
    function (*effect.mixParam);
    function (*effect.liveParam);
}
} // namespace

PluginReferencer::PluginReferencer (EffectsHost* owningChain, int number)
    : effect (new PluginEffect (owningChain))
    , sharedData (MySharedData::getInstance())
    , chain (owningChain)
    , slotNumber (number)
{
    const juce::MessageManagerLock mml;
    if (owningChain != nullptr)
        hostName = owningChain->title;

    for (int k = 0; k < numMacros; ++k)
    {
        // Slot number 2 gives "FX2.0" to "FX2.9". The names start out empty; resetMacros later
        // sets "p.0" to "p.9".
        auto* p = addParam (new MidiParam ("FX" + juce::String (slotNumber) + "." + juce::String (k),
                                           juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setName ({});
    }

    // A slot may be built with its chain on a host's thread: listener lists belong to the message
    // thread.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<PluginReferencer> (this)]
        {
            // The slot may be deleted before this runs; the weak reference is then null and
            // nothing is registered.
            if (auto* slot = weak.get())
            {
                slot->loadRequests.addChangeListener (slot);
                slot->effect->addChangeListener (slot);
                slot->effect->listenToOwnParameters();
            }
        });
}

PluginReferencer::~PluginReferencer()
{
    const juce::MessageManagerLock mml;
    // Cleared first, so that set-up still waiting from the constructor finds no slot. The effect
    // is reference-counted and can outlive the slot through another holder, so the slot must leave
    // its listener list.
    masterReference.clear();
    loadRequests.removeChangeListener (this);
    effect->removeChangeListener (this);
}

int PluginReferencer::getMenuSortMethod()
{
    return menuSortMethod.load();
}

void PluginReferencer::setMenuSortMethod (int method)
{
    menuSortMethod.store (method);
}

bool PluginReferencer::isLoading() const
{
    // Only a session load of the hosted internal effect counts. Swapping the processor does not:
    // meanwhile the slot passes its blocks on, and the rest of the owner's processing goes on.
    return effect->isHostedEffectLoading();
}

// ---- Requests ----------------------------------------------------------------------------------

void PluginReferencer::loadPlugin (const juce::PluginDescription& newDescription, bool resetState)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (newDescription.name.isEmpty())
        return;

    if (resetState)
    {
        // Dropped before the request is posted: reapply would otherwise restore the previous
        // plug-in's state into the new one.
        effect->savedState = juce::ValueTree();
        effect->enabledParam->setNormalisedValue (1.0f, true, 0.0);
    }

    description = newDescription;

    // The internal entries are added again (in place) so that a stale list still offers them; the
    // user's scanned plug-ins and "plugins.xml" stay as they are.
    if (description.uniqueId == 0 && description.category == nativeCategory)
        addNativeEffectDescriptions (sharedData->knownPlugins);

    loadPending = true;
    // Change messages are asynchronous and coalesce: two loadPlugin calls before delivery lead to
    // one setPlugin, which sees only the second description.
    loadRequests.sendChangeMessage();
}

void PluginReferencer::loadPluginFromMenuResult (int menuResult, bool includeEffects, bool includeInstruments)
{
    juce::Array<juce::PluginDescription> types;
    if (includeEffects && includeInstruments)
        types = sharedData->knownPlugins.getTypes();
    else if (includeEffects)
        types = sharedData->getEffectDescriptions();
    else if (includeInstruments)
        types = sharedData->getInstrumentDescriptions();
    else
        return;

    // The result is decoded by position, so types must hold the same entries in the same order as
    // the list the menu was built from. A result outside that list gives -1 and requests nothing.
    const int index = juce::KnownPluginList::getIndexChosenByMenu (types, menuResult);
    if (index >= 0 && index < types.size())
        loadPlugin (types.getReference (index), true);
}

void PluginReferencer::clearPlugin()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (!effect->hasProcessor())
        return;
    // The processor stays loaded but suspended until the posted setPlugin finds the empty
    // description and unloads it.
    if (auto* p = effect->getHostedProcessor())
        p->suspendProcessing (true);
    effect->enabledParam->setNormalisedValue (0.0f, true, 0.0);
    description = juce::PluginDescription();
    effect->savedState = juce::ValueTree();
    loadRequests.sendChangeMessage();
}

// ---- Applying ----------------------------------------------------------------------------------

void PluginReferencer::setPlugin()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    auto* owner = chain != nullptr ? chain->owner : nullptr;
    // Stays set for the whole call. Every branch below must reach the restore at the end, so don't
    // add an early return.
    auto* previousParent = InternalPlugin::setCurrentParent (owner);
    const auto wanted = description;
    loadPending = false;

    if (wanted.name.isEmpty() || (wanted.uniqueId == 0 && wanted.category == nativeCategory))
    {
        // An empty name is what clearPlugin leaves behind; a native entry with id 0 empties the
        // slot as well.
        unloadPlugin();
    }
    else if (wanted.category == nativeCategory)
    {
        if (effect->isNativeEffect() && effect->getHostedDescription().uniqueId == wanted.uniqueId)
        {
            // The processor is kept and only its state is applied again. With native id 7 hosted,
            // a request for 7 ends here, while one for 9 builds a new effect below.
            reapply (false);
        }
        else if (auto newEffect = createInternalEffect (wanted.uniqueId))
        {
            // Must be set before the move, which leaves newEffect empty.
            newEffect->hostedInSlot = true;
            effect->installNativeEffect (std::move (newEffect));
            reapply (true);
        }
        else
        {
            description = effect->getHostedDescription(); // nothing builds that type: unchanged
        }
    }
    else
    {
        // Identifier strings, not unique ids: plug-ins may share an id, or report none at all.
        if (effect->hasProcessor() && wanted.createIdentifierString() == effect->getIdentifier())
        {
            reapply (false);
        }
        else if (effect->loadExternalPlugin (wanted))
        {
            // clearPlugin turns "enabled" off, and so does loadState while the slot is empty. It
            // is turned on before reapply, so restoring the saved state comes after it.
            effect->enabledParam->setNormalisedValue (1.0f, true, 0.0);
            reapply (true);
        }
        else
        {
            // The slot keeps what it had, and says so.
            description = effect->getHostedDescription();
        }
    }

    InternalPlugin::restoreCurrentParent (previousParent);
}

void PluginReferencer::reapply (bool isFreshLoad)
{
    if (!effect->hasProcessor())
        return;

    if (!isFreshLoad)
        effect->mapParameters();

    if (auto* native = effect->getNativeEffect())
    {
        // For an internal effect a saved state without children counts as none, so the default
        // preset is loaded instead if presets are enabled.
        if (effect->savedState.isValid() && effect->savedState.getNumChildren() > 0)
            effect->restoreState (effect->savedState);
        else if (native->presetsEnabled)
            native->loadPresetByName (native->defaultPresetName, false); // a fresh effect starts from it
    }
    else if (effect->savedState.isValid())
    {
        effect->restoreState (effect->savedState, !isFreshLoad);
    }
    // Arrives later in changeListenerCallback, which then updates the enabled state of the macros.
    effect->sendChangeMessage();

    {
        // Held only while relinking, because processMacroMidiLearn skips its blocks meanwhile.
        // onPluginChanged runs after the release, so a slow callback does not lengthen that gap.
        const juce::ScopedLock sl (effect->lock);
        linkParamsTo (effect.get());
    }

    if (onPluginChanged)
        onPluginChanged();
    sendChangeMessage();
}

void PluginReferencer::unloadPlugin()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (!effect->hasProcessor())
        return;
    if (auto* p = effect->getHostedProcessor())
        p->suspendProcessing (true);
    effect->unloadProcessor();
    resetMacros();
    sendChangeMessage();
}

void PluginReferencer::resetMacros()
{
    // Unlinks the macros and undoes the names, ranges and units they had, under the same lock as
    // relinking, so MIDI learn never meets a half-reset macro.
    const juce::ScopedLock sl (effect->lock);
    for (int k = 0; k < params.size(); ++k)
    {
        auto* p = params[k];
        p->linkTo (nullptr, false);
        p->setName ("p." + juce::String (k));
        p->setRange (0.0f, 1.0f);
        p->setCurrentRange (0.0f, 1.0f);
        p->setUnits ({});
        p->sendChangeMessage();
    }
}

void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loadRequests)
    {
        setPlugin();
        // Sent here too because a failed load returns from setPlugin without notifying; listeners
        // still learn that the request is finished. After a success it merges with the message
        // from reapply.
        sendChangeMessage();
        return;
    }

    if (source == effect.get())
    {
        const bool isOn = effect->enabledParam->getCurrentValue() != 0.0f && effect->hasProcessor();
        for (auto* p : params)
            p->setEnabled (isOn);
        sendChangeMessage();
    }
}

// ---- State -------------------------------------------------------------------------------------

void PluginReferencer::saveState (juce::ValueTree tree)
{
    // An empty slot writes nothing, so a fresh tree keeps no plug-in name and loadState takes that
    // as a request to clear.
    if (effect->hasProcessor())
        effect->saveState (tree);
}

void PluginReferencer::loadState (juce::ValueTree tree)
{
    // ValueTree handles share their data, and reapply reads savedState only when the posted load
    // runs. The copy keeps later changes to the caller's tree out of it.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    effect->savedState = tree.createCopy();

    const auto identifier = tree.getProperty (pluginNameID).toString();
    if (identifier.isNotEmpty())
    {
        // Only entries of the known list: a stored identifier never names a file to load.
        if (auto known = findKnownDescription (sharedData->knownPlugins, identifier))
            loadPlugin (*known, false);
    }
    else if (effect->hasProcessor())
    {
        clearPlugin();
    }

    if (!effect->hasProcessor())
        effect->enabledParam->setNormalisedValue (0.0f, true, 0.0);
}

void PluginReferencer::saveReferences (juce::ValueTree tree)
{
    // Macros are stored in the outer node and the effect's parameters in its child, which keeps
    // the two sets apart. Existing nodes are reused, so saving again into the same tree adds no
    // duplicates.
    auto refNode = tree.getOrCreateChildWithName (plugRefNodeID, nullptr);
    auto effectNode = refNode.getOrCreateChildWithName (plugEffectNodeID, nullptr);
    forEachReferencedParam (*effect, [&] (MidiParam& p) { p.saveToTree (effectNode); });
    saveParamsToTree (refNode);
}

void PluginReferencer::loadReferences (juce::ValueTree tree)
{
    auto refNode = tree.getOrCreateChildWithName (plugRefNodeID, nullptr);
    auto effectNode = refNode.getOrCreateChildWithName (plugEffectNodeID, nullptr);
    forEachReferencedParam (*effect, [&] (MidiParam& p) { p.loadFromTree (effectNode); });
    loadParamsFromTree (refNode);
}

void PluginReferencer::openPluginWindow()
{
    if (auto* p = effect->getHostedProcessor())
        PluginWindow::getOrCreateWindowFor (p, PluginWindow::ownEditor);
}

// ---- Audio -------------------------------------------------------------------------------------

void PluginReferencer::processMacroMidiLearn (const juce::MidiBuffer& midi) noexcept
{
    if (midi.isEmpty())
        return;
    // The audio thread must not wait for a relink, so it gives up the block's MIDI learn when the
    // lock is taken.
    const juce::ScopedTryLock sl (effect->lock);
    if (!sl.isLocked())
        return;
    for (auto* p : params)
        p->processMidi (midi, {}, -1.0f);
}
