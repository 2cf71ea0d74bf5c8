#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The desktop window that shows the editor of a processor hosted in an effect slot: the processor's
// own editor, or JUCE's generic parameter editor when it has none. A process-wide list of the open
// windows lets a second request for the same processor bring its window to the front, and lets the
// slots close a processor's windows before they replace or delete it.
//
// A window does not own its processor and must not outlive it: whoever deletes a processor closes
// its windows first (closeWindowsFor). Message thread only.
class PluginWindow final : public juce::DocumentWindow
{
public:
    enum WindowType
    {
        ownEditor = 0, // the processor's own editor, falling back to the generic one
        genericEditor = 1
    };

    // Message thread. The open window for this processor and type, brought to the front, or a new
    // one; null for a null processor.
    static PluginWindow* getOrCreateWindowFor (juce::AudioProcessor* processor, int windowType = ownEditor);

    // Message thread. Deletes every open window of the processor, newest first.
    static void closeWindowsFor (juce::AudioProcessor* processor);

    // Message thread. Deletes every open plug-in window, newest first.
    static void closeAllWindows();

    // Message thread. How many plug-in windows are open.
    static int getNumOpenWindows();

    // Message thread. Tells the processor its editor goes, leaves the list, deletes the editor.
    ~PluginWindow() override;

    // Message thread. Deletes the window.
    void closeButtonPressed() override;

    // Message thread.
    juce::AudioProcessor& getProcessor() const noexcept { return processor; }
    int getWindowType() const noexcept { return windowType; }

private:
    PluginWindow (juce::AudioProcessor& processorToShow, juce::AudioProcessorEditor* editor, int type);

    juce::AudioProcessor& processor;
    const int windowType;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
