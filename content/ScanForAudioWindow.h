#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryManager;

// The "Scan for Audio" panel: the user's scan folders and a "Scan" button, greyed with "scanning"
// while the manager's scan runs (polled every 100 ms). Message thread.
class ScanForAudioUI : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    static constexpr int widthPixels = 350;
    static constexpr int heightPixels = 420;

    explicit ScanForAudioUI (LibraryManager& owner);
    ~ScanForAudioUI() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    juce::FileSearchPathListComponent& getFolderList() { return folderList; }
    juce::TextButton& getScanButton() { return scanButton; }

private:
    LibraryManager& manager;
    juce::FileSearchPathListComponent folderList;
    juce::TextButton scanButton{ "Scan" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

// The window around ScanForAudioUI. It deletes itself when closed; the manager closes any still open
// when it goes, so no window outlives its manager. Message thread.
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    // Creates, shows and registers a window with the manager; the window owns itself.
    static ScanForAudioWindow* open (LibraryManager& manager);

    void closeButtonPressed() override;

private:
    explicit ScanForAudioWindow (LibraryManager& manager);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
