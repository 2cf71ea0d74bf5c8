// Two instances of the program in one host, each with a window its user popped out of its editor.
// A host that destroys one instance on a thread of its own takes that instance's windows off the
// screen while its players are still whole, and leaves the other instance's windows where they are.

#include "JourneyTestSupport.h"

#include "base/ThreadChecks.h"
#include "content_ui/PresetBrowserLayout.h"
#include "editor/SamplerPad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace parvane::test;

namespace
{
// The reports of broken message-thread contracts made in the code that closes windows: the views'
// rooms, the registry they fill and the top processor's own destructor. Elsewhere a destruction off
// the message thread reports contracts of its own (the slots, the preset searcher), which are not
// this test's matter.
std::mutex reportsLock;
std::vector<std::string> windowReports;

void noteWindowReports (const char* contract, const char* file, int line)
{
    const juce::String path (file);
    for (const char* room : { "/widgets/", "/views/", "/editor/", "/content_ui/", "ViewRegistry", "ParvaneProcessor" })
        if (path.contains (room))
        {
            const std::lock_guard<std::mutex> lock (reportsLock);
            windowReports.push_back ((path + ":" + juce::String (line) + " " + contract).toStdString());
            return;
        }
}

// Notes whether a window went while the player its panel shows was still there.
class DeletionWatch : public juce::ComponentListener
{
public:
    DeletionWatch (juce::Component& window, InternalPlugin& player)
        : watchedPlayer (&player)
    {
        window.addComponentListener (this);
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        wentWithPlayerWhole = watchedPlayer.get() != nullptr;
        gone = true;
    }

    juce::WeakReference<InternalPlugin> watchedPlayer;
    std::atomic<bool> gone{ false }, wentWithPlayerWhole{ false };
};

// The first deck's pad pressed on its empty face opens "Browse Audio"; a press on the window's
// title bar pops it out of the editor onto the desktop. The window, or null.
SettingsWindow* popOutAudioBrowser (HostedEditor& host)
{
    const auto before = openWindows<PresetBrowserLayout> ("Browse Audio");
    auto* pad = dynamic_cast<SamplerPad*> (host.find ("Pad 1"));
    if (pad == nullptr || !host.mouse.click (*pad, { pad->getWidth() / 4, pad->getHeight() / 4 }, Mouse::leftButton()))
        return nullptr;
    SettingsWindow* window = nullptr;
    runUntil (
        [&]
        {
            for (auto* browser : openWindows<PresetBrowserLayout> ("Browse Audio"))
                if (browser != nullptr && std::find (before.begin(), before.end(), browser) == before.end())
                    window = browser->findParentComponentOfClass<SettingsWindow>();
            return window != nullptr;
        });
    if (window == nullptr || !host.mouse.click (*window, { 10, 8 }, Mouse::leftButton()))
        return nullptr;
    return window->isOnDesktop() ? window : nullptr;
}
} // namespace

TEST (InstanceWindowsJourney, AnInstanceDestroyedOffTheMessageThreadClosesOnlyItsOwnWindowsBeforeItsPlayersGo)
{
    // One editor at a time: a window of the program under another of its windows takes no clicks.
    HostedEditor first, second (false);
    juce::Component::SafePointer<SettingsWindow> firstWindow (popOutAudioBrowser (first));
    ASSERT_NE (firstWindow, nullptr);
    DeletionWatch watch (*firstWindow, *first.processor->players[0]);
    // Dragged by its title bar out of the way, and the host closes the editor: the window stays.
    ASSERT_TRUE (first.mouse.drag (*firstWindow, { 10, 8 }, { 710, 8 }));
    first.close();

    second.open();
    juce::Component::SafePointer<SettingsWindow> secondWindow (popOutAudioBrowser (second));
    ASSERT_NE (secondWindow, nullptr);
    second.close();
    runUntil ([] { return false; }, 20);
    ASSERT_NE (firstWindow, nullptr);
    ASSERT_TRUE (firstWindow->isOnDesktop());

    std::atomic<bool> destroyed{ false };
    const auto previousHandler = ThreadChecks::setViolationHandler (noteWindowReports);
    std::thread hostThread (
        [&]
        {
            {
                // As JUCE's VST3 wrapper on Linux lets go of a plug-in on a host's thread: holding the
                // message thread's lock, so that no timer or message reaches the processor while its
                // parts go.
                const juce::MessageManagerLock hostHoldsTheMessageThread;
                first.processor.reset();
            }
            destroyed = true;
        });
    // The host's message thread keeps running meanwhile, between the host's holds.
    const bool finished = runUntil ([&] { return destroyed.load(); }, 60000);
    hostThread.join();
    ThreadChecks::setViolationHandler (previousHandler);
    ASSERT_TRUE (finished);
    for (const auto& report : windowReports)
        ADD_FAILURE() << report;
    EXPECT_TRUE (watch.gone);
    EXPECT_TRUE (watch.wentWithPlayerWhole);
    EXPECT_EQ (firstWindow, nullptr);

    // Whatever the destruction left to the message loop has run: the other instance's window is
    // still on the screen.
    runUntil ([] { return false; }, 200);
    ASSERT_NE (secondWindow, nullptr);
    EXPECT_TRUE (secondWindow->isOnDesktop());
    EXPECT_TRUE (secondWindow->isVisible());
    delete secondWindow.getComponent();
}
