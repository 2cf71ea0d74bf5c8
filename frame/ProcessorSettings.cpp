#include "frame/ProcessorSettings.h"

#include "base/SafeFileStore.h"
#include "base/ThreadChecks.h"
#include "frame/InternalPlugin.h"

namespace
{
const juce::Identifier pluginNameID ("pluginName");
const juce::Identifier armToRecID ("armToRec");
const juce::Identifier loadedID ("loaded");

juce::Identifier favouriteKey (int index)
{
    return juce::Identifier ("favorite" + juce::String (index));
}

void logSettings (const juce::String& text)
{
    juce::Logger::writeToLog ("Settings: " + text);
}
} // namespace

ProcessorSettings::ProcessorSettings (InternalPlugin& ownerToUse)
    : owner (ownerToUse)
{
}

void ProcessorSettings::startSettingsPass()
{
    if (!owner.isTopLevel())
    {
        loadWanted.store (false, std::memory_order_release);
        return;
    }

    // The shared settings cache lives on the message thread (editors and the audio-device handling
    // change it there), so the settings are read there too; other threads leave the request for the
    // message thread's poll.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        loadWanted.store (true, std::memory_order_release);
        return;
    }

    if (owner.settingsTree.getNumProperties() > 0)
    {
        loadWanted.store (false, std::memory_order_release);
        return;
    }

    // A running pass loads parameter states; MIDI maps are not read alongside it. The next poll
    // tries again.
    const juce::ScopedTryLock tl (owner.loadSaveLock);
    if (!tl.isLocked())
    {
        loadWanted.store (true, std::memory_order_release);
        return;
    }

    loadWanted.store (false, std::memory_order_release);
    owner.settingsTree.setProperty (loadedID, true, nullptr);
    owner.loadSettings();
    owner.sendChangeMessage();
}

void ProcessorSettings::loadSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD

    owner.settingsTree = owner.sharedData->getAppSettings (owner.getName());
    owner.settingsTree.setProperty (pluginNameID, owner.getName(), nullptr);

    owner.liveParam->loadValueState (owner.settingsTree);
    owner.applyLiveModeSwitch (owner.liveParam->getCurrentValue() != 0.0f);

    owner.armToRec.store ((bool) owner.settingsTree.getProperty (armToRecID, owner.armToRec.load()));

    for (int i = 0; i < owner.numQuickPresetSlots; ++i)
        setQuickPresetName (i, owner.settingsTree.getProperty (favouriteKey (i), juce::String()).toString());

    for (auto* p : owner.params)
        if (p != nullptr)
            p->loadFromTree (owner.settingsTree);

    owner.onSettingsLoaded (owner.settingsTree);
}

void ProcessorSettings::saveSettings()
{
    // The message thread, or a thread holding its lock (a host destroying its processor elsewhere).
    PARVANE_ASSERT_MESSAGE_THREAD();

    for (int i = 0; i < owner.numQuickPresetSlots; ++i)
        owner.settingsTree.setProperty (favouriteKey (i), owner.favourites[i], nullptr);
    owner.liveParam->saveValueState (owner.settingsTree);
    owner.settingsTree.setProperty (armToRecID, owner.armToRec.load(), nullptr);
    for (auto* p : owner.params)
        if (p != nullptr)
            p->saveToTree (owner.settingsTree);

    // Settings never loaded (a nested processor, or one destroyed before its first settings load)
    // have nothing to write: writing them would replace the user's file with defaults.
    if (!owner.settingsTree.hasProperty (pluginNameID))
        return;

    const auto file = MySharedData::getSettingsFile (owner.settingsTree.getProperty (pluginNameID).toString());
    if (file.isDirectory())
    {
        // Moved aside with whatever it holds, never deleted.
        const auto moved = SafeFileStore::setAside (file);
        if (moved == file)
        {
            logSettings ("a folder is in the way of " + file.getFullPathName() + "; settings not written");
            return;
        }
        logSettings ("a folder in the way of the settings file was moved to " + moved.getFullPathName());
    }

    if (!SafeFileStore::writeTree (file, owner.settingsTree))
        logSettings ("could not write " + file.getFullPathName());
}

juce::String ProcessorSettings::getQuickPresetName (int index)
{
    if (index < 0 || index >= owner.numQuickPresetSlots)
        return {};
    // An empty slot stays empty: the program name a host sees is the loaded preset's, not a
    // remembered one.
    return owner.favourites[index];
}

void ProcessorSettings::setQuickPresetName (int index, const juce::String& name)
{
    // Slot i is entry i: the list is padded rather than appended to, so a name never lands in an
    // earlier slot.
    if (index < 0 || index >= owner.numQuickPresetSlots)
        return;
    while (owner.favourites.size() <= index)
        owner.favourites.add ({});
    owner.favourites.set (index, name);
}
