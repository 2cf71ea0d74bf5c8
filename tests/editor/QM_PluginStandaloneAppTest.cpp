#include "editor/QM_PluginStandaloneApp.h"

#include "editor/AP_Editor.h"
#include "editor/EditorTestSupport.h"
#include "support/MessageLoop.h"
#include "support/SpawnedProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{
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
    using Factory = std::function<parvane::test::EditorTestProcessor*()>;

    explicit InProcessApp (Factory makeProbe = []
                           { return new parvane::test::EditorTestProcessor ("StandaloneProbe"); })
    {
        savedCreator = juce::JUCEApplicationBase::createInstance;
        savedWrapper = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        app = std::make_unique<QM_PluginStandaloneApp> (
            [this, makeProbe]
            {
                auto* p = makeProbe();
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

// A processor that notes every prepare made while one of its blocks runs, and can hold a block
// until the test lets it go.
class BlockWatchingProcessor : public parvane::test::EditorTestProcessor
{
public:
    BlockWatchingProcessor()
        : EditorTestProcessor ("StandaloneProbe")
    {
    }

    void prepareToPlay (double rate, int block) override
    {
        ++prepares;
        if (inBlock.load())
            ++preparesDuringBlock;
        EditorTestProcessor::prepareToPlay (rate, block);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        inBlock = true;
        if (holdNextBlock.exchange (false))
        {
            held.signal();
            release.wait (5000);
        }
        EditorTestProcessor::processBlock (buffer, midi);
        inBlock = false;
        ++blocks;
    }

    std::atomic<bool> inBlock{ false }, holdNextBlock{ false };
    std::atomic<int> prepares{ 0 }, preparesDuringBlock{ 0 };
    std::atomic<long> blocks{ 0 };
    juce::WaitableEvent held, release;
};

// A change in "Audio & Midi" while audio runs on JACK's dummy driver: the device's restart has the
// player prepare the processor, with the audio stopped; the change message that follows, which may
// arrive while a block runs, must not prepare it again under that block.
TEST (QM_PluginStandaloneApp, ADeviceChangeNeverPreparesTheProcessorUnderARunningBlock)
{
    const auto scratch = parvane::test::scratchDirectory().getChildFile ("standalone-device-change");
    ASSERT_TRUE (scratch.createDirectory());
    parvane::test::DummyJackServer jack (scratch.getChildFile ("jackd.log"));
    if (!jack.isReady())
        GTEST_SKIP() << "no JACK server on the dummy driver";
    ::setenv ("JACK_DEFAULT_SERVER", jack.getName().toRawUTF8(), 1);
    ::setenv ("PARVANE_AUDIO_DEVICE_TYPE", "JACK", 1);

    {
        BlockWatchingProcessor* probe = nullptr;
        InProcessApp run (
            [&probe]
            {
                probe = new BlockWatchingProcessor();
                return probe;
            });
        auto& app = *run.app;
        app.initialise ({});
        // The audio stops before the processor goes, whatever the test's outcome.
        const juce::ScopeGuard stopAtEnd{ [&app]
                                          {
                                              if (app.getProcessor() != nullptr)
                                                  app.shutdown();
                                          } };
        ASSERT_NE (probe, nullptr);
        auto& devices = MySharedData::getInstance()->getAudioDeviceManager();
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        ASSERT_TRUE (parvane::test::runUntil ([&] { return probe->blocks.load() > 10; }, 20000));

        // The user picks another input device; the device restarts and its change message is queued.
        auto setup = devices.getAudioDeviceSetup();
        ASSERT_TRUE (setup.inputDeviceName.isNotEmpty());
        const int preparesBefore = probe->prepares.load();
        setup.inputDeviceName = {};
        ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());
        EXPECT_GT (probe->prepares.load(), preparesBefore);

        // The message arrives while a block runs.
        probe->holdNextBlock = true;
        ASSERT_TRUE (probe->held.wait (20000));
        app.changeListenerCallback (&devices);
        probe->release.signal();
        EXPECT_EQ (probe->preparesDuringBlock.load(), 0);

        // Audio goes on at the device's block size.
        const auto blocksNow = probe->blocks.load();
        ASSERT_TRUE (parvane::test::runUntil ([&] { return probe->blocks.load() > blocksNow + 10; }, 20000));
        EXPECT_EQ (probe->getBlockSize(), devices.getCurrentAudioDevice()->getCurrentBufferSizeSamples());
        EXPECT_EQ (probe->preparesDuringBlock.load(), 0);
    }
    ::unsetenv ("PARVANE_AUDIO_DEVICE_TYPE");
    ::unsetenv ("JACK_DEFAULT_SERVER");
    scratch.deleteRecursively();
}

// "Audio & Midi" while the program runs, then a new start: the device the user picked comes back. The
// top processor selects one of its players as it is made, so a processor of another name than the
// program's is the selected one whenever the device changes.
TEST (QM_PluginStandaloneApp, TheDevicePickedInAudioAndMidiIsOpenedAgainAtTheNextStart)
{
    const auto scratch = parvane::test::scratchDirectory().getChildFile ("standalone-device-memory");
    ASSERT_TRUE (scratch.createDirectory());
    parvane::test::DummyJackServer jack (scratch.getChildFile ("jackd.log"));
    if (!jack.isReady())
        GTEST_SKIP() << "no JACK server on the dummy driver";
    ::setenv ("JACK_DEFAULT_SERVER", jack.getName().toRawUTF8(), 1);
    ::setenv ("PARVANE_AUDIO_DEVICE_TYPE", "JACK", 1);
    auto shared = MySharedData::getInstance();
    auto& devices = shared->getAudioDeviceManager();

    {
        InProcessApp run;
        auto& app = *run.app;
        // Nothing saved by an earlier run of this process.
        for (const auto& name : { app.getApplicationName(), juce::String ("StandaloneProbe") })
            shared->getAppSettings (name).removeProperty ("audioDevice", nullptr);
        app.initialise ({});
        const juce::ScopeGuard stopAtEnd{ [&app]
                                          {
                                              if (app.getProcessor() != nullptr)
                                                  app.shutdown();
                                          } };
        ASSERT_NE (run.made.get(), nullptr);
        shared->setSelectedPlugin (run.made.get());
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);

        // The user turns the input device off.
        auto setup = devices.getAudioDeviceSetup();
        ASSERT_TRUE (setup.inputDeviceName.isNotEmpty());
        setup.inputDeviceName = {};
        ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());
        // Its change message reaches the shared data, which keeps the setup.
        parvane::test::runUntil ([] { return false; }, 300);
    }

    {
        InProcessApp run;
        auto& app = *run.app;
        app.initialise ({});
        const juce::ScopeGuard stopAtEnd{ [&app]
                                          {
                                              if (app.getProcessor() != nullptr)
                                                  app.shutdown();
                                          } };
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (devices.getAudioDeviceSetup().inputDeviceName.isEmpty())
            << devices.getAudioDeviceSetup().inputDeviceName;
        EXPECT_TRUE (devices.getAudioDeviceSetup().outputDeviceName.isNotEmpty());
    }
    ::unsetenv ("PARVANE_AUDIO_DEVICE_TYPE");
    ::unsetenv ("JACK_DEFAULT_SERVER");
    scratch.deleteRecursively();
}

} // namespace
