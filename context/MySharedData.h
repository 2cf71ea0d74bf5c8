#pragma once

#include "context/CustomPlayHead.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ObjectWithParamArray;
class InternalPlugin;
class MidiParam;
class AutoMod;
class LibraryManager;

// The state that every processor, strip, editor and widget of a process shares: the account tree
// and its file "user", the per-name settings cache, the live processors and the selections, the
// known plug-ins with "plugins.xml", the shared keyboard, the internal transport, the process-wide
// sample rate and block size, the recent-MIDI ring, two shared images and the debug switches.
//
// One instance per process, handed out as a shared pointer; the last holder destroys it and a
// later request builds a fresh one, which reads its files again. Construction never asks for the
// instance itself (it runs inside the holder's lock), and it makes nothing that does.
//
// Threads: getInstance and the lists' accessors on any thread; files, settings and selection on the
// message thread (or whichever single thread drives a test); the audio thread only reads the flags,
// the sample rate and the transport and writes the recent-MIDI ring.
class MySharedData : public juce::ChangeBroadcaster,
                     public juce::ApplicationCommandTarget,
                     private juce::ChangeListener,
                     private juce::ValueTree::Listener
{
public:
    // Any thread: the live instance, or a new one.
    static std::shared_ptr<MySharedData> getInstance();
    // Any thread: the live instance, or null; never builds one.
    static std::shared_ptr<MySharedData> getExisting();

    ~MySharedData() override;

    // ---- Process-wide rate and block size (any thread) -----------------------------------------
    // The top-level processor's prepareToPlay and the standalone application write them; processors
    // and strips read them.
    std::atomic<double> sampleRate{ 44100.0 };
    std::atomic<int> blockSize{ 512 };

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }
    void setSampleRateAndBlockSize (double newSampleRate, int newBlockSize) noexcept;

    // Any thread. Samples in one bar of the internal transport: numerator beats of 4/denominator
    // quarter notes at its tempo and the shared sample rate. A tempo of 0, none or a non-finite one
    // counts as 120 bpm, others are kept within 20..999 bpm; the numerator is kept within 2..20; no
    // time signature counts as 4/4; a rate of 0 counts as 44100.
    int getSamplesPerBar() const;

    // ---- Debug switches and flags (any thread) --------------------------------------------------
    std::atomic<bool> showDebug{ false };
    std::atomic<bool> searchMayIdle{ true };
    // Link mode: while on, the next press on a parameter slider gives that parameter full depth
    // for the selected modulator instead of moving the slider. Set by the modulator tiles' link
    // buttons; the sliders glow in modAssignColour (message thread only) while the mode is on.
    std::atomic<bool> modAssignMode{ false };
    juce::Colour modAssignColour{ 0xff0000ff };
    std::atomic<bool> noGraphPainting{ false };
    std::atomic<bool> noAudioProcessing{ false };
    // Nothing sets it: no Solo control has an audible effect.
    std::atomic<bool> soloActive{ false };

    // ---- Account (message thread) ---------------------------------------------------------------
    // Stand-in e-mail of a user who is not logged in.
    static const juce::String notLoggedInEmail;

    juce::ValueTree getUserData() const { return userData; }
    int getUserId() const;
    juce::String getUserEmail() const;
    juce::String getUserName() const;
    bool isLoggedIn() const { return getUserId() != -1; }
    // True only for a logged-in account whose e-mail equals (ignoring case) one of the developer
    // identities. The identities are a setting ("developerAccounts" of the "Parvane" settings,
    // separated by commas or blanks); there are none by default.
    bool hasDeveloperRights();
    void logout();
    // Copies every property of the reply onto the account tree; a child of the reply replaces the
    // account's child of the same type (or is appended when there is none), so repeated replies do
    // not make the file grow.
    void mergeUserInfo (const juce::ValueTree& reply);
    // The store credit, kept as the service gives it (cents included).
    void setBalance (double balance);
    // Reads "user" from the user settings folder. A missing file gives a fresh tree; an unreadable
    // one is set aside and gives a fresh tree.
    void loadUserData();
    // Writes "user" (with "directory") through a temporary file. False when the write failed.
    bool saveUserData();

    // The folder the user last worked in ("directory" of the user file when it exists).
    juce::File contentDirectory;

    // ---- Per-name settings (message thread) -----------------------------------------------------
    // The cached settings tree of that name, read from "<name>.settings" on first use (an
    // unreadable file is set aside). All holders share the returned tree.
    juce::ValueTree getAppSettings (const juce::String& name);
    // Writes the cached tree of that name to its file through a temporary file.
    bool saveAppSettings (const juce::String& name);
    static juce::File getSettingsFile (const juce::String& name);

    // ---- Live processors and selection ----------------------------------------------------------
    // Any thread; the list is guarded by livePluginsLock. Not owned.
    void registerPlugin (ObjectWithParamArray* owner);
    void unregisterPlugin (ObjectWithParamArray* owner);
    bool isRegistered (ObjectWithParamArray* owner) const;
    juce::CriticalSection livePluginsLock;
    juce::Array<ObjectWithParamArray*> livePlugins;

    // Message thread.
    void setSelectedPlugin (InternalPlugin* plugin);
    InternalPlugin* getSelectedPlugin() const;
    juce::String getSelectedPluginName() const;
    // Sends a change message when the selection changes.
    void setSelectedModulator (AutoMod* modulator);
    AutoMod* getSelectedModulator() const;
    // Clears the selection without a change message (a tile whose pin goes off lays its row out
    // itself, and a broadcast would rebuild every row for nothing).
    void clearSelectedModulatorQuietly();
    void setLastTouchedParameter (MidiParam* parameter);
    MidiParam* getLastTouchedParameter() const;

    // ---- Known plug-ins (message thread) --------------------------------------------------------
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::Array<juce::PluginDescription> getEffectDescriptions() const;
    juce::Array<juce::PluginDescription> getInstrumentDescriptions() const;
    // Clears the list and adds the internal effects again.
    void resetKnownPlugins();
    // Writes "plugins.xml" through a temporary file (also done whenever the list changes).
    bool saveKnownPlugins();
    static juce::File getKnownPluginsFile();

    // ---- Shared keyboard, transport and recent MIDI ---------------------------------------------
    juce::MidiKeyboardState keyboardState;
    CustomPlayHead playHead;

    // The last MIDI messages of the top-level processors, for the MIDI monitor. Messages of up to
    // three bytes; longer ones (SysEx) are not recorded. Any number of audio threads write without
    // locking or allocating; readers get whole messages.
    static constexpr int recentMidiSize = 20;
    // Audio thread.
    void recordRecentMidi (const juce::MidiMessage& message) noexcept;
    // Any thread: the ring's messages, oldest first (placeholders until real messages arrive).
    juce::Array<juce::MidiMessage> getRecentMidi() const;
    // Any thread: only the messages that really arrived, oldest first (none on a fresh ring).
    juce::Array<juce::MidiMessage> getReceivedMidi() const;
    int getRecentMidiIndex() const noexcept { return (int) (recentMidiCount.load() % recentMidiSize); }

    // ---- Audio device (standalone program, message thread) --------------------------------------
    // Made on first use; its changes update the shared rate and block size and are stored as
    // "audioDevice" in the settings of the application's name (without an application, the
    // selected processor's), where initAudioDevice reads them.
    juce::AudioDeviceManager& getAudioDeviceManager();
    // Opens the saved device (or the default one) with these channel counts; negative counts take
    // the current device's active channels (1 input / 2 outputs without a device).
    void initAudioDevice (int numInputs, int numOutputs);

    // ---- Images (message thread) ----------------------------------------------------------------
    juce::Image edgeFadeMask;
    juce::Image greyNoise;
    static juce::Image makeEdgeFadeMask();

    // ---- Look and feel --------------------------------------------------------------------------
    // Message thread: makes the program's look and feel the default one unless it already is (and
    // not inside Apple's validation tool, whose executable name contains "auval"); see PaletteColours.
    void installStyleSheet();

    static bool isRunningInAuval();

    // ---- Content library ------------------------------------------------------------------------
    // Message thread. The process's one content library, the single writer of the library files.
    // Made with the instance when that is made on the message thread, else on first use.
    LibraryManager& getLibraryManager();
    bool hasLibraryManager() const noexcept { return libraryManager != nullptr; }

    // ---- Commands (message thread) --------------------------------------------------------------
    enum CommandIDs
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };
    // Null inside Apple's validation tool and when the instance was made off the message thread.
    juce::ApplicationCommandManager* getCommandManager() noexcept { return commandManager.get(); }
    // The page the "Download Plugins" command opens.
    static const char* const productsPageUrl;
    // Message thread. What opens a web page; the default browser unless replaced (tests replace it
    // so that no browser is started and nothing is sent).
    static std::function<bool (const juce::URL&)>& pageOpener();

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // ---- Crash log and dropped packs (any thread) -----------------------------------------------
    // "crashLog" in the user root: what the content client uploads and then deletes.
    static juce::File getCrashLogFile();
    // The crash handler: writes the trimmed stack back-trace to the crash log (8-bit, CRLF line
    // ends) through a temporary file. Best effort: it avoids the heap and buffered I/O itself, but
    // taking the back-trace allocates.
    static void writeCrashLog (void*);
    // Installs each "*.zip" dropped directly in the root into it once, then renames it to
    // "<name>.zip.installed" so that it is neither installed again nor overwrites later edits. A zip
    // that cannot be read or has an entry outside the root installs nothing, stays where it is and
    // is named in the returned problems.
    static juce::StringArray installPendingZips (const juce::File& root);
    // Deletes the files directly in the folder last changed more than minAge ago; younger ones may be
    // downloads of another instance still in progress. A folder that is a link, and links inside it,
    // are left alone.
    static void clearStaleUpdates (const juce::File& folder, juce::RelativeTime minAge);

private:
    MySharedData();
    juce::Array<juce::MidiMessage> readRecentMidi (bool receivedOnly) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void loadKnownPlugins();
    void attachMessageThreadListeners();

    juce::ValueTree userData{ "userData" };
    juce::ValueTree allSettings{ "ALLSettings" };
    juce::String getDeviceSettingsName() const;

    bool userDataBusy = false;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    bool listenersAttached = false;
    juce::String lastSavedKnownPlugins;

    juce::WeakReference<InternalPlugin> selectedPlugin;
    juce::WeakReference<AutoMod> selectedModulator;
    juce::WeakReference<MidiParam> lastTouchedParameter;

    // Each slot packs status, two data bytes and the length (0 = empty) into one word.
    std::array<std::atomic<std::uint32_t>, recentMidiSize> recentMidi;
    std::atomic<std::uint64_t> recentMidiCount{ 0 };

    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<LibraryManager> libraryManager;

    JUCE_DECLARE_NON_COPYABLE (MySharedData)
};
