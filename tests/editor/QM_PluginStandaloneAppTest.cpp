#include "editor/QM_PluginStandaloneApp.h"

#include "editor/AP_Editor.h"
#include "editor/EditorTestSupport.h"
#include "editor/JourneyTestSupport.h"
#include "editor/SessionSaveTestSupport.h"
#include "support/FolderMeeting.h"
#include "support/MessageLoop.h"
#include "support/SpawnedProcess.h"
#include "support/TestEnvironment.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "content_ui/PresetSavePanel.h"
#include "engine/ParvaneProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <limits>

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
    using Factory = std::function<InternalPlugin*()>;

    explicit InProcessApp (Factory makeProbe = []() -> InternalPlugin*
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
            [&probe]() -> InternalPlugin*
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

// ---- Quitting while a save writes -----------------------------------------------------------------

// The name of the process's part of QM_PluginStandaloneAppQuit (below), which runs it in a process of
// its own: the application's quit ends the message loop of its whole process for good.
constexpr const char* quitChildTest = "QM_PluginStandaloneAppQuitChild.DISABLED_SavesThenQuitsInAProcessOfItsOwn";

// The program, started on JACK's dummy driver, with decks 1 and 3 holding three-minute takes that no
// file holds yet; the user saves the whole session from the header as "Whole Session" and at once
// quits through the way named in PARVANE_QUIT_WAY: the window's close button ("closeButton"), or the
// system's quit request, SIGTERM ("signal"); "failing" closes the window while a save goes on that
// cannot write its preset once its takes are written. Then the application's loop runs to its quit
// message, and shutdown() ends everything. Checked afterwards, on the disk.
TEST (QM_PluginStandaloneAppQuitChild, DISABLED_SavesThenQuitsInAProcessOfItsOwn)
{
    const auto way = juce::SystemStats::getEnvironmentVariable ("PARVANE_QUIT_WAY", {});
    ASSERT_TRUE (way == "closeButton" || way == "signal" || way == "failing") << way;
    auto shared = MySharedData::getInstance();
    // Signed in as far as the save panel asks (the content service stays out of reach).
    shared->getUserData().setProperty ("id", 7, nullptr);
    const auto mediaFolder = userMediaFolder().getChildFile ("7");
    // Failing: the takes are written, but a regular file stands where the program's presets folder
    // should be, so the preset cannot be written once they are.
    const auto presetsFolder = userPresetsFolder().getChildFile ("Parvane");
    if (way == "failing")
        ASSERT_TRUE (presetsFolder.getParentDirectory().createDirectory() &&
                     presetsFolder.replaceWithText ("not a folder"));

    std::array<int, 2> lengths{};
    juce::StringArray noticesWhileShown, noticesWhileHidden;
    {
        InProcessApp run ([]() -> InternalPlugin* { return new ParvaneProcessor(); });
        auto& app = *run.app;
        app.initialise ({});
        // The audio stops before the processor goes, whatever the test's outcome.
        const juce::ScopeGuard stopAtEnd{ [&app]
                                          {
                                              if (app.getProcessor() != nullptr)
                                                  app.shutdown();
                                          } };
        auto* top = dynamic_cast<ParvaneProcessor*> (app.getProcessor());
        ASSERT_NE (top, nullptr);
        auto* window = app.getWindow();
        ASSERT_NE (window, nullptr);
        auto* editor = dynamic_cast<AP_Editor*> (window->getContentComponent());
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (parvane::test::runUntil ([] { return MySharedData::getInstance()->getSampleRate() > 0.0; }));

        const auto rate = shared->getSampleRate();
        lengths = { (int) (rate * 180.0), (int) (rate * 179.0) };
        ASSERT_TRUE (parvane::test::giveTwoDecksTakes (*top, lengths));
        ToastMessage::setPresenter ([&, window] (const juce::String& text)
                                    { (window->isVisible() ? noticesWhileShown : noticesWhileHidden).add (text); });

        // The takes' writes wait at the creation of their folder until the quit has been asked for
        // (this disk is far quicker than a user's hand): the quit certainly comes while they write.
        parvane::test::ScopedFolderMeeting writesHeld (mediaFolder, std::numeric_limits<int>::max(), 60000);
        parvane::test::Mouse mouse;
        ASSERT_TRUE (mouse.click (editor->getLayout().saveButton));
        ASSERT_TRUE (parvane::test::runUntil (
            [] { return !parvane::test::openWindows<PresetSavePanel> ("Save Preset").empty(); }));
        auto* panel = parvane::test::openWindows<PresetSavePanel> ("Save Preset").front();
        panel->nameField.setText ("Whole Session");
        ASSERT_TRUE (panel->saveButton.isEnabled());
        ASSERT_TRUE (mouse.click (panel->saveButton));
        ASSERT_EQ (panel->saveButton.getButtonText(), "writing audio...");

        bool isWritingAtQuit = false;
        if (way == "signal")
        {
            isWritingAtQuit = top->isWritingMedia();
            ::raise (SIGTERM);
        }
        else
        {
            // The panel's darkened screen lies over the whole work area: a click around the panel
            // closes it (the save goes on), and the window's close button is then in reach.
            auto* screen = panel->findParentComponentOfClass<Screen>();
            ASSERT_NE (screen, nullptr);
            ASSERT_TRUE (mouse.click (*screen, { 4, 4 }, parvane::test::Mouse::leftButton()));
            ASSERT_TRUE (parvane::test::runUntil ([] { return parvane::test::findOnDesktop<Screen>() == nullptr; }));
            auto* close = window->getCloseButton();
            ASSERT_NE (close, nullptr);
            isWritingAtQuit = top->isWritingMedia();
            ASSERT_TRUE (mouse.click (*close));
        }
        ASSERT_TRUE (isWritingAtQuit) << "the takes were written before the quit: it had nothing to wait for";
        // Once the quit is taken up (the signal within 100 ms), the window stays while the save goes
        // on, and says so.
        parvane::test::runUntil ([&] { return window->getName().contains ("saving") || !window->isVisible(); });
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->getName().contains ("saving")) << window->getName();
        writesHeld.release();

        // The application's own loop, to its quit message (or, should it never come, a stop after two
        // minutes).
        juce::Timer::callAfterDelay (120000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
        app.shutdown();
        ToastMessage::setPresenter (nullptr);
    }

    const auto saved = parvane::test::readSavedSession ("Whole Session", lengths);
    const auto notices = noticesWhileShown.joinIntoString ("|") + " / " + noticesWhileHidden.joinIntoString ("|");
    if (way == "failing")
    {
        // Nothing is saved, and the window said so before it went.
        EXPECT_FALSE (saved.exists);
        EXPECT_TRUE (presetsFolder.existsAsFile());
        EXPECT_TRUE (noticesWhileShown.joinIntoString ("|").contains ("Whole Session could not be written")) << notices;
        return;
    }
    ASSERT_TRUE (saved.exists) << notices;
    EXPECT_NE (saved.takes[0], saved.takes[1]);
    for (size_t k = 0; k < 2; ++k)
    {
        EXPECT_TRUE (saved.takes[k].isAChildOf (mediaFolder)) << saved.takes[k].getFullPathName();
        EXPECT_TRUE (saved.whole[k]) << saved.takes[k].getFullPathName();
    }
    // Nothing else is left in the media folder: no part of a take, no temporary file.
    EXPECT_EQ (mediaFolder.findChildFiles (juce::File::findFiles, true, "*").size(), 2);
}

class QM_PluginStandaloneAppQuit : public testing::TestWithParam<const char*>
{
};

// Quitting the program while the header's save writes two decks' takes: the save finishes before the
// program ends, by each way of quitting, and a save that fails says so before the program ends.
TEST_P (QM_PluginStandaloneAppQuit, WhileTheHeadersSaveWritesTheSaveFinishesFirst)
{
    const auto scratch =
        parvane::test::scratchDirectory().getChildFile (juce::String ("standalone-quit-") + GetParam());
    ASSERT_TRUE (scratch.createDirectory());
    parvane::test::DummyJackServer jack (scratch.getChildFile ("jackd.log"));
    if (!jack.isReady())
        GTEST_SKIP() << "no JACK server on the dummy driver";

    const juce::String sanitizerOptions (std::getenv ("ASAN_OPTIONS") != nullptr ? std::getenv ("ASAN_OPTIONS") : "");
    const auto output = scratch.getChildFile ("child.log");
    {
        parvane::test::SpawnedProcess child (
            { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
              "--gtest_also_run_disabled_tests", juce::String ("--gtest_filter=") + quitChildTest },
            { juce::String ("PARVANE_QUIT_WAY=") + GetParam(), "JACK_DEFAULT_SERVER=" + jack.getName(),
              "PARVANE_AUDIO_DEVICE_TYPE=JACK",
              // The child runs its one test whichever shard of the suite this process is.
              "GTEST_TOTAL_SHARDS=1", "GTEST_SHARD_INDEX=0",
              // Xlib and the audio libraries are unloaded before the sanitiser's exit-time leak check,
              // which cannot then tell their process-lifetime tables from leaks.
              "ASAN_OPTIONS=" + sanitizerOptions + ":detect_leaks=0" },
            output);
        ASSERT_TRUE (child.started());
        ASSERT_TRUE (child.waitForExit (300000)) << output.loadFileAsString().getLastCharacters (6000);
        EXPECT_EQ (child.getExitCode(), 0) << output.loadFileAsString().getLastCharacters (6000);
    }
    EXPECT_TRUE (output.loadFileAsString().contains ("[  PASSED  ] 1 test"))
        << output.loadFileAsString().getLastCharacters (6000);
    scratch.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Ways, QM_PluginStandaloneAppQuit, testing::Values ("closeButton", "signal", "failing"),
                          [] (const testing::TestParamInfo<const char*>& info) { return std::string (info.param); });

} // namespace
