#include "hosting/PluginListWindow.h"

#include "base/SharedFolders.h"
#include "base/ThreadChecks.h"

namespace
{
// The look and feel's palette: window background and window text.
constexpr int paletteBackgroundColourId = 10000;
constexpr int paletteTextColourId = 10005;
constexpr int titleBarHeightPixels = 20;
constexpr int marginPixels = 20;
} // namespace

PluginListWindow::PluginListWindow (juce::AudioPluginFormatManager& formats, juce::KnownPluginList& knownPlugins,
                                    std::shared_ptr<void> ownerToKeep)
    : DocumentWindow ("Available Plugins",
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      minimiseButton | closeButton, true)
    , owner (std::move (ownerToKeep))
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // JUCE writes the crash-tracking file only into an existing folder.
    getCrashedPluginsFile().getParentDirectory().createDirectory();
    setContentOwned (new juce::PluginListComponent (formats, knownPlugins, getCrashedPluginsFile(), nullptr, true),
                     true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + marginPixels, getHeight() + marginPixels);
    setTitleBarHeight (titleBarHeightPixels);
    setTitleBarButtonsRequired (closeButton, false);

    // Palette colours exist once the program's look and feel is installed; JUCE's own stay otherwise.
    auto& lookAndFeel = getLookAndFeel();
    if (lookAndFeel.isColourSpecified (paletteBackgroundColourId))
        setColour (juce::ResizableWindow::backgroundColourId, lookAndFeel.findColour (paletteBackgroundColourId));
    if (lookAndFeel.isColourSpecified (paletteTextColourId))
        setColour (juce::DocumentWindow::textColourId, lookAndFeel.findColour (paletteTextColourId));
}

PluginListWindow::~PluginListWindow()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // The list component refers to the owner's list and formats: it goes before the owner does.
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    delete this;
}

juce::File PluginListWindow::getCrashedPluginsFile()
{
    return userSettingsFolder().getChildFile ("RecentlyCrashedPluginsList");
}
