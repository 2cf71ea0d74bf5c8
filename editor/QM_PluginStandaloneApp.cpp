#include "editor/QM_PluginStandaloneApp.h"

#include "frame/InternalPlugin.h"
#include "context/MySharedData.h"
#include "hosting/PluginScannerWorker.h"

#include <cstdio>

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

class QM_PluginStandaloneApp::MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (const juce::String& title, juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        if (editor != nullptr)
        {
            editor->setSize (juce::jmax (minimumWidth, editor->getWidth()),
                             juce::jmax (minimumHeight, editor->getHeight()));
            setContentOwned (editor, true);
        }
        else
        {
            setSize (minimumWidth, minimumHeight);
        }
        setResizable (true, false);
        setResizeLimits (minimumWidth, minimumHeight, 10000, 10000);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};

// ---- Life cycle --------------------------------------------------------------------------------

QM_PluginStandaloneApp::QM_PluginStandaloneApp (ProcessorFactory factory)
    : makeProcessor (std::move (factory))
{
}

QM_PluginStandaloneApp::~QM_PluginStandaloneApp() = default;

void QM_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    // A scan worker serves its coordinator only: no device, no processor, no window.
    if (runPluginScannerWorker (commandLine))
    {
        isScanWorker = true;
        return;
    }

    sharedData = MySharedData::getInstance();

    // The top processor, made as a standalone instance (it then calls itself an instrument and
    // runs the shared transport by itself).
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (makeProcessor != nullptr ? makeProcessor() : nullptr);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
    {
        quit();
        return;
    }
    if (auto* top = dynamic_cast<InternalPlugin*> (processor.get()))
        top->setTopLevel (true);
    // The shared transport is the processor's play head: the device's player then installs none of
    // its own, and the frame advances the transport block by block.
    processor->setPlayHead (&sharedData->playHead);

    openAudioDevice();

    auto& devices = sharedData->getAudioDeviceManager();
    player.setProcessor (processor.get());
    callback = std::make_unique<CountingCallback> (player);
    devices.addAudioCallback (callback.get());
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        devices.setMidiInputDeviceEnabled (input.identifier, true);
    devices.addMidiInputDeviceCallback ({}, &player);

    window = std::make_unique<MainWindow> (getApplicationName(), processor->createEditorIfNeeded());

    const auto quitAfter = juce::SystemStats::getEnvironmentVariable ("PARVANE_QUIT_AFTER_SECONDS", {});
    if (quitAfter.isNotEmpty())
        juce::Timer::callAfterDelay (juce::jmax (0, (int) (quitAfter.getDoubleValue() * 1000.0)),
                                     [] { juce::JUCEApplicationBase::quit(); });
}

void QM_PluginStandaloneApp::openAudioDevice()
{
    auto& devices = sharedData->getAudioDeviceManager();
    const auto wantedType = juce::SystemStats::getEnvironmentVariable ("PARVANE_AUDIO_DEVICE_TYPE", {});
    if (wantedType.isNotEmpty())
        devices.setCurrentAudioDeviceType (wantedType, true);

    // A saved setup wins; without one the device opens at the program's rate and block size.
    const auto settingsName = getApplicationName();
    const bool hasSavedSetup = sharedData->getAppSettings (settingsName).hasProperty ("audioDevice");
    sharedData->initAudioDevice (2, 2);
    if (!hasSavedSetup || wantedType.isNotEmpty())
    {
        auto setup = devices.getAudioDeviceSetup();
        setup.sampleRate = preferredSampleRate;
        setup.bufferSize = preferredBlockSize;
        devices.setAudioDeviceSetup (setup, true);
    }

    const auto setup = devices.getAudioDeviceSetup();
    if (setup.sampleRate > 0.0)
        sharedData->setSampleRateAndBlockSize (setup.sampleRate, setup.bufferSize);
}

void QM_PluginStandaloneApp::shutdown()
{
    if (isScanWorker)
    {
        endPluginScannerWorker();
        return;
    }

    // The editor goes with the window; the processor must let go of it first.
    if (processor != nullptr)
        if (auto* editor = processor->getActiveEditor())
            processor->editorBeingDeleted (editor);
    window = nullptr;
    if (sharedData != nullptr)
    {
        auto& devices = sharedData->getAudioDeviceManager();
        devices.removeMidiInputDeviceCallback ({}, &player);
        if (callback != nullptr)
            devices.removeAudioCallback (callback.get());
        devices.closeAudioDevice();
    }
    player.setProcessor (nullptr);

    if (juce::SystemStats::getEnvironmentVariable ("PARVANE_QUIT_AFTER_SECONDS", {}).isNotEmpty() &&
        callback != nullptr)
    {
        std::printf ("Processed %lld audio blocks\n", callback->blocks.load());
        std::fflush (stdout);
    }

    if (processor != nullptr)
        processor->setPlayHead (nullptr);
    processor = nullptr;
    callback = nullptr;
    sharedData = nullptr;
}

void QM_PluginStandaloneApp::systemRequestedQuit()
{
    quit();
}
