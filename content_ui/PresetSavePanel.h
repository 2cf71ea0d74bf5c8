#pragma once

#include "content/API_Adaptor.h"
#include "content/MediaUpload.h"
#include "content_ui/UserInfoBox.h"
#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_ComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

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
// Sharing. The preset is saved on this computer first. When its media are not in the store yet,
// they go up on the panel's own client while the panel shows "uploading" and the window goes on
// answering; the store's clip then becomes the preset's asset, the file is written again with it and
// the preset is shared, naming the clip. A refused or failed upload says so and shares nothing (the
// local save stands). Closing the panel, or the processor going, cuts the upload.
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
        busy,     // the processor is loading or saving, or this panel's upload runs: ignored
        failed,   // the processor could not write the file (it says why)
        saved,    // written, and shared when someone is signed in; the panel has hidden itself
        uploading // written; the media go up, and the panel finishes (and hides itself) when they land
    };
    SaveOutcome save();

    // Whether a save waits for its media to reach the store (or for the processor to take them).
    bool isUploading() const noexcept { return mediaClient != nullptr || uploadOutcome.has_value(); }

    // Opens a panel for the processor in a settings overlay titled "Save Preset".
    static void open (InternalPlugin& processor);

    QM_ComboBox packBox{ "pack" };
    juce::TextEditor nameField{ "name" }, tagsField{ "tags" }, commentsField{ "comments" };
    juce::TextButton saveButton{ "save" };
    // The area below the form that shows who the preset is by.
    UserInfoBox userInfo{ -1 };

    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 420;
    // While an upload runs the panel looks this often whether its processor is still there, and,
    // once the media are in the store, whether the processor can take them (it may be loading);
    // after this many looks it gives up.
    static constexpr int processorCheckMs = 100;
    static constexpr int maxTakeAttempts = 50;

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override { toFront (true); }
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // The shareable preset: uploaded with the asset its meta names now.
    void share (InternalPlugin& p, const juce::String& displayName);
    void startMediaUpload (const InternalPlugin::MediaToUpload& media, const juce::String& displayName);
    void mediaUploaded (const MediaUpload::Outcome& outcome);
    // Once the media are in the store: the processor takes them, writes the preset again and shares
    // it; or the user learns why not. Waits (returns) while the processor is busy.
    void finishUpload();
    // Ends the save (cutting an upload that still runs) and hides the panel.
    void endSave();
    void timerCallback() override;

    std::shared_ptr<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor; // may go first: a save then does nothing
    juce::ValueTree snapshot;

    // While media go up: what, for which preset name, which upload, and how it went.
    InternalPlugin::MediaToUpload uploadingMedia;
    juce::String uploadingName;
    int uploadsStarted = 0;
    std::optional<MediaUpload::Outcome> uploadOutcome;
    int takeAttempts = 0;
    // The upload's own client: the panel's going (and so the client's) cuts the upload. Last, so that
    // it goes first.
    std::unique_ptr<API_Adaptor> mediaClient;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
