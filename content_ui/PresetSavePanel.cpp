/*
 * Shows the form that saves a processor's current preset under the pack "User" and then watches
 * the save. The constructor fills the fields from a copy of the processor's preset data. save()
 * checks the name, writes the fields into fresh preset data, hands that to the processor and
 * starts a PresetSaveJob. If the job has to wait, follow() keeps a weak reference to it and polls
 * it by timer until the reference turns null, which is how the panel learns that the save is over.
 * The same reference decides whether the form is locked and what the button says.
 */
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
constexpr const char* writingText = "writing audio...";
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

    // "preset_name" wins over "name", so the field may start with a text other than the "name"
    // that save() later compares with.
    auto name = snapshot.getProperty ("preset_name").toString();
    if (name.isEmpty())
        name = snapshot.getProperty ("name").toString();
    setUpField (nameField, "name", name);
    nameField.addListener (this);

    // Ids start at 1 because a juce::ComboBox keeps 0 for "nothing selected". Blank pack names use
    // up no id, so with the packs "A", "" and "B" the entry "User" gets id 3.
    int id = 1;
    for (const auto& pack : processorToUse.getPackNames())
        if (pack.isNotEmpty())
            packBox.addItem (pack, id++);
    packBox.addItem ("User", id);
    packBox.setEditableText (false);
    // The box only displays the target: save() writes the pack "User" whatever is listed here.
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

    // A save of this processor's that goes on (from a panel closed since) is shown until it is done.
    if (auto* job = PresetSaveJob::findFor (processorToUse))
        follow (job, false);
}

PresetSavePanel::~PresetSavePanel()
{
    // A save going on is not this panel's to cut: it goes on.
    stopTimer();
    nameField.removeListener (this);
    saveButton.removeListener (this);
}

bool PresetSavePanel::isWritingMedia() const noexcept
{
    const auto* job = followedJob.get();
    return job != nullptr && job->getStage() == PresetSaveJob::Stage::writingMedia;
}

bool PresetSavePanel::isUploading() const noexcept
{
    const auto* job = followedJob.get();
    return job != nullptr && job->getStage() == PresetSaveJob::Stage::uploadingMedia;
}

juce::String PresetSavePanel::checkName (const juce::String& typed)
{
    // The text is trimmed before the conversion and looked at trimmed again after it, so a name of
    // which only blanks remain counts as missing and does not reach checkPresetName.
    const auto displayName = makeDisplayName (typed.trim());
    if (displayName.trim().isEmpty())
        return "You must name the preset";
    if (const auto problem = checkPresetName (displayName); problem.isNotEmpty())
        return "\"" + displayName + "\" cannot name a preset (" + problem + ")";
    return {};
}

PresetSavePanel::SaveOutcome PresetSavePanel::save()
{
    if (isSaving())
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
    // isSaving() above covers the job this panel follows; this look-up also catches a save of the
    // same processor that was started elsewhere.
    if (p->isBusy() || PresetSaveJob::findFor (*p) != nullptr)
        return SaveOutcome::busy;

    // The data is taken anew from the processor, since the snapshot dates from the opening of the
    // panel and only filled the fields.
    auto meta = p->getPresetMeta().createCopy();
    const auto displayName = makeDisplayName (typed.trim());
    // Under another name the preset must not keep the ids of the entry it came from. A preset
    // "Bass" with an id, saved as "Bass 2", loses all four keys; saved as "Bass" again it keeps
    // them.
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
    // Two decimals are fixed, so version 1.5 is stored as "1.50".
    meta.setProperty ("product_version", juce::String (p->getVersion(), 2), nullptr);

    // The preset's own data (what the file is written from), then its index entry.
    p->adoptPresetMeta (meta);
    p->loadPresetFromReply (meta, true);

    switch (PresetSaveJob::start (*p, displayName))
    {
        case PresetSaveJob::Outcome::failed:
            return SaveOutcome::failed;
        case PresetSaveJob::Outcome::saved:
            setVisible (false);
            return SaveOutcome::saved;
        case PresetSaveJob::Outcome::goesOn:
            break;
    }
    // The job is looked up again because start() returns just an outcome. Should it be gone
    // already, the first timer tick finds a null reference and ends the save as usual.
    follow (PresetSaveJob::findFor (*p), true);
    return isWritingMedia() ? SaveOutcome::writing : SaveOutcome::uploading;
}

void PresetSavePanel::follow (PresetSaveJob* job, bool hidesWhenDone)
{
    followedJob = job;
    hidesWhenSaveEnds = hidesWhenDone;
    for (auto* c : std::initializer_list<juce::Component*>{ &nameField, &tagsField, &commentsField, &saveButton })
        c->setEnabled (false);
    showProgress();
    startTimer (progressCheckMs);
}

void PresetSavePanel::showProgress()
{
    // The text follows the job's stage at each tick. resized() is called for its side effect: it
    // sets whether the button is enabled.
    saveButton.setButtonText (isWritingMedia() ? writingText : uploadingText);
    resized();
}

void PresetSavePanel::endSave()
{
    stopTimer();
    // The reference has to be cleared before resized(), which enables the button only when
    // isSaving() is false. That is also why the save button is missing from the list below.
    followedJob = nullptr;
    for (auto* c : std::initializer_list<juce::Component*>{ &nameField, &tagsField, &commentsField })
        c->setEnabled (true);
    saveButton.setButtonText (saveText);
    resized();
    // A panel that only showed a save started elsewhere stays open, with its form usable again.
    if (hidesWhenSaveEnds)
        setVisible (false);
}

void PresetSavePanel::timerCallback()
{
    if (followedJob == nullptr)
        endSave();
    else
        showProgress();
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
    // Captions are placed relative to the fields, so a field moved in resized() takes its caption
    // along.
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
    // This is the one place that enables the button, so whatever changes followedJob must call
    // resized() afterwards.
    saveButton.setEnabled (sharedData->isLoggedIn() && !isSaving());
    saveButton.setBounds (10, commentsField.getBottom() + 4, w - 20, 30);
    // The box hangs from the bottom edge: at the default height of 420 it runs from 316 to 416,
    // clear of the button, which ends at 259.
    userInfo.setBounds (10, h - 104, w - 20, 100);
}

void PresetSavePanel::open (InternalPlugin& processor)
{
    new Screen (new SettingsWindow ("Save Preset", new PresetSavePanel (processor), 1.25f, &processor));
}
