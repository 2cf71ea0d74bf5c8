#pragma once

#include "content/API_Adaptor.h"
#include "content/MediaUpload.h"
#include "frame/InternalPlugin.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <optional>

// A preset save asked for by the user (the save panel), carried to its end whether or not the panel
// stays open:
//  1. Audio of the processor's own that no file holds (a deck's recording or stacked layers; every
//     deck's for the top processor) is written to a file away from the message thread
//     (InternalPlugin::startWritingMedia), so that the preset names it.
//  2. The preset file is written, added to the processor's index, and the index searched again.
//  3. Someone signed in: media the store does not hold yet go up on the job's own client, away from
//     the message thread; the store's clip becomes the preset's asset, the file is written again
//     with it, and the preset is shared naming it. Without such media the preset is shared at once.
// What cannot be done is said in a notice, and what was saved stays: a refused or failed upload, or
// the processor going meanwhile, leaves the preset saved on this computer but not shared.
//
// Lifetime: a job that has to wait owns itself. It is deleted when it ends, and at shutdown (which
// cuts what is under way). At most one job runs for a processor. Message thread.
class PresetSaveJob : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    enum class Stage
    {
        writingMedia,
        uploadingMedia
    };

    enum class Outcome
    {
        failed, // nothing was written (a notice or the processor says why)
        saved,  // written, and shared when someone is signed in; nothing goes on
        goesOn  // the job goes on by itself (findFor finds it until it ends)
    };

    // Saves the processor's current preset, whose meta the caller has set, under its display name.
    // The processor must have no job running (findFor).
    static Outcome start (InternalPlugin& processor, const juce::String& displayName);

    // The job running for that processor, or null.
    static PresetSaveJob* findFor (const InternalPlugin& processor);

    // Whether a job writes its preset file on the calling thread. Its processor's media were written
    // for it before (startWritingMedia; audio that changed afterwards belongs to the next save), so
    // the preset names them as they stand and nothing is written again on the message thread. Any
    // thread.
    static bool isSavingWrittenMedia() noexcept;

    Stage getStage() const noexcept { return stage; }
    const juce::String& getPresetName() const noexcept { return name; }

    // While a job waits it looks this often whether its processor is still there, whether its media
    // have been written, and, once they are in the store, whether the processor can take them (it may
    // be loading); after maxTakeAttempts looks at a busy processor it gives up.
    static constexpr int checkIntervalMs = 100;
    static constexpr int maxTakeAttempts = 50;

private:
    PresetSaveJob (InternalPlugin& processor, const juce::String& displayName);
    ~PresetSaveJob() override;

    Outcome begin();
    // The processor's preset file written under isSavingWrittenMedia.
    static bool savePresetFile (InternalPlugin& p);
    // Once the media have their files: the preset is written, then shared.
    Outcome saveAndShare (InternalPlugin& p);
    void share (InternalPlugin& p);
    void startUpload (const InternalPlugin::MediaToUpload& media);
    void mediaUploaded (const MediaUpload::Outcome& outcome);
    // Each ends the job (deleting it) unless it has to wait: the timer calls it again.
    void finishWriting (InternalPlugin& p);
    void finishUpload (InternalPlugin& p);
    void timerCallback() override;
    // Says why, when there is something to say, and deletes the job.
    void end (const juce::String& notice = {});

    juce::WeakReference<InternalPlugin> processor;
    const juce::String name;
    Stage stage = Stage::writingMedia;
    int takeAttempts = 0;
    InternalPlugin::MediaToUpload uploadingMedia;
    std::optional<MediaUpload::Outcome> uploadOutcome;
    // The upload's own client, so that a long upload holds up none of the processor's requests; its
    // going (with the job) cuts the upload.
    std::unique_ptr<API_Adaptor> mediaClient;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetSaveJob)
    JUCE_DECLARE_NON_COPYABLE (PresetSaveJob)
};
