#pragma once

#include "content_ui/UserInfoBox.h"
#include "frame/InternalPlugin.h"
#include "presets/PresetSaveJob.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_ComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InternalPlugin;
class MySharedData;

// The form that names, describes and saves the current preset of a processor into the user's own
// pack "User", adds it to the processor's index and, when someone is signed in, shares it through
// the content service with the processor's own media (a deck's clip, an impulse of the user's).
//
// The hints "name", "tags" and "comments" are shown in empty fields but are never their text, so an
// untouched field saves nothing. A blank name, or one that cannot name a file of its own (separators,
// "..", control characters), is refused with a notice before anything is written; the file is then
// written by the processor inside its User pack folder only, through a temporary file, and copies of
// the same name in other packs are left alone.
//
// Saving goes on by itself (PresetSaveJob) whenever it has to wait, while the panel says so, and
// the window goes on answering meanwhile. A recording of the processor's that has no file yet is
// written first ("writing audio..."), and the preset once it is there. Someone signed in shares the
// preset: media the store does not hold yet go up first ("uploading audio..."); the store's clip
// then becomes the preset's asset, the file is written again with it and the preset is shared,
// naming the clip. A refused or failed upload says so and shares nothing (the local save stands).
// Closing the panel meanwhile cuts nothing: the save the user asked for is finished, or a notice
// says what was not done. The panel hides itself when the save it started is done; a panel opened
// while a save of its processor goes on shows that save, and takes no other until it is done.
//
// Owned by its settings overlay. Message thread.
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        private juce::Timer
{
public:
    explicit PresetSavePanel (InternalPlugin& processor);
    ~PresetSavePanel() override;

    // Why a typed name cannot be saved, or empty text when it can.
    static juce::String checkName (const juce::String& typed);

    enum class SaveOutcome
    {
        refused,  // a notice says why
        busy,     // the processor is loading or saving, or a save of its goes on: ignored
        failed,   // the processor could not write the file (it says why)
        saved,    // written, and shared when someone is signed in; the panel has hidden itself
        writing,  // the processor's recording is being written; the preset is saved (and shared)
                  // once it is there, and the panel hides itself when the save is done
        uploading // written; the media go up, and the panel hides itself when the save is done
    };
    SaveOutcome save();

    // Whether the panel shows a save that goes on, and whether that save writes the processor's
    // audio or waits for its media to reach the store (or for the processor to take them).
    bool isSaving() const noexcept { return followedJob != nullptr; }
    bool isWritingMedia() const noexcept;
    bool isUploading() const noexcept;

    // Opens a panel for the processor in a settings overlay titled "Save Preset".
    static void open (InternalPlugin& processor);

    QM_ComboBox packBox{ "pack" };
    juce::TextEditor nameField{ "name" }, tagsField{ "tags" }, commentsField{ "comments" };
    juce::TextButton saveButton{ "save" };
    // The area below the form that shows who the preset is by.
    UserInfoBox userInfo{ -1 };

    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 420;
    // How often the panel looks how the save it shows goes on.
    static constexpr int progressCheckMs = 100;

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override { toFront (true); }
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Shows the save that goes on for the processor until it is done; hidesWhenDone: this panel
    // started it.
    void follow (PresetSaveJob* job, bool hidesWhenDone);
    void showProgress();
    // The save shown is done: the form is the form again, and the panel hides when it started it.
    void endSave();
    void timerCallback() override;

    std::shared_ptr<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor; // may go first: a save then does nothing
    juce::ValueTree snapshot;
    juce::WeakReference<PresetSaveJob> followedJob;
    bool hidesWhenSaveEnds = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
