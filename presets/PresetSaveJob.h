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
// What cannot be done is said in a notice (and the log), and what was saved stays: a refused or
// failed upload, or the processor going meanwhile, leaves the preset saved on this computer but not
// shared.
//
// A save that writes on this computer (steps 1 and 2) finishes before its processor goes or the
// program ends: the processor's destructor finishes it (finishFor: it waits for the media files,
// then writes the preset naming them), and the standalone program's quit waits for it
// (finishBeforeQuitting). Neither waits longer than maxFinishWaitMs from when it was first asked to
// finish: a write that is not done by then is stopped by its clip (its file is never left in part),
// and the preset is not written, so no preset names a file that is not whole. An upload (step 3) is
// cut by either: the preset stays saved on this computer.
//
// Lifetime: a job that has to wait owns itself. It is deleted when it ends, when its processor
// finishes it, and at shutdown. At most one job runs for a processor. Message thread.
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

    // Any thread but the audio thread (a host may delete an instance on its own), from the destructor
    // of a processor that writes media, before anything of it goes: the job of that processor, if
    // any, ends now, under the message manager's lock off the message thread. One writing media
    // waits for the files (up to maxFinishWaitMs from when it was first asked to finish), then
    // writes the preset naming them; it shares nothing.
    static void finishFor (InternalPlugin& processor);
    // Message thread: quitting, the jobs that write on this computer are to finish within
    // maxFinishWaitMs from now (when none was asked before); true when there is such a job.
    static bool finishBeforeQuitting();
    // Message thread: a job still writes on this computer (its media, or its preset) and has time
    // left to finish.
    static bool isFinishing();
    // Message thread: how many saves ended without writing their preset, since the program started.
    static int getFailedSaveCount() noexcept;

    // How long a save is given to finish its files once its processor goes or the program quits.
    // The takes of four decks of an hour each are written in well under that by a local disk.
    static constexpr int maxFinishWaitMs = 60000;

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
    // finishFor's work on this job; deletes it.
    void finishNow (InternalPlugin& p);
    // Says why, when there is something to say, and deletes the job.
    void end (const juce::String& notice = {});
    // A save that wrote no preset: counted, said (when there is something to say), and deleted.
    void fail (const juce::String& notice = {});

    juce::WeakReference<InternalPlugin> processor;
    const juce::String name;
    Stage stage = Stage::writingMedia;
    int takeAttempts = 0;
    // The time (millisecond counter) by which its files must be written once it was asked to finish;
    // not asked while unset.
    std::optional<juce::uint32> finishBy;
    InternalPlugin::MediaToUpload uploadingMedia;
    std::optional<MediaUpload::Outcome> uploadOutcome;
    // The upload's own client, so that a long upload holds up none of the processor's requests; its
    // going (with the job) cuts the upload.
    std::unique_ptr<API_Adaptor> mediaClient;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetSaveJob)
    JUCE_DECLARE_NON_COPYABLE (PresetSaveJob)
};
