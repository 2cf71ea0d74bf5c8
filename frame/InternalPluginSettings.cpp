// InternalPlugin: per-name settings (MIDI maps, Live mode, arm-to-record, quick-launch slots).

#include "frame/InternalPlugin.h"
#include "base/SafeFileStore.h"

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

void InternalPlugin::startSettingsPass()
{
    if (!isTopLevel())
    {
        settingsLoadWanted.store (false, std::memory_order_release);
        return;
    }

    // The shared settings cache lives on the message thread (editors and the audio-device handling
    // change it there), so the settings are read there too; other threads leave the request for the
    // message thread's poll.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        settingsLoadWanted.store (true, std::memory_order_release);
        return;
    }

    if (settingsTree.getNumProperties() > 0)
    {
        settingsLoadWanted.store (false, std::memory_order_release);
        return;
    }

    // A running pass loads parameter states; MIDI maps are not read alongside it. The next poll
    // tries again.
    const juce::ScopedTryLock tl (loadSaveLock);
    if (!tl.isLocked())
    {
        settingsLoadWanted.store (true, std::memory_order_release);
        return;
    }

    settingsLoadWanted.store (false, std::memory_order_release);
    settingsTree.setProperty (loadedID, true, nullptr);
    loadSettings();
    sendChangeMessage();
}

void InternalPlugin::loadSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD

    settingsTree = sharedData->getAppSettings (getName());
    settingsTree.setProperty (pluginNameID, getName(), nullptr);

    liveParam->loadValueState (settingsTree);
    applyLiveModeSwitch (liveParam->getCurrentValue() != 0.0f);

    armToRec.store ((bool) settingsTree.getProperty (armToRecID, armToRec.load()));

    for (int i = 0; i < numQuickPresetSlots; ++i)
        setQuickPresetName (i, settingsTree.getProperty (favouriteKey (i), getProgramName (i)).toString());

    for (auto* p : params)
        if (p != nullptr)
            p->loadFromTree (settingsTree);

    onSettingsLoaded (settingsTree);
}

void InternalPlugin::saveSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (int i = 0; i < numQuickPresetSlots; ++i)
        settingsTree.setProperty (favouriteKey (i), favourites[i], nullptr);
    liveParam->saveValueState (settingsTree);
    settingsTree.setProperty (armToRecID, armToRec.load(), nullptr);
    for (auto* p : params)
        if (p != nullptr)
            p->saveToTree (settingsTree);

    // Settings never loaded (a nested processor, or one destroyed before its first settings load)
    // have nothing to write: writing them would replace the user's file with defaults.
    if (!settingsTree.hasProperty (pluginNameID))
        return;

    const auto file = MySharedData::getSettingsFile (settingsTree.getProperty (pluginNameID).toString());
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

    if (!SafeFileStore::writeTree (file, settingsTree))
        logSettings ("could not write " + file.getFullPathName());
}

juce::String InternalPlugin::getQuickPresetName (int index)
{
    if (index < 0 || index >= numQuickPresetSlots)
        return {};
    if (favourites[index].isNotEmpty())
        return favourites[index];
    return getProgramName (index);
}

void InternalPlugin::setQuickPresetName (int index, const juce::String& name)
{
    // Slot i is entry i: the list is padded rather than appended to, so a name never lands in an
    // earlier slot.
    if (index < 0 || index >= numQuickPresetSlots)
        return;
    while (favourites.size() <= index)
        favourites.add ({});
    favourites.set (index, name);
}
