#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>

class MySharedData;

// The standalone program: opens the audio device (two inputs, two outputs; 44100 Hz and 512
// samples unless a device setup was saved), creates the top processor as a standalone instance,
// runs it top level on the shared transport, routes every MIDI input to it and shows its editor in
// the main window. Started as a plug-in scan worker it serves the coordinator and nothing else.
//
// For scripted runs: PARVANE_AUDIO_DEVICE_TYPE names the device type to open (for example "JACK"),
// PARVANE_QUIT_AFTER_SECONDS quits after that long and prints how many audio blocks were processed.
//
// Message thread throughout.
class QM_PluginStandaloneApp : public juce::JUCEApplication
{
public:
    // Makes the top processor (the plug-in entry); called once, with the wrapper type set to
    // standalone.
    using ProcessorFactory = std::function<juce::AudioProcessor*()>;

    explicit QM_PluginStandaloneApp (ProcessorFactory factory);
    ~QM_PluginStandaloneApp() override;

    const juce::String getApplicationName() override { return "Parvane"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    static constexpr double preferredSampleRate = 44100.0;
    static constexpr int preferredBlockSize = 512;
    static constexpr int minimumWidth = 500;
    static constexpr int minimumHeight = 200;

private:
    class MainWindow;
    // Counts the device's callbacks around the processor player (for scripted runs).
    class CountingCallback;

    void openAudioDevice();

    ProcessorFactory makeProcessor;
    bool isScanWorker = false;
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioProcessorPlayer player;
    std::unique_ptr<CountingCallback> callback;
    std::unique_ptr<MainWindow> window;
};
