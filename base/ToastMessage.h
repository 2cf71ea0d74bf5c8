#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Short on-screen notices ("Mapped ...", " Waiting for Midi ", "Preset Saved").
//
// The framework does not draw them: the widget layer installs a presenter that shows the text in
// its transient window. Until one is installed (tests, headless runs) notices are only recorded.
// Every notice is recorded in a short history, which is what tests read.
class ToastMessage
{
public:
    using Presenter = std::function<void (const juce::String&)>;

    // Message thread. Records the text and hands it to the presenter. Not for the audio thread:
    // code there hands its text to the message thread first.
    static void show (const juce::String& text);

    // Message thread, once at start-up by the widget layer.
    static void setPresenter (Presenter presenter);

    // Any thread: the most recent notices, oldest first (at most historySize).
    static juce::StringArray getRecentTexts();
    static void clearRecentTexts();

    static constexpr int historySize = 32;
};

// Any thread: shows a short notice (see ToastMessage). From other threads the notice is posted to
// the message thread.
void showToastMessage (const juce::String& text);
