#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class InternalPlugin;

// The per-name settings of a processor: MIDI maps, Live mode, arm-to-record and the quick-launch
// slots, shared by every instance of a product through the shared data's settings cache and written
// to one file. The processor owns one and forwards its settings functions here; the trees stay the
// processor's ("settings" tree, quick-launch names), so subclasses and editors keep reading them
// there.
//
// Threads: the message thread, where the shared settings cache lives; startSettingsPass from any
// thread (it leaves a request for the message thread's poll).
class ProcessorSettings
{
public:
    explicit ProcessorSettings (InternalPlugin& ownerToUse);

    // See InternalPlugin::startSettingsPass.
    void startSettingsPass();
    // The base implementations of InternalPlugin::loadSettings and saveSettings.
    void loadSettings();
    void saveSettings();
    juce::String getQuickPresetName (int index);
    void setQuickPresetName (int index, const juce::String& name);

    // Any thread: a settings load was asked for off the message thread; the poller runs it.
    bool isLoadWanted() const noexcept { return loadWanted.load (std::memory_order_acquire); }

private:
    InternalPlugin& owner;
    std::atomic<bool> loadWanted{ false };

    JUCE_DECLARE_NON_COPYABLE (ProcessorSettings)
};
