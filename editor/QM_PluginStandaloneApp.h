#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>

class MySharedData;

// The main window of the standalone program: the top processor's editor as its content, the window
// following the editor's size. Its close button asks the application to quit. Message thread.
class QM_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    // Takes ownership of editor (may be null). Centred as if the editor were at least 500 by 200,
    // then sized to the editor.
    QM_Plugin_Standalone_Window (const juce::String& title, juce::Component* editor);
    ~QM_Plugin_Standalone_Window() override;

    void closeButtonPressed() override;

    static constexpr int minimumWidth = 500, minimumHeight = 200, titleBarHeight = 20;

private:
    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_Plugin_Standalone_Window)
};

// The standalone program: opens the audio device (two inputs, two outputs; 44100 Hz and 512
// samples unless a device setup was saved), creates the top processor as a standalone instance,
// runs it top level on the shared transport, routes the enabled MIDI inputs to it and shows its
// editor in the main window. Started as a plug-in scan worker it serves the coordinator and nothing
// else. A device change is taken up by the player, which prepares the processor when the device
// restarts, with the audio stopped; the change message that follows only records the new setup and
// registers new MIDI inputs, and never prepares the processor while the device plays it.
//
// It quits from the window's close button, on the system's quit request and on SIGTERM or SIGINT
// (taken up by the message thread within 100 ms). A preset save that is writing its files when the
// quit is asked for finishes first: the window stays, its title saying so, and the program quits
// once the files are written (PresetSaveJob::maxFinishWaitMs at most), asking nothing; a save that
// fails meanwhile says so, and its notice stays on the window for its time before the program ends.
// Shutdown stops the audio before anything goes: the player leaves the device, the processor leaves
// the player, then the window (with the editor) and the processor are deleted.
//
// For scripted runs: PARVANE_AUDIO_DEVICE_TYPE names the device type to open (for example "JACK"),
// PARVANE_QUIT_AFTER_SECONDS quits after that long and prints how many audio blocks were processed.
//
// Message thread throughout.
class QM_PluginStandaloneApp : public juce::JUCEApplication, public juce::ChangeListener, private juce::Timer
{
public:
    // Makes the top processor (the plug-in entry); called once, with the wrapper type set to
    // standalone.
    using ProcessorFactory = std::function<juce::AudioProcessor*()>;

    explicit QM_PluginStandaloneApp (ProcessorFactory factory);
    ~QM_PluginStandaloneApp() override;

    const juce::String getApplicationName() override { return "Parvane"; }
    // The processor's version with two decimals.
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    bool backButtonPressed() override { return false; }

    // The device manager's changes: adopts the new setup's rate and block size, registers new MIDI
    // inputs.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Registers the player for every enabled MIDI input (registrations already made are ignored).
    void addMidiInputCallbacks();

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    QM_Plugin_Standalone_Window* getWindow() const noexcept { return window.get(); }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

    static constexpr double preferredSampleRate = 44100.0;
    static constexpr int preferredBlockSize = 512;

private:
    // Counts the device's callbacks around the processor player (for scripted runs).
    class CountingCallback;

    void openAudioDevice();
    // Polls the quit request left by the signal handler, and a quit that waits for a save.
    void timerCallback() override;
    // A quit that waits for a save: quits once no save writes on this computer and a failure's
    // notice has been shown for its time.
    void continueQuitting();
    // Hides the window and ends the message loop.
    void quitNow();

    ProcessorFactory makeProcessor;
    bool isScanWorker = false;
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioProcessorPlayer player;
    std::unique_ptr<CountingCallback> callback;
    std::unique_ptr<QM_Plugin_Standalone_Window> window;
    bool listening = false;
    // A quit asked for while a save writes: the failed saves counted when it was asked, and, once a
    // save has failed, when the notice has been shown long enough (millisecond counter, 0: not yet).
    bool isWaitingToQuit = false;
    int failedSavesBeforeQuit = 0;
    juce::uint32 quitAfterNoticeAt = 0;
};
