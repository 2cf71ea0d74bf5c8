// Plug-in windows under a real display (Xvfb in the test run): one window per processor and type,
// the processor's own editor or the generic one, and closing before the processor goes.

#include "hosting/PluginWindow.h"
#include "support/BareProcessor.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

namespace
{
// A processor of our own that has no editor.
class EditorlessProcessor final : public parvane::test::BareProcessor
{
public:
    EditorlessProcessor()
        : BareProcessor ("Editorless")
    {
        addParameter (new juce::AudioParameterFloat (juce::ParameterID{ "level", 1 }, "Level", 0.0f, 1.0f, 0.5f));
    }
};

class PluginWindowTest : public testing::Test
{
protected:
    void TearDown() override { PluginWindow::closeAllWindows(); }
};

TEST_F (PluginWindowTest, SecondRequestForTheSameProcessorGivesTheSameWindow)
{
    auto plugin = parvane::test::loadTestGainPlugin();
    ASSERT_NE (plugin, nullptr);

    auto* window = PluginWindow::getOrCreateWindowFor (plugin.get());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "ParvaneTestGain");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isAlwaysOnTop());

    // The plug-in's own editor, which the window owns and the plug-in knows as its active one.
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr);
    EXPECT_EQ (plugin->getActiveEditor(), editor);

    EXPECT_EQ (PluginWindow::getOrCreateWindowFor (plugin.get()), window);
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 1);

    // The generic editor is another window of the same processor.
    auto* generic = PluginWindow::getOrCreateWindowFor (plugin.get(), PluginWindow::genericEditor);
    ASSERT_NE (generic, nullptr);
    EXPECT_NE (generic, window);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (generic->getContentComponent()), nullptr);
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 2);

    // Closed before the plug-in goes: no window, no editor left pointing at it.
    PluginWindow::closeWindowsFor (plugin.get());
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    plugin.reset();
}

TEST_F (PluginWindowTest, ProcessorWithoutEditorGetsTheGenericEditorNamedAfterIt)
{
    EditorlessProcessor processor;

    auto* window = PluginWindow::getOrCreateWindowFor (&processor);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Editorless");
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);

    window->closeButtonPressed();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);
}

TEST_F (PluginWindowTest, ClosingOneProcessorsWindowsKeepsTheOthersAndCloseAllEndsThem)
{
    auto plugin = parvane::test::loadTestGainPlugin();
    ASSERT_NE (plugin, nullptr);
    EditorlessProcessor first, second;

    PluginWindow::getOrCreateWindowFor (plugin.get());
    auto* firstWindow = PluginWindow::getOrCreateWindowFor (&first);
    PluginWindow::getOrCreateWindowFor (&second);
    PluginWindow::getOrCreateWindowFor (&first, PluginWindow::genericEditor);
    ASSERT_EQ (PluginWindow::getNumOpenWindows(), 4);

    PluginWindow::closeWindowsFor (&second);
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 3);
    EXPECT_EQ (PluginWindow::getOrCreateWindowFor (&first), firstWindow);

    PluginWindow::closeAllWindows();
    EXPECT_EQ (PluginWindow::getNumOpenWindows(), 0);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}
} // namespace
