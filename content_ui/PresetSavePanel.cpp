#include "content_ui/PresetSavePanel.h"

#include "base/DisplayName.h"
#include "base/ToastMessage.h"
#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "presets/PresetFiles.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
constexpr const char* saveText = "save";
constexpr const char* uploadingText = "uploading audio...";

void setUpField (juce::TextEditor& field, const juce::String& hint, const juce::String& text)
{
    field.setTextToShowWhenEmpty (hint, juce::Colours::grey);
    // A stored value equal to its hint is one an older save took from an untouched field.
    field.setText (text == hint ? juce::String() : text, juce::dontSendNotification);
}
} // namespace

PresetSavePanel::PresetSavePanel (InternalPlugin& processorToUse)
    : sharedData (processorToUse.sharedData)
    , processor (&processorToUse)
    , snapshot (processorToUse.getPresetMeta().createCopy())
{
    // The store look-up is queued: opening the panel never waits for the network.
    if (!snapshot.hasProperty ("userId"))
        processorToUse.requestPresetInfo (false);

    auto name = snapshot.getProperty ("preset_name").toString();
    if (name.isEmpty())
        name = snapshot.getProperty ("name").toString();
    setUpField (nameField, "name", name);
    nameField.addListener (this);

    int id = 1;
    for (const auto& pack : processorToUse.getPackNames())
        if (pack.isNotEmpty())
            packBox.addItem (pack, id++);
    packBox.addItem ("User", id);
    packBox.setEditableText (false);
    packBox.setEnabled (false);
    packBox.setSelectedId (id, juce::sendNotificationAsync);

    setUpField (tagsField, "tags", snapshot.getProperty ("tags").toString());
    setUpField (commentsField, "comments", snapshot.getProperty ("comments").toString());
    commentsField.setMultiLine (true, true);
    saveButton.addListener (this);

    userInfo.setUserInfo (sharedData->getUserData());

    for (auto* c : std::initializer_list<juce::Component*>{ &nameField, &packBox, &tagsField, &commentsField,
                                                            &saveButton, &userInfo })
        addAndMakeVisible (c);
    setSize (defaultWidth, defaultHeight);
}

PresetSavePanel::~PresetSavePanel()
{
    stopTimer();
    // Cuts an upload still on its way; what it would have told this panel is dropped.
    mediaClient.reset();
    nameField.removeListener (this);
    saveButton.removeListener (this);
}

juce::String PresetSavePanel::checkName (const juce::String& typed)
{
    const auto displayName = makeDisplayName (typed.trim());
    if (displayName.trim().isEmpty())
        return "You must name the preset";
    if (const auto problem = checkPresetName (displayName); problem.isNotEmpty())
        return "\"" + displayName + "\" cannot name a preset (" + problem + ")";
    return {};
}

PresetSavePanel::SaveOutcome PresetSavePanel::save()
{
    if (isUploading())
        return SaveOutcome::busy;

    const auto typed = nameField.getText();
    if (const auto problem = checkName (typed); problem.isNotEmpty())
    {
        ToastMessage::show (problem);
        return SaveOutcome::refused;
    }
    auto* p = processor.get();
    if (p == nullptr)
        return SaveOutcome::failed;
    if (p->isBusy())
        return SaveOutcome::busy;

    auto meta = p->getPresetMeta().createCopy();
    const auto displayName = makeDisplayName (typed.trim());
    if (displayName != meta.getProperty ("name").toString())
        for (const auto* key : { "id", "AssetId", "userId", "pack_id" })
            meta.removeProperty (key, nullptr);

    meta.setProperty ("name", displayName, nullptr);
    meta.setProperty ("preset_name", displayName, nullptr);
    meta.setProperty ("tags", tagsField.getText(), nullptr);
    meta.setProperty ("group", "", nullptr);
    meta.setProperty ("comments", commentsField.getText(), nullptr);
    meta.setProperty ("pack", "User", nullptr);
    meta.setProperty ("product_name", p->getName(), nullptr);
    meta.setProperty ("product_version", juce::String (p->getVersion(), 2), nullptr);

    // The preset's own data first (what the file is written from), then its index entry. The local
    // save comes first, whatever happens to the sharing.
    p->adoptPresetMeta (meta);
    p->loadPresetFromReply (meta, true);
    if (!p->savePresetFile())
        return SaveOutcome::failed;
    if (const auto file = findPresetFileByName (p, displayName); file.existsAsFile())
        p->addPresetFromFile (file);
    p->startPresetSearch();

    if (sharedData->isLoggedIn())
    {
        // A shared preset is only whole with the audio it plays (a deck's clip, Mirebell's impulse):
        // media the store does not hold yet go first, and the preset is shared once they are there.
        if (const auto media = p->getMediaToUpload(); media.file != juce::File())
        {
            startMediaUpload (media, displayName);
            return SaveOutcome::uploading;
        }
        share (*p, displayName);
    }
    setVisible (false);
    return SaveOutcome::saved;
}

void PresetSavePanel::share (InternalPlugin& p, const juce::String& displayName)
{
    const auto file = findPresetFileByName (&p, displayName);
    if (file.existsAsFile() && p.apiAdaptor != nullptr)
        p.apiAdaptor->uploadPreset (p.getPresetMeta(), file, false);
}

void PresetSavePanel::startMediaUpload (const InternalPlugin::MediaToUpload& media, const juce::String& displayName)
{
    uploadingMedia = media;
    uploadingName = displayName;
    uploadOutcome.reset();
    takeAttempts = 0;
    mediaClient = std::make_unique<API_Adaptor>();
    mediaClient->setUserData (sharedData->getUserData());

    for (auto* c : std::initializer_list<juce::Component*>{ &nameField, &tagsField, &commentsField, &saveButton })
        c->setEnabled (false);
    saveButton.setButtonText (uploadingText);
    startTimer (processorCheckMs);

    MediaUpload::start (*mediaClient, media.file, media.pack,
                        [safe = juce::Component::SafePointer<PresetSavePanel> (this),
                         number = ++uploadsStarted] (const MediaUpload::Outcome& outcome)
                        {
                            // Only the upload this panel still waits for.
                            if (safe != nullptr && safe->mediaClient != nullptr && safe->uploadsStarted == number)
                                safe->mediaUploaded (outcome);
                        });
}

void PresetSavePanel::mediaUploaded (const MediaUpload::Outcome& outcome)
{
    mediaClient.reset();
    uploadOutcome = outcome;
    finishUpload();
}

void PresetSavePanel::finishUpload()
{
    auto* p = processor.get();
    if (p == nullptr || !uploadOutcome.has_value())
    {
        endSave();
        return;
    }

    const auto name = uploadingName;
    juce::String whyNotShared;
    if (!uploadOutcome->wasTaken())
    {
        whyNotShared = "its audio could not be uploaded (" + uploadOutcome->problem + ")";
    }
    else if (p->getPresetName() != name)
    {
        whyNotShared = "another preset was loaded before its audio had been uploaded";
    }
    else if (p->isBusy() || !p->takeUploadedMedia (uploadingMedia, uploadOutcome->clip))
    {
        // A load or save under way ends within moments: the timer tries again.
        if (++takeAttempts < maxTakeAttempts)
            return;
        whyNotShared = "the processor stayed busy after its audio had been uploaded";
    }
    else if (!p->savePresetFile())
    {
        whyNotShared = "it could not be written again with its audio";
    }

    if (whyNotShared.isNotEmpty())
    {
        ToastMessage::show ("\"" + name + "\" is saved on this computer, but " + whyNotShared +
                            ", so it was not shared.");
    }
    else
    {
        // The file names the clip now: the index and the store get that one.
        if (const auto file = findPresetFileByName (p, name); file.existsAsFile())
            p->addPresetFromFile (file);
        share (*p, name);
    }
    endSave();
}

void PresetSavePanel::endSave()
{
    stopTimer();
    mediaClient.reset();
    uploadOutcome.reset();
    for (auto* c : std::initializer_list<juce::Component*>{ &nameField, &tagsField, &commentsField })
        c->setEnabled (true);
    saveButton.setButtonText (saveText);
    resized();
    setVisible (false);
}

void PresetSavePanel::timerCallback()
{
    // The processor went (its effect was removed) while its media went up: nothing is left to share.
    if (processor.get() == nullptr)
        endSave();
    else if (uploadOutcome.has_value())
        finishUpload();
}

void PresetSavePanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        save();
}

void PresetSavePanel::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.4f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const auto x = nameField.getX() + 10;
    const auto width = juce::jmax (0, nameField.getWidth() - 20);
    const auto caption = [&] (const char* text, int y)
    { g.drawText (text, x, y, width, 15, juce::Justification::centredLeft, false); };
    caption ("Title ", nameField.getY() - 17);
    caption ("Pack", packBox.getY() - 15);
    caption ("Tags", tagsField.getY() - 15);
    caption ("Comments ", commentsField.getY() - 15);
    caption ("Preset by ", userInfo.getY() - 16);
}

void PresetSavePanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    nameField.setBounds (10, 30, w - 20, 20);
    packBox.setBounds (10, 75, w - 20, 20);
    tagsField.setBounds (10, 120, w - 20, 20);
    commentsField.setBounds (10, 165, w - 20, 60);
    saveButton.setEnabled (sharedData->isLoggedIn() && !isUploading());
    saveButton.setBounds (10, commentsField.getBottom() + 4, w - 20, 30);
    userInfo.setBounds (10, h - 104, w - 20, 100);
}

void PresetSavePanel::open (InternalPlugin& processor)
{
    new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (processor), 1.25f, &processor));
}
