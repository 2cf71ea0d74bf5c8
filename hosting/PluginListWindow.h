#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The "Available Plugins" window: JUCE's plug-in list component over the shared known-plug-in list
// and formats, where the user starts scans and edits the list. Each use of the "Manage Plugins"
// command opens a new one; pressing its close button deletes it.
//
// While a scan runs in process, JUCE records the file being probed in "RecentlyCrashedPluginsList"
// (user settings folder), so a plug-in that takes the program down is blacklisted by the next scan.
class PluginListWindow final : public juce::DocumentWindow
{
public:
    // Message thread. Builds and shows the window, which then owns itself. The owner of the list and
    // formats (the shared data) is kept alive through `owner` until the window is deleted.
    PluginListWindow (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& knownPlugins,
                      std::shared_ptr<void> owner);

    // Message thread.
    ~PluginListWindow() override;

    // Message thread. Deletes the window.
    void closeButtonPressed() override;

    // Any thread. The crash-tracking file of in-process scans.
    static juce::File getCrashedPluginsFile();

private:
    std::shared_ptr<void> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
