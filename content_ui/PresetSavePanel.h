#pragma once

#include "content_ui/UserInfoBox.h"
#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_ComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class InternalPlugin;
class MySharedData;

// The form that names, describes and saves the current preset of a processor into the user's own
// pack "User", adds it to the processor's index and uploads it, with the processor's own media (a
// deck's clip, an impulse of the user's) when someone is signed in.
//
// The hints "name", "tags" and "comments" are shown in empty fields but are never their text, so an
// untouched field saves nothing. A blank name, or one that cannot name a file of its own (separators,
// "..", control characters), is refused with a notice before anything is written; the file is then
// written by the processor inside its User pack folder only, through a temporary file, and copies of
// the same name in other packs are left alone.
//
// Owned by its settings overlay. Message thread.
class PresetSavePanel : public ColorShiftingComponent, public juce::Button::Listener, public juce::TextEditor::Listener
{
public:
    explicit PresetSavePanel (InternalPlugin& processor);
    ~PresetSavePanel() override;

    // Why a typed name cannot be saved, or empty text when it can.
    static juce::String checkName (const juce::String& typed);

    enum class SaveOutcome
    {
        refused, // a notice says why
        busy,    // the processor is loading or saving: ignored
        failed,  // the processor could not write the file (it says why)
        saved
    };
    SaveOutcome save();

    // Opens a panel for the processor in a settings overlay titled "Save Preset".
    static void open (InternalPlugin& processor);

    QM_ComboBox packBox{ "pack" };
    juce::TextEditor nameField{ "name" }, tagsField{ "tags" }, commentsField{ "comments" };
    juce::TextButton saveButton{ "save" };
    // The area below the form that shows who the preset is by.
    UserInfoBox userInfo{ -1 };

    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 420;

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override { toFront (true); }
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::shared_ptr<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor; // may go first: a save then does nothing
    juce::ValueTree snapshot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
