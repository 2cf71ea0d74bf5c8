#include "hosting/PluginWindow.h"

#include "base/ThreadChecks.h"
#include "frame/InternalPlugin.h"

namespace
{
constexpr int titleBarHeightPixels = 15;

// Creation order; message thread only.
juce::Array<PluginWindow*>& openWindows()
{
    static juce::Array<PluginWindow*> windows;
    return windows;
}

juce::AudioProcessorEditor* makeEditor (juce::AudioProcessor& processor, int windowType)
{
    juce::AudioProcessorEditor* editor = nullptr;

    // The system's own effects (not the top processor) get a fresh editor for every window, so they
    // can also show in their slot's row. For other processors an editor that is already active
    // belongs to someone else (a window owns the editor it shows), so the processor then gets a
    // generic editor here rather than a second owner of that one.
    auto* internal = dynamic_cast<InternalPlugin*> (&processor);
    if (windowType == PluginWindow::ownEditor && processor.hasEditor())
    {
        if (internal != nullptr && !internal->isTopLevel())
            editor = internal->createEditor();
        else if (processor.getActiveEditor() == nullptr)
            editor = processor.createEditorIfNeeded();
    }

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (processor);

    editor->setName (processor.getName());
    return editor;
}
} // namespace

PluginWindow* PluginWindow::getOrCreateWindowFor (juce::AudioProcessor* processor, int windowType)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_THREAD

    if (processor == nullptr)
        return nullptr;

    auto& windows = openWindows();
    for (int i = windows.size(); --i >= 0;)
    {
        auto* window = windows.getUnchecked (i);
        if (&window->processor == processor && window->windowType == windowType)
        {
            window->toFront (true);
            return window;
        }
    }

    auto* window = new PluginWindow (*processor, makeEditor (*processor, windowType), windowType);
    windows.add (window);
    return window;
}

void PluginWindow::closeWindowsFor (juce::AudioProcessor* processor)
{
    // The message thread, or a thread holding its lock (a host destroying its processor elsewhere).
    PARVANE_ASSERT_MESSAGE_THREAD();

    auto& windows = openWindows();
    for (int i = windows.size(); --i >= 0;)
        if (i < windows.size() && &windows.getUnchecked (i)->processor == processor)
            delete windows.getUnchecked (i);
}

void PluginWindow::closeAllWindows()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_THREAD

    auto& windows = openWindows();
    while (!windows.isEmpty())
        delete windows.getLast();
}

int PluginWindow::getNumOpenWindows()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_THREAD
    return openWindows().size();
}

PluginWindow::PluginWindow (juce::AudioProcessor& processorToShow, juce::AudioProcessorEditor* editor, int type)
    : DocumentWindow (editor->getName(), juce::Colours::black, minimiseButton | closeButton, true)
    , processor (processorToShow)
    , windowType (type)
{
    setTitleBarHeight (titleBarHeightPixels);
    // The window is fitted to the editor, so the editor keeps the size it asked for.
    setContentOwned (editor, true);
    setVisible (true);
    setAlwaysOnTop (true);
    setBroughtToFrontOnMouseClick (true);
    centreWithSize (getWidth(), getHeight());
    toFront (true);
}

PluginWindow::~PluginWindow()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        processor.editorBeingDeleted (editor);

    openWindows().removeFirstMatchingValue (this);
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    delete this;
}
