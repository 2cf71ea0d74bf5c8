// From the editor a host opens, with every deck empty as the standalone program starts: a press on
// a deck's pad, or on its waveform's load button, opens the "Browse Audio" window for that deck
// instead of launching nothing.

#include "content_ui/PresetBrowserLayout.h"
#include "editor/SamplerPad.h"
#include "editor/WaveformViewer.h"
#include "engine/ParvaneProcessor.h"

#include "DeckViewTestSupport.h"
#include "support/JourneySupport.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

class BrowseAudioJourney : public ::testing::Test
{
protected:
    BrowseAudioJourney()
    {
        savedCheck = SettingsWindow::applicationIsActive();
        // A virtual display gives no window the focus, and a settings window without it pops out.
        SettingsWindow::applicationIsActive() = [] { return true; };
        processor->setTopLevel (true);
        processor->registerParametersAndUser();
        processor->prepareToPlay (rate, blockSize);
        editor.reset (processor->createEditor());
    }

    ~BrowseAudioJourney() override
    {
        closeBrowsers();
        editor.reset();
        SettingsWindow::applicationIsActive() = savedCheck;
    }

    static void closeBrowsers()
    {
        for (auto* browser : openWindows<PresetBrowserLayout> ("Browse Audio"))
            if (browser != nullptr)
                browser->setVisible (false);
        runUntil ([] { return openWindows<PresetBrowserLayout> ("Browse Audio").empty(); });
    }

    ScopedSharedRate sharedRate{ rate, blockSize };
    std::unique_ptr<ParvaneProcessor> processor = std::make_unique<ParvaneProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<bool()> savedCheck;
};
} // namespace

TEST_F (BrowseAudioJourney, AnEmptyDecksPadPressOpensTheAudioBrowser)
{
    const auto pads = findComponents<SamplerPad> (*editor, "SamplerPad");
    ASSERT_EQ (pads.size(), 4u);
    auto& pad = *pads.front();
    pad.mouseDown (mouseOn (pad, 5.0f, 5.0f));
    pad.mouseUp (mouseOn (pad, 5.0f, 5.0f));

    const auto opened = openWindows<PresetBrowserLayout> ("Browse Audio");
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_NE (opened.front(), nullptr);
    // Nothing was launched.
    for (auto* player : processor->players)
        EXPECT_FALSE (player->isPlaying());
}

TEST_F (BrowseAudioJourney, AnEmptyDecksLoadButtonOpensTheAudioBrowser)
{
    const auto viewers = findComponents<WaveformViewer> (*editor, "WaveformViewer");
    ASSERT_FALSE (viewers.empty());
    auto* viewer = viewers.front();
    ASSERT_FALSE (viewer->getLoadButton().getToggleState());
    viewer->getLoadButton().triggerClick();
    ASSERT_TRUE (runUntil ([] { return openWindows<PresetBrowserLayout> ("Browse Audio").size() == 1; }));
}
