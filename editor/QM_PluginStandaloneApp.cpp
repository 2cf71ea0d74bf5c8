#include "editor/QM_PluginStandaloneApp.h"

#include "context/MySharedData.h"
#include "editor/XEventWake.h"
#include "frame/InternalPlugin.h"
#include "hosting/PluginScannerWorker.h"
#include "presets/PresetSaveJob.h"
#include "widgets/DisplayWindow.h"

#include <csignal>
#include <cstdio>

namespace
{
// Set by SIGTERM or SIGINT; the message thread's timer turns it into a quit.
std::atomic<bool> quitSignalled{ false };

extern "C" void noteQuitSignal (int)
{
    quitSignalled.store (true);
}
} // namespace

// ---- Helpers -----------------------------------------------------------------------------------

class QM_PluginStandaloneApp::CountingCallback : public juce::AudioIODeviceCallback
{
public:
    explicit CountingCallback (juce::AudioIODeviceCallback& target)
        : inner (target)
    {
    }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        inner.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
        blocks.fetch_add (1, std::memory_order_relaxed);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { inner.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { inner.audioDeviceStopped(); }
    void audioDeviceError (const juce::String& message) override { inner.audioDeviceError (message); }

    std::atomic<long long> blocks{ 0 };

private:
    juce::AudioIODeviceCallback& inner;
};

// ---- Window ------------------------------------------------------------------------------------

QM_Plugin_Standalone_Window::QM_Plugin_Standalone_Window (const juce::String& title, juce::Component* editor)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons, true)
    , shared (MySharedData::getInstance())
{
    setTitleBarHeight (titleBarHeight);
    setResizable (true, false);
    const int width = editor != nullptr ? editor->getWidth() : 0;
    const int height = editor != nullptr ? editor->getHeight() : 0;
    centreWithSize (juce::jmax (width, minimumWidth), juce::jmax (height, minimumHeight));
    setWantsKeyboardFocus (true);
    if (editor != nullptr)
    {
        setContentOwned (editor, true);
        editor->resized();
    }
    setVisible (true);
}

QM_Plugin_Standalone_Window::~QM_Plugin_Standalone_Window()
{
    shared = nullptr;
    clearContentComponent();
}

void QM_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

// ---- Life cycle --------------------------------------------------------------------------------

QM_PluginStandaloneApp::QM_PluginStandaloneApp (ProcessorFactory factory)
    : makeProcessor (std::move (factory))
    , shared (MySharedData::getInstance())
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
}

QM_PluginStandaloneApp::~QM_PluginStandaloneApp()
{
    // shutdown has detached the audio; what is left goes in the order that keeps every pointer
    // valid: the shared data, the player, the window with the editor, then the processor.
    stopTimer();
    window = nullptr;
    processor = nullptr;
    shared = nullptr;
}

const juce::String QM_PluginStandaloneApp::getApplicationVersion()
{
    if (auto* top = dynamic_cast<InternalPlugin*> (processor.get()))
        return juce::String (top->getVersion(), 2);
    return juce::String (0.0f, 2);
}

void QM_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    // A scan worker serves its coordinator only: no device, no processor, no window.
    if (runPluginScannerWorker (commandLine))
    {
        isScanWorker = true;
        return;
    }

    juce::Desktop::getInstance().setOrientationsEnabled (15);

    openAudioDevice();
    auto& devices = shared->getAudioDeviceManager();
    devices.addChangeListener (this);
    listening = true;

    // The top processor, made as a standalone instance (it then calls itself an instrument and
    // runs the shared transport by itself).
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (makeProcessor != nullptr ? makeProcessor() : nullptr);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
    {
        quit();
        return;
    }

    const auto setup = devices.getAudioDeviceSetup();
    if (setup.sampleRate > 0.0)
        shared->setSampleRateAndBlockSize (setup.sampleRate, setup.bufferSize);

    if (auto* top = dynamic_cast<InternalPlugin*> (processor.get()))
        top->setTopLevel (true);
    // The shared transport is the processor's play head: the device's player then installs none of
    // its own, and the frame advances the transport block by block.
    processor->setPlayHead (&shared->playHead);

    player.setProcessor (processor.get());
    addMidiInputCallbacks();
    callback = std::make_unique<CountingCallback> (player);
    devices.addAudioCallback (callback.get());

    window = std::make_unique<QM_Plugin_Standalone_Window> (processor->getName(), processor->createEditorIfNeeded());

    std::signal (SIGTERM, noteQuitSignal);
    std::signal (SIGINT, noteQuitSignal);
    startTimer (100);

    const auto quitAfter = juce::SystemStats::getEnvironmentVariable ("PARVANE_QUIT_AFTER_SECONDS", {});
    if (quitAfter.isNotEmpty())
        juce::Timer::callAfterDelay (juce::jmax (0, (int) (quitAfter.getDoubleValue() * 1000.0)),
                                     []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
}

void QM_PluginStandaloneApp::openAudioDevice()
{
    auto& devices = shared->getAudioDeviceManager();
    const auto wantedType = juce::SystemStats::getEnvironmentVariable ("PARVANE_AUDIO_DEVICE_TYPE", {});
    if (wantedType.isNotEmpty())
        devices.setCurrentAudioDeviceType (wantedType, true);

    // A saved setup wins; without one the device opens at the program's rate and block size.
    const bool hasSavedSetup = shared->getAppSettings (getApplicationName()).hasProperty ("audioDevice");
    shared->initAudioDevice (2, 2);
    if (!hasSavedSetup || wantedType.isNotEmpty())
    {
        auto setup = devices.getAudioDeviceSetup();
        setup.sampleRate = preferredSampleRate;
        setup.bufferSize = preferredBlockSize;
        devices.setAudioDeviceSetup (setup, true);
    }
}

void QM_PluginStandaloneApp::addMidiInputCallbacks()
{
    auto& devices = shared->getAudioDeviceManager();
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        devices.addMidiInputDeviceCallback (input.identifier, &player);
}

void QM_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (shared == nullptr || source != &shared->getAudioDeviceManager())
        return;
    const auto setup = shared->getAudioDeviceManager().getAudioDeviceSetup();
    if (setup.sampleRate > 0.0)
        shared->setSampleRateAndBlockSize (setup.sampleRate, setup.bufferSize);
    // No prepare here: the device's restart had the player prepare the processor already, with the
    // audio stopped, and this message may arrive while the new device plays a block, whose work
    // and dry buffers a prepare would reallocate and whose players and sides it would reset.
    addMidiInputCallbacks();
}

void QM_PluginStandaloneApp::timerCallback()
{
    if (quitSignalled.exchange (false))
        systemRequestedQuit();
    if (isWaitingToQuit)
        continueQuitting();
    // Without it a close request could wait unseen in Xlib's queue (see XEventWake).
    if (window != nullptr)
        XEventWake::poke (*window);
}

void QM_PluginStandaloneApp::shutdown()
{
    stopTimer();
    std::signal (SIGTERM, SIG_DFL);
    std::signal (SIGINT, SIG_DFL);
    if (isScanWorker)
    {
        endPluginScannerWorker();
        return;
    }

    if (shared != nullptr)
    {
        auto& devices = shared->getAudioDeviceManager();
        if (listening)
            devices.removeChangeListener (this);
        listening = false;
        // The audio stops reaching the processor before anything of it goes.
        if (callback != nullptr)
            devices.removeAudioCallback (callback.get());
        devices.removeMidiInputDeviceCallback ({}, &player);
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            devices.removeMidiInputDeviceCallback (input.identifier, &player);
    }
    if (auto* p = player.getCurrentProcessor())
        p->suspendProcessing (true);
    player.setProcessor (nullptr);
    if (shared != nullptr)
        shared->getAudioDeviceManager().closeAudioDevice();

    if (juce::SystemStats::getEnvironmentVariable ("PARVANE_QUIT_AFTER_SECONDS", {}).isNotEmpty() &&
        callback != nullptr)
    {
        std::printf ("Processed %lld audio blocks\n", callback->blocks.load());
        std::fflush (stdout);
    }

    // The editor goes with the window, before the processor it shows.
    window = nullptr;
    if (processor != nullptr)
        processor->setPlayHead (nullptr);
    processor = nullptr;
    callback = nullptr;
}

void QM_PluginStandaloneApp::systemRequestedQuit()
{
    if (isWaitingToQuit)
        return;
    // The message loop ends with the quit, and with it everything a save still needs of this thread
    // (its notices, the chains' states, the preset it writes once its takes are whole): a save that
    // writes on this computer finishes first. Nothing is asked: the user asked to quit.
    if (PresetSaveJob::finishBeforeQuitting())
    {
        isWaitingToQuit = true;
        failedSavesBeforeQuit = PresetSaveJob::getFailedSaveCount();
        if (window != nullptr)
            window->setName (getApplicationName() + " - saving before quitting...");
        return;
    }
    quitNow();
}

void QM_PluginStandaloneApp::continueQuitting()
{
    // A save started meanwhile is given its time too.
    PresetSaveJob::finishBeforeQuitting();
    if (PresetSaveJob::isFinishing())
        return;
    // A save that failed has said so: its notice stays on the window for its time.
    if (quitAfterNoticeAt == 0 && PresetSaveJob::getFailedSaveCount() != failedSavesBeforeQuit)
        quitAfterNoticeAt =
            juce::jmax (1u, juce::Time::getMillisecondCounter() + (juce::uint32) DisplayWindow::durationMs);
    if (quitAfterNoticeAt != 0 && (juce::int32) (quitAfterNoticeAt - juce::Time::getMillisecondCounter()) > 0)
        return;
    isWaitingToQuit = false;
    quitNow();
}

void QM_PluginStandaloneApp::quitNow()
{
    if (window != nullptr)
        window->setVisible (false);
    quit();
}
