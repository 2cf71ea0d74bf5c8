#include "presets/PresetSaveJob.h"

#include "base/ThreadChecks.h"
#include "base/ToastMessage.h"
#include "context/MySharedData.h"
#include "presets/PresetFiles.h"

namespace
{
// The jobs alive, so that a processor runs one at a time and a panel opened later finds its job.
juce::Array<PresetSaveJob*>& runningJobs()
{
    static juce::Array<PresetSaveJob*> jobs;
    return jobs;
}

juce::String notSaved (const juce::String& name, const juce::String& why)
{
    return "\"" + name + "\" was not saved: " + why + ".";
}

juce::String notShared (const juce::String& name, const juce::String& why)
{
    return "\"" + name + "\" is saved on this computer, but " + why + ", so it was not shared.";
}

thread_local bool isSavingOnThisThread = false;

// Saves that ended without writing their preset (message thread).
int failedSaves = 0;

bool hasTimeLeft (juce::uint32 finishBy)
{
    // Wrap-safe: the counter runs over after 49 days.
    return (juce::int32) (finishBy - juce::Time::getMillisecondCounter()) > 0;
}
} // namespace

PresetSaveJob::PresetSaveJob (InternalPlugin& p, const juce::String& displayName)
    : processor (&p)
    , name (displayName)
{
    runningJobs().add (this);
}

PresetSaveJob::~PresetSaveJob()
{
    stopTimer();
    runningJobs().removeFirstMatchingValue (this);
    // Cuts an upload still on its way (and the local copy of its clip).
    mediaClient.reset();
}

PresetSaveJob::Outcome PresetSaveJob::start (InternalPlugin& p, const juce::String& displayName)
{
    jassert (findFor (p) == nullptr);
    auto* job = new PresetSaveJob (p, displayName);
    const auto outcome = job->begin();
    if (outcome == Outcome::failed)
        ++failedSaves;
    if (outcome != Outcome::goesOn)
        delete job;
    return outcome;
}

bool PresetSaveJob::isSavingWrittenMedia() noexcept
{
    return isSavingOnThisThread;
}

bool PresetSaveJob::savePresetFile (InternalPlugin& p)
{
    const juce::ScopedValueSetter<bool> saving (isSavingOnThisThread, true);
    return p.savePresetFile();
}

PresetSaveJob* PresetSaveJob::findFor (const InternalPlugin& p)
{
    for (auto* job : runningJobs())
        if (job->processor.get() == &p)
            return job;
    return nullptr;
}

PresetSaveJob::Outcome PresetSaveJob::begin()
{
    auto& p = *processor;
    // A recording written here would hold the message thread for as long as a take of minutes takes
    // to write: it is written on the processor's own thread, and the preset once it is there.
    if (p.startWritingMedia())
    {
        stage = Stage::writingMedia;
        startTimer (checkIntervalMs);
        return Outcome::goesOn;
    }
    return saveAndShare (p);
}

PresetSaveJob::Outcome PresetSaveJob::saveAndShare (InternalPlugin& p)
{
    // The local save comes first, whatever happens to the sharing. A file not written is reported by
    // the processor.
    if (!savePresetFile (p))
        return Outcome::failed;
    if (const auto file = findPresetFileByName (&p, name); file.existsAsFile())
        p.addPresetFromFile (file);
    p.startPresetSearch();

    if (!p.sharedData->isLoggedIn())
        return Outcome::saved;

    // A shared preset is only whole with the audio it plays (a deck's clip, Mirebell's impulse): media
    // the store does not hold yet go first, and the preset is shared once they are there.
    if (const auto media = p.getMediaToUpload(); media.file != juce::File())
    {
        startUpload (media);
        return Outcome::goesOn;
    }
    share (p);
    return Outcome::saved;
}

void PresetSaveJob::share (InternalPlugin& p)
{
    const auto file = findPresetFileByName (&p, name);
    if (file.existsAsFile() && p.apiAdaptor != nullptr)
        p.apiAdaptor->uploadPreset (p.getPresetMeta(), file, false);
}

void PresetSaveJob::startUpload (const InternalPlugin::MediaToUpload& media)
{
    stage = Stage::uploadingMedia;
    uploadingMedia = media;
    uploadOutcome.reset();
    takeAttempts = 0;
    mediaClient = std::make_unique<API_Adaptor>();
    mediaClient->setUserData (processor->sharedData->getUserData());
    startTimer (checkIntervalMs);

    MediaUpload::start (*mediaClient, media.file, media.pack,
                        [job = juce::WeakReference<PresetSaveJob> (this)] (const MediaUpload::Outcome& outcome)
                        {
                            if (job != nullptr)
                                job->mediaUploaded (outcome);
                        });
}

void PresetSaveJob::mediaUploaded (const MediaUpload::Outcome& outcome)
{
    mediaClient.reset();
    uploadOutcome = outcome;
    // Without the processor the timer ends the job.
    if (auto* p = processor.get())
        finishUpload (*p);
}

void PresetSaveJob::finishWriting (InternalPlugin& p)
{
    if (p.isWritingMedia())
        return;

    juce::String whyNotSaved = p.getMediaWriteProblem();
    if (whyNotSaved.isEmpty() && p.getPresetName() != name)
        whyNotSaved = "another preset was loaded before its audio had been written";
    if (whyNotSaved.isEmpty() && p.isBusy())
    {
        // A load or save under way ends within moments: the timer looks again.
        if (++takeAttempts < maxTakeAttempts)
            return;
        whyNotSaved = "the processor stayed busy after its audio had been written";
    }
    if (whyNotSaved.isNotEmpty())
    {
        fail (notSaved (name, whyNotSaved));
        return;
    }

    takeAttempts = 0;
    const auto outcome = saveAndShare (p);
    if (outcome == Outcome::goesOn)
        return;
    // A preset the processor could not write: it has said why.
    if (outcome == Outcome::failed)
        fail();
    else
        end();
}

void PresetSaveJob::finishUpload (InternalPlugin& p)
{
    juce::String whyNotShared;
    if (!uploadOutcome->wasTaken())
    {
        whyNotShared = "its audio could not be uploaded (" + uploadOutcome->problem + ")";
    }
    else if (p.getPresetName() != name)
    {
        whyNotShared = "another preset was loaded before its audio had been uploaded";
    }
    else if (p.isBusy() || !p.takeUploadedMedia (uploadingMedia, uploadOutcome->clip))
    {
        // A load or save under way ends within moments: the timer tries again.
        if (++takeAttempts < maxTakeAttempts)
            return;
        whyNotShared = "the processor stayed busy after its audio had been uploaded";
    }
    else if (!savePresetFile (p))
    {
        whyNotShared = "it could not be written again with its audio";
    }

    if (whyNotShared.isNotEmpty())
    {
        end (notShared (name, whyNotShared));
        return;
    }

    // The file names the clip now: the index and the store get that one.
    if (const auto file = findPresetFileByName (&p, name); file.existsAsFile())
        p.addPresetFromFile (file);
    share (p);
    end();
}

void PresetSaveJob::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr)
    {
        // Its effect was removed, or its deck went with the whole instance: nothing is left to save
        // or share.
        if (stage == Stage::writingMedia)
            fail (notSaved (name, "its effect or deck went before its audio had been written"));
        else
            end (notShared (name, "its effect or deck went before its audio had been uploaded"));
        return;
    }
    if (stage == Stage::writingMedia)
        finishWriting (*p);
    else if (uploadOutcome.has_value())
        finishUpload (*p);
}

// ---- Finishing before the processor or the program goes ------------------------------------------

void PresetSaveJob::finishFor (InternalPlugin& p)
{
    const auto finish = [&p]
    {
        if (auto* job = findFor (p))
            job->finishNow (p);
    };
    if (ThreadChecks::mayUseMessageThreadState())
    {
        finish();
        return;
    }
    const juce::MessageManagerLock lock;
    finish();
}

bool PresetSaveJob::finishBeforeQuitting()
{
    bool isAnyWriting = false;
    for (auto* job : runningJobs())
        if (job->stage == Stage::writingMedia)
        {
            if (!job->finishBy.has_value())
                job->finishBy = juce::Time::getMillisecondCounter() + (juce::uint32) maxFinishWaitMs;
            isAnyWriting = true;
        }
    return isAnyWriting;
}

bool PresetSaveJob::isFinishing()
{
    for (auto* job : runningJobs())
        if (job->stage == Stage::writingMedia && (!job->finishBy.has_value() || hasTimeLeft (*job->finishBy)))
            return true;
    return false;
}

int PresetSaveJob::getFailedSaveCount() noexcept
{
    return failedSaves;
}

void PresetSaveJob::finishNow (InternalPlugin& p)
{
    stopTimer();
    if (stage != Stage::writingMedia)
    {
        // Saved on this computer already; the upload goes with the job.
        end (notShared (name, "it was closed before its audio had been uploaded"));
        return;
    }

    if (!finishBy.has_value())
        finishBy = juce::Time::getMillisecondCounter() + (juce::uint32) maxFinishWaitMs;
    // The files are written on the decks' own threads, which need nothing of this one.
    while (p.isWritingMedia() && hasTimeLeft (*finishBy))
        juce::Thread::sleep (5);

    juce::String whyNotSaved;
    if (p.isWritingMedia())
        whyNotSaved = "it was closed before its audio had been written";
    if (whyNotSaved.isEmpty())
        whyNotSaved = p.getMediaWriteProblem();
    if (whyNotSaved.isEmpty() && p.getPresetName() != name)
        whyNotSaved = "another preset was loaded before its audio had been written";
    // Nothing is waited for here: a load or save under way may itself be waiting for this thread.
    if (whyNotSaved.isEmpty() && p.isBusy())
        whyNotSaved = "it was closed while a preset was being loaded";
    if (whyNotSaved.isNotEmpty())
    {
        fail (notSaved (name, whyNotSaved));
        return;
    }
    if (!savePresetFile (p))
    {
        fail();
        return;
    }
    if (const auto file = findPresetFileByName (&p, name); file.existsAsFile())
        p.addPresetFromFile (file);
    end (p.sharedData->isLoggedIn() ? notShared (name, "it was closed before it could be shared") : juce::String());
}

void PresetSaveJob::end (const juce::String& notice)
{
    if (notice.isNotEmpty())
    {
        juce::Logger::writeToLog (notice);
        ToastMessage::show (notice);
    }
    delete this;
}

void PresetSaveJob::fail (const juce::String& notice)
{
    ++failedSaves;
    end (notice);
}
