// The colour a user picks in the header's colour panel, through an effect's own window that shows the
// effect's palette: the program's colour comes back when that window closes, and the main editor
// keeps the user's colour, never the effect's, when it closes.

#include "JourneyTestSupport.h"

#include "editor/ColorShifter.h"
#include "effects/ChorusProcessor.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/PluginWindow.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
juce::Colour currentSeed()
{
    return StyleSheet::getDefault()->findColour (StyleSheet::seedColourId);
}

} // namespace

TEST (UserColourJourney, TheColourPickedInTheHeaderOutlivesAnEffectsOwnWindow)
{
    HostedEditor host;
    const juce::Colour before = currentSeed();

    // The header's menu, "Change Colors", and a drag along the hue slider.
    ASSERT_TRUE (host.mouse.click (host.header().menuButton));
    ASSERT_TRUE (chooseFromOpenMenu ({ "Change Colors" })) << openMenuTitles().joinIntoString (", ");
    auto* shifter = findFirst<ColorShifter> (host.header());
    ASSERT_NE (shifter, nullptr);
    auto& hue = shifter->hue;
    ASSERT_TRUE (host.mouse.drag (hue, { 2, hue.getHeight() / 2 }, { hue.getWidth() * 3 / 4, hue.getHeight() / 2 }));
    const juce::Colour chosen = currentSeed();
    ASSERT_NE (chosen, before);

    // The chorus, whose window has a palette of its own, in the first deck's chain.
    auto& pad = *dynamic_cast<juce::Component*> (host.find ("Pad 1"));
    ASSERT_TRUE (host.mouse.rightClick (pad));
    ASSERT_TRUE (chooseFromOpenMenu ({ "Effects Chain" })) << openMenuTitles().joinIntoString (", ");
    auto& chain = host.processor->players[0]->getPlayerChain();
    ASSERT_TRUE (host.chainViewShows (&chain));
    auto* row = slotRows (*host.chainView()).front();
    ASSERT_TRUE (host.chooseEffect (*row, "Chorus")) << openMenuTitles().joinIntoString (", ");
    ASSERT_TRUE (runUntil (
        [&] {
            return dynamic_cast<ChorusProcessor*> (chain.getHostedProcessor (0)) != nullptr &&
                   row->viewButton.isShowing();
        }));

    // Its window shows the chorus's palette; closing it gives the program the user's colour back.
    const int windowsBefore = PluginWindow::getNumOpenWindows();
    ASSERT_TRUE (host.mouse.click (row->viewButton));
    ASSERT_TRUE (runUntil ([&] { return PluginWindow::getNumOpenWindows() == windowsBefore + 1; }));
    EXPECT_NE (currentSeed(), chosen);
    auto* window = findOnDesktop<PluginWindow>();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (window->getCloseButton(), nullptr);
    ASSERT_TRUE (host.mouse.click (*window->getCloseButton()));
    ASSERT_TRUE (runUntil ([&] { return PluginWindow::getNumOpenWindows() == windowsBefore; }));
    EXPECT_EQ (currentSeed(), chosen);

    // The window open again while the main editor closes: the user's colour is what is kept.
    ASSERT_TRUE (host.mouse.click (row->viewButton));
    ASSERT_TRUE (runUntil ([&] { return PluginWindow::getNumOpenWindows() == windowsBefore + 1; }));
    ASSERT_NE (currentSeed(), chosen);
    host.close();
    const auto saved =
        host.processor->sharedData->getAppSettings (host.processor->getName()).getProperty ("UISeedColor");
    EXPECT_EQ (saved.toString(), chosen.toString());
}
