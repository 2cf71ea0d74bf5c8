// InternalPlugin: the host state and sessions, forwarded to the processor's ProcessorSession, and
// the unsaved mark, forwarded to its UnsavedChangesMark.

#include "frame/InternalPlugin.h"

#include "base/ThreadChecks.h"
#include "hosting/EffectsHost.h"

bool InternalPlugin::isLoading()
{
    if (sessionHandler->getRunningMode() == PlugLoadSave::loadPass)
        return true;

    // The audio thread asks this every block: it reads the chain it runs (published once prepared),
    // never the owning pointer that the message thread sets when it makes the chain. The chain's
    // walk takes no lock and allocates nothing; asking JUCE which thread this is would take one.
    auto* chain =
        ThreadChecks::actsAsMessageThread() ? effectsHost.get() : audioEffectsHost.load (std::memory_order_acquire);
    return chain != nullptr && chain->isLoading();
}

bool InternalPlugin::isSaving()
{
    return sessionHandler->getRunningMode() == PlugLoadSave::savePass;
}

bool InternalPlugin::isPresetMetaKey (const juce::Identifier& key) const
{
    return presetEntryKeys().contains (key.toString());
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    sessionHandler->getStateInformation (destData);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Before the state is applied, so that no poll in between finds this processor without a
    // preset and loads the default over it, and no download of a preset asked for before (the
    // default of a first run among them) arriving later replaces it.
    presetRequested.store (true);
    forgetPendingPresets();
    sessionHandler->setStateInformation (data, sizeInBytes);
}

void InternalPlugin::fillStateTree (juce::ValueTree target)
{
    sessionHandler->fillStateTree (target);
}

juce::ValueTree InternalPlugin::makeSessionTree()
{
    return sessionHandler->makeSessionTree();
}

void InternalPlugin::adoptPresetMeta (juce::ValueTree tree)
{
    sessionHandler->adoptPresetMeta (tree);
}

void InternalPlugin::applyStateTree (juce::ValueTree tree)
{
    sessionHandler->applyStateTree (tree);
}

void InternalPlugin::restoreFromTree (juce::ValueTree tree)
{
    // The owner's saved state wins over a preset still on its way (a fresh effect's default).
    forgetPendingPresets();
    sessionHandler->restoreFromTree (tree);
}

void InternalPlugin::resetPresetTrees()
{
    sessionHandler->resetPresetTrees();
}

void InternalPlugin::waitForLoadSaveThread()
{
    sessionHandler->waitForLoadSaveThread();
}

void InternalPlugin::stopLoadSaveThread()
{
    sessionHandler->stopLoadSaveThread();
}

juce::Identifier InternalPlugin::getSessionType() const
{
    return sessionHandler->getSessionType();
}

juce::String InternalPlugin::getPresetName() const
{
    return sessionHandler->getPresetName();
}

const juce::String InternalPlugin::getProgramName (int index)
{
    if (index != 0)
        return {};
    const auto name = getPresetName();
    if (name.isNotEmpty())
        return name;
    return defaultPresetName.isNotEmpty() ? defaultPresetName : juce::String ("Default");
}

juce::ValueTree InternalPlugin::getPresetMeta() const
{
    return sessionHandler->getPresetMeta();
}

juce::ValueTree InternalPlugin::getStateTreeCopy() const
{
    return sessionHandler->getStateTreeCopy();
}

juce::ValueTree InternalPlugin::getSavedStateCopy() const
{
    return sessionHandler->getSavedStateCopy();
}

bool InternalPlugin::hasUnsavedChanges() const
{
    return unsavedMark->hasUnsavedChanges();
}

SessionEdits::Part InternalPlugin::getSessionPart() const noexcept
{
    return unsavedMark->getSessionEdits().getPart();
}

void InternalPlugin::holdSession (InternalPlugin& held, bool isComparedApart) noexcept
{
    held.unsavedMark->getSessionEdits().setHolder (getSessionPart(), !isComparedApart);
}

void InternalPlugin::addUnsavedMarkListener (juce::ChangeListener* listener)
{
    unsavedMark->addUnsavedMarkListener (listener);
}

void InternalPlugin::removeUnsavedMarkListener (juce::ChangeListener* listener)
{
    unsavedMark->removeUnsavedMarkListener (listener);
}

bool InternalPlugin::isSessionSettled()
{
    // A session's chain asks its slots for their effects, and each slot loads its own later, from
    // the message thread: what a save writes changes once more then. So it does once the processor
    // has followed the values a load set, and once the processors inside it that the load restored
    // have settled (see ProcessorSession).
    return !isSessionLoadOutstanding() && sessionHandler->hasFollowedLastLoad() && !isBusy() &&
           (effectsHost == nullptr || !effectsHost->hasSlotLoadPending()) && sessionHandler->haveNestedLoadsSettled();
}

void InternalPlugin::parameterValueChanged (int parameterIndex, float newValue)
{
    if (!ProcessorSession::isApplyingSession())
    {
        unsavedMark->noteParameterMoved (parameterIndex);
        SessionEdits::noteFollowedMove (getSessionPart());
    }
    if (!ProcessorSession::hasFollowedItsLoadPass (*this))
        parameterMoved (parameterIndex, newValue);
}

void InternalPlugin::parameterMoved (int, float) {}

void InternalPlugin::setStateValue (const juce::String& name, const juce::var& value)
{
    sessionHandler->setStateValue (name, value);
}

juce::var InternalPlugin::getStateValue (const juce::String& name, const juce::var& defaultValue) const
{
    return sessionHandler->getStateValue (name, defaultValue);
}
