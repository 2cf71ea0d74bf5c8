#include "editor/QM_PluginStandaloneApp.h"

#include "editor/AP_Editor.h"
#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using DeviceSetup = juce::AudioDeviceManager::AudioDeviceSetup;

DeviceSetup setupOf (double rate, int block, const char* device, juce::BigInteger inputs = 3)
{
    DeviceSetup s;
    s.sampleRate = rate;
    s.bufferSize = block;
    s.outputDeviceName = device;
    s.inputDeviceName = device;
    s.inputChannels = inputs;
    return s;
}

TEST (QM_PluginStandaloneApp, ADeviceChangeRePreparesOnlyWhenTheAudioStreamChanged)
{
    const auto prepared = setupOf (44100.0, 512, "Dummy");
    struct Case
    {
        DeviceSetup now;
        bool prepare;
    };
    const Case cases[] = {
        { setupOf (44100.0, 512, "Dummy"), false }, // a MIDI input was enabled: same stream
        { setupOf (44100.0, 512, "Dummy", 1), false }, { setupOf (48000.0, 512, "Dummy"), true },
        { setupOf (44100.0, 256, "Dummy"), true },     { setupOf (44100.0, 512, "Other"), true },
        { setupOf (0.0, 512, "Dummy"), false }, // no device open
    };
    for (const auto& c : cases)
        EXPECT_EQ (QM_PluginStandaloneApp::needsPrepare (prepared, c.now), c.prepare)
            << c.now.sampleRate << " " << c.now.bufferSize << " " << c.now.outputDeviceName;
}

TEST (QM_Plugin_Standalone_Window, ASmallEditorIsCentredAsIfItWere500By200ThenTheWindowFitsIt)
{
    struct Case
    {
        int width, height;
    };
    for (auto c : { Case{ 300, 120 }, Case{ 640, 480 } })
    {
        auto* editor = new juce::Component();
        editor->setSize (c.width, c.height);
        QM_Plugin_Standalone_Window window ("Parvane", editor);
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        const int centredWidth = juce::jmax (c.width, 500);
        EXPECT_EQ (window.getX(), area.getX() + (area.getWidth() - centredWidth) / 2) << c.width;
        EXPECT_EQ (window.getContentComponent(), editor);
        EXPECT_EQ (window.getContentComponent()->getWidth(), c.width);
        EXPECT_EQ (window.getContentComponent()->getHeight(), c.height);
        EXPECT_EQ (window.getTitleBarHeight(), QM_Plugin_Standalone_Window::titleBarHeight);
        EXPECT_TRUE (window.isVisible());
    }
}

// The application object in this process: JUCE keeps one instance per process and asks for a
// creator function to be set.
class InProcessApp
{
public:
    InProcessApp()
    {
        savedCreator = juce::JUCEApplicationBase::createInstance;
        savedWrapper = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        app = std::make_unique<QM_PluginStandaloneApp> (
            [this]
            {
                auto* p = new parvane::test::EditorTestProcessor ("StandaloneProbe");
                made = p;
                return p;
            });
    }
    ~InProcessApp()
    {
        app = nullptr;
        juce::JUCEApplicationBase::createInstance = savedCreator;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = savedWrapper;
    }

    std::unique_ptr<QM_PluginStandaloneApp> app;
    juce::WeakReference<InternalPlugin> made;

private:
    juce::JUCEApplicationBase::CreateInstanceFunction savedCreator = nullptr;
    juce::AudioProcessor::WrapperType savedWrapper = juce::AudioProcessor::wrapperType_Undefined;
};

TEST (QM_PluginStandaloneApp, StartsTheTopProcessorInItsWindowAndShutsDownAudioFirst)
{
    InProcessApp run;
    auto& app = *run.app;
    EXPECT_EQ (app.getApplicationName(), "Parvane");
    app.initialise ({});

    auto* processor = dynamic_cast<InternalPlugin*> (app.getProcessor());
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (processor->isTopLevel());
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (app.getPlayer().getCurrentProcessor(), processor);
    const auto version = app.getApplicationVersion();
    EXPECT_EQ (version.fromFirstOccurrenceOf (".", false, false).length(), 2) << version;

    auto* window = app.getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "StandaloneProbe");
    EXPECT_TRUE (window->isVisible());
    auto* editor = dynamic_cast<AP_Editor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor->getActiveEditor(), editor);

    // Without a running device a device change prepares nothing and keeps the processor.
    app.changeListenerCallback (&MySharedData::getInstance()->getAudioDeviceManager());
    EXPECT_EQ (app.getProcessor(), processor);

    app.shutdown();
    EXPECT_EQ (app.getPlayer().getCurrentProcessor(), nullptr);
    EXPECT_EQ (app.getWindow(), nullptr);
    EXPECT_EQ (run.made.get(), nullptr);
}

} // namespace
