#include "engine/AudioClip.h"

#include "base/RegularFile.h"
#include "base/SafeFileStore.h"
#include "base/SharedFolders.h"
#include "content/AudioFileHeader.h"
#include "content/EndDetectingStream.h"
#include "content/MpegFrameChecker.h"
#include "dsp/VarispeedResampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <thread>

namespace
{
// "/" becomes the platform separator; on Windows a path from another drive-less system that starts
// with a separator is put on drive C:. Elsewhere paths are already native.
juce::String makeNativePath (juce::String path)
{
#if JUCE_WINDOWS
    path = path.replaceCharacter ('/', '\\');
    if (path.startsWithChar ('\\') && !path.startsWith ("\\\\"))
        path = "C:" + path;
#endif
    return path;
}

juce::File fileFromStatePath (const juce::String& path)
{
    const auto native = makeNativePath (path);
    return juce::File::isAbsolutePath (native) ? juce::File (native) : juce::File();
}

// Gain ramps of the edges; fades only where the audio does not already start or end in silence.
void applyEdgeFades (juce::AudioBuffer<float>& buffer, double rate)
{
    const int length = buffer.getNumSamples();
    const int fadeSamples = (int) (rate * AudioClip::edgeFadeSeconds);
    if (fadeSamples <= 0 || 2 * fadeSamples > length)
        return;

    if (buffer.getSample (0, 0) != 0.0f || buffer.getSample (1, 0) != 0.0f)
        buffer.applyGainRamp (0, fadeSamples, 0.0f, 1.0f);
    if (buffer.getSample (0, length - 1) != 0.0f || buffer.getSample (1, length - 1) != 0.0f)
        buffer.applyGainRamp (length - fadeSamples, fadeSamples, 1.0f, 0.0f);
}

// Scales short clips so that their peak magnitude (negative peaks count) is 0.707, unless that
// would need more than 40 dB of gain. Non-finite samples (a damaged float file) become silence.
void normalise (juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (!std::isfinite (data[i]))
                data[i] = 0.0f;
            peak = std::max (peak, std::abs (data[i]));
        }
    }

    if (peak > 0.0f && AudioClip::normalisedPeak / peak <= AudioClip::maxNormaliseGain)
        buffer.applyGain (AudioClip::normalisedPeak / peak);
}

float rmsOf (const float* data, int count) noexcept
{
    if (count <= 0)
        return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) data[i] * data[i];
    return (float) std::sqrt (sum / count);
}

static_assert (AudioClip::maxLengthSeconds == AudioFileHeader::maxLengthSeconds,
               "the clip's limit is the one its file's header is checked against");

// Frames the file's first read step allocates before its audio has shown that there is more.
constexpr juce::int64 initialReadSamples = 1 << 20;

bool trySetSize (juce::AudioBuffer<float>& buffer, int numSamples, bool keepContent = false)
{
    try
    {
        // Not cleared: the reader and the resampler write every sample, and a load that stops
        // early is thrown away.
        buffer.setSize (2, numSamples, keepContent, false, false);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// The overview values of the buffer's first two channels, or nothing once shouldStop says so (it
// is asked between runs of values, so a newer publication waits for one run at most). Each run's
// samples are read between beginRun and endRun.
template <typename StopCheck, typename BeginRun, typename EndRun>
std::optional<std::array<std::vector<float>, 2>> computeOverviewUntil (const juce::AudioBuffer<float>& buffer,
                                                                       StopCheck&& shouldStop, BeginRun&& beginRun,
                                                                       EndRun&& endRun)
{
    constexpr int valuesPerRun = 64;
    constexpr int samplesPerValue = AudioClip::overviewSamplesPerValue;
    std::array<std::vector<float>, 2> values;
    const int length = buffer.getNumSamples();
    if (length <= 0 || buffer.getNumChannels() == 0)
        return values;
    const int numValues = (length + samplesPerValue - 1) / samplesPerValue;
    for (int c = 0; c < 2; ++c)
    {
        const float* data = buffer.getReadPointer (std::min (c, buffer.getNumChannels() - 1));
        auto& channel = values[(size_t) c];
        channel.resize ((size_t) numValues);
        for (int first = 0; first < numValues; first += valuesPerRun)
        {
            if (shouldStop())
                return std::nullopt;
            beginRun();
            for (int i = first; i < std::min (numValues, first + valuesPerRun); ++i)
            {
                const int start = i * samplesPerValue;
                channel[(size_t) i] = rmsOf (data + start, std::min (samplesPerValue, length - start));
            }
            endRun();
        }
    }
    return values;
}

// Samples a copier reads between two chances of an overdub to write (a few microseconds).
constexpr int copyRunSamples = 16384;
// How long a copier lets an overdub turned away at its last run have the next block.
constexpr juce::uint32 turnedAwayWaitMs = 50;

// The files that writes of any clip of the process are about to make (takeWriteTarget), until each
// write has ended.
struct WriteTargets
{
    juce::CriticalSection lock;
    juce::Array<juce::File> files;
};

WriteTargets& writeTargets()
{
    static WriteTargets targets;
    return targets;
}

// Caller holds the targets' lock.
juce::File firstFreeTargetLocked (const WriteTargets& targets, const juce::File& preferred)
{
    auto candidate = preferred;
    for (int n = 2; candidate.exists() || targets.files.contains (candidate); ++n)
        candidate = preferred.getSiblingFile (preferred.getFileNameWithoutExtension() + " (" + juce::String (n) + ")" +
                                              preferred.getFileExtension());
    return candidate;
}

void releaseWriteTarget (const juce::File& file)
{
    auto& targets = writeTargets();
    const juce::ScopedLock sl (targets.lock);
    targets.files.removeAllInstancesOf (file);
}
} // namespace

//==================================================================================================
AudioClip::AudioReadScope::AudioReadScope (AudioClip& clip) noexcept
    : owner (clip)
{
    // Hazard pointer: announce the pointer, then confirm it is still the published one. A publisher
    // that swapped in between sees either the announcement or, on our re-read, its new pointer.
    auto* candidate = owner.published.load();
    for (;;)
    {
        owner.audioInUse.store (candidate);
        auto* confirmed = owner.published.load();
        if (confirmed == candidate)
            break;
        candidate = confirmed;
    }
    audio = candidate;
}

AudioClip::AudioReadScope::~AudioReadScope() noexcept
{
    owner.audioInUse.store (nullptr);
}

//==================================================================================================
AudioClip::AudioClip()
    : juce::Thread ("Clip Loader")
{
    formatManager.registerBasicFormats();
}

AudioClip::~AudioClip()
{
    // Cooperative stop: every read chunk, resampling chunk and write block checks the flag, and only
    // regular files are opened, so the loader leaves within one chunk. The thread is never killed
    // (that could leave the lock held); if it has not left in time, that is logged and the wait goes
    // on, since the loader still uses this object.
    signalThreadShouldExit();
    wakeLoader.signal();
    if (!waitForThreadToExit (stopWaitMs))
    {
        juce::Logger::writeToLog ("The clip loader did not stop within " + juce::String (stopWaitMs) +
                                  " ms; waiting for its file read to return.");
        waitForThreadToExit (-1);
    }

    jassert (audioInUse.load() == nullptr);
    delete published.exchange (nullptr);
}

void AudioClip::setSampleRate (float newSampleRate) noexcept
{
    sampleRate.store (std::isfinite (newSampleRate) && newSampleRate > 0.0f ? newSampleRate : 0.0f);
}

bool AudioClip::changeSampleRate (float newSampleRate)
{
    setSampleRate (newSampleRate);
    const double rate = (double) sampleRate.load();
    if (rate <= 0.0)
        return false;
    // Asked before the lock: it asks the file system.
    const auto file = getFile();
    const bool canReadAgain = file.existsAsFile();

    Job job;
    {
        const juce::ScopedLock sl (lock);
        const auto* audio = published.load();
        // A load under way reads its file again itself when the rate moved (performLoad). Audio of
        // an unknown rate (handed over before any rate was set) is left as it is.
        if (loading || audio == nullptr || audio->sampleRate <= 0.0 || audio->sampleRate == rate)
            return false;
        // Layers an overdub added since the file was read are in memory only: reading the file again
        // would throw them away.
        const bool isFilesAudio = canReadAgain && fileToLoad == file && !isChangedSinceFile();
        job.kind = isFilesAudio ? Job::Kind::load : Job::Kind::convert;
        job.isSameAudio = true;
        job.file = fileToLoad;
        job.generation = ++generation;
        requestedFile = fileToLoad;
        loading = true;
    }
    enqueue (std::move (job));
    return true;
}

bool AudioClip::loadFile (const juce::File& file)
{
    {
        const juce::ScopedLock sl (lock);
        const auto& latest = loading.load() ? requestedFile : fileToLoad;
        if (file == latest && file != juce::File())
            return true;
    }

    if (!file.existsAsFile())
    {
        clear();
        if (file != juce::File())
        {
            const juce::ScopedLock sl (lock);
            lastError = failedLoadError = whyNotAFile (file);
            failedLoadFile = file;
        }
        return false;
    }

    Job job;
    job.kind = Job::Kind::load;
    job.file = file;
    {
        const juce::ScopedLock sl (lock);
        job.generation = ++generation;
        requestedFile = file;
        loading = true;
    }
    enqueue (std::move (job));
    return true;
}

juce::String AudioClip::whyNotAFile (const juce::File& file)
{
    if (file.existsAsFile())
        return {};
    return "Cannot load \"" + file.getFileName() +
           "\": " + (file.isDirectory() ? "it is a folder, not a file." : "the file does not exist.");
}

bool AudioClip::loadFileAsync (const juce::String& path)
{
    return loadFile (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
}

void AudioClip::enqueue (Job job)
{
    {
        const juce::ScopedLock sl (lock);
        if (job.kind == Job::Kind::load)
            removePendingLoadsLocked();
        pendingJobs.push_back (std::move (job));
        updateBusyLocked();
    }
    if (!isThreadRunning())
        startThread();
    wakeLoader.signal();
}

void AudioClip::removePendingLoadsLocked()
{
    pendingJobs.erase (std::remove_if (pendingJobs.begin(), pendingJobs.end(),
                                       [] (const Job& j)
                                       { return j.kind == Job::Kind::load || j.kind == Job::Kind::convert; }),
                       pendingJobs.end());
}

void AudioClip::writeToFileAsync (const juce::File& file)
{
    Job job;
    job.kind = Job::Kind::write;
    job.file = file;
    job.generation = generation.load();
    enqueue (std::move (job));
}

void AudioClip::clear()
{
    {
        const juce::ScopedLock sl (lock);
        ++generation; // a running load stops at its next chunk and publishes nothing
        removePendingLoadsLocked();
        updateBusyLocked();
        loading = false;
        if (published.load() != nullptr)
            versionAtFile = ++contentVersion;
        clearLocked();
    }
    sendChangeMessage();
}

void AudioClip::clearLocked()
{
    publishLocked (nullptr);
    overviewResolution = 0.0f;
    for (auto& values : overview)
        std::vector<float>().swap (values);
    fileToLoad = juce::File();
    requestedFile = juce::File();
}

void AudioClip::replaceAudio (juce::AudioBuffer<float>&& newAudio, OverviewBy overviewBy)
{
    auto audio = std::make_unique<Audio>();
    const int numChannels = newAudio.getNumChannels();
    if (numChannels >= 2)
        audio->buffer = std::move (newAudio);
    else
    {
        audio->buffer.setSize (2, numChannels == 1 ? newAudio.getNumSamples() : 0);
        for (int c = 0; c < 2 && numChannels == 1; ++c)
            audio->buffer.copyFrom (c, 0, newAudio, 0, 0, newAudio.getNumSamples());
    }
    if (audio->buffer.getNumChannels() > 2)
        audio->buffer.setSize (2, audio->buffer.getNumSamples(), true);
    // A NaN or infinity would poison every filter and mix it reaches: such samples become silence.
    for (int c = 0; c < audio->buffer.getNumChannels(); ++c)
    {
        float* data = audio->buffer.getWritePointer (c);
        for (int i = 0; i < audio->buffer.getNumSamples(); ++i)
            if (!std::isfinite (data[i]))
                data[i] = 0.0f;
    }
    audio->sampleRate = sampleRate.load();
    // On the caller's thread, before the lock: a display never waits for it.
    if (overviewBy == OverviewBy::caller)
        audio->overview = computeOverview (audio->buffer);

    bool needsOverview = false;
    Job overviewJob;
    overviewJob.kind = Job::Kind::overview;
    {
        const juce::ScopedLock sl (lock);
        ++generation; // the new audio wins over loads asked for before it
        removePendingLoadsLocked();
        updateBusyLocked();
        loading = false;
        needsOverview = audio->buffer.getNumSamples() > 0 && audio->overview[0].empty();
        // New audio. Without a file it is unwritten anyway; only layers from here on are changes of it.
        versionAtFile = ++contentVersion;
        publishLocked (audio->buffer.getNumSamples() > 0 ? std::move (audio) : nullptr);
        overviewJob.publication = publications.load();
        // The audio is no longer the content of a file until it is written to one.
        fileToLoad = juce::File();
        requestedFile = juce::File();
    }
    if (needsOverview)
        enqueue (std::move (overviewJob));
    sendChangeMessage();
}

void AudioClip::publishLocked (std::unique_ptr<Audio> newAudio)
{
    const int newLength = newAudio != nullptr ? newAudio->buffer.getNumSamples() : 0;
    // The overview arrives with its audio (or, for OverviewBy::loader, from the loader soon after),
    // so a display never sees audio with a stale one.
    if (newAudio != nullptr && !newAudio->overview[0].empty())
    {
        overview = std::move (newAudio->overview);
        overviewResolution = (float) overviewSamplesPerValue;
        overviewThread = juce::Thread::getCurrentThreadId();
    }
    else
    {
        for (auto& values : overview)
            std::vector<float>().swap (values);
        overviewResolution = 0.0f;
        overviewThread = nullptr;
    }
    // Counted before the swap: a loader working out the old audio's overview sees it at its next
    // chunk and lets go of the old audio.
    ++publications;
    std::unique_ptr<Audio> old (published.exchange (newAudio.release()));
    publishedLength = newLength;

    // The audio thread pins a block's worth of reading at most, the loader one overview chunk and a
    // copier one run; wait them out here, off the audio thread, so that the old buffer is never freed
    // under any of them.
    if (old != nullptr)
        while (audioInUse.load() == old.get() || overviewSource.load() == old.get() || copySource.load() == old.get())
            std::this_thread::yield();
}

bool AudioClip::hasFileJobsLocked() const
{
    if (isJobRunning && runningKind != Job::Kind::overview)
        return true;
    return std::any_of (pendingJobs.begin(), pendingJobs.end(),
                        [] (const Job& j) { return j.kind != Job::Kind::overview; });
}

void AudioClip::updateBusyLocked()
{
    loaderBusy = hasFileJobsLocked();
    writing =
        (isJobRunning && runningKind == Job::Kind::write) ||
        std::any_of (pendingJobs.begin(), pendingJobs.end(), [] (const Job& j) { return j.kind == Job::Kind::write; });
}

void AudioClip::waitForWrites()
{
    // The loader signals the end of every job; the flag is looked at again at least every 50 ms, in
    // case the signal came between a look and the wait (or woke another waiter).
    while (writing.load())
        jobEnded.wait (50);
}

void AudioClip::performOverview (const Job& job)
{
    Audio* audio = nullptr;
    {
        const juce::ScopedLock sl (lock);
        audio = published.load();
        if (audio == nullptr || publications.load() != job.publication || overviewResolution > 0.0f)
            return;
        // Pinned under the lock, so no publication can slip in between the check and the pin.
        overviewSource.store (audio);
    }

    auto values = computeOverviewUntil (
        audio->buffer, [this, &job] { return threadShouldExit() || publications.load() != job.publication; },
        [this] { beginSampleRead(); }, [this] { endSampleRead(); });
    // Let go before taking the lock: a publisher may hold it while it waits for the release.
    overviewSource.store (nullptr);
    if (!values.has_value())
        return;
    {
        const juce::ScopedLock sl (lock);
        if (publications.load() != job.publication)
            return;
        overview = std::move (*values);
        overviewResolution = (float) overviewSamplesPerValue;
        overviewThread = juce::Thread::getCurrentThreadId();
    }
    sendChangeMessage();
}

juce::Thread::ThreadID AudioClip::getOverviewThread() const
{
    const juce::ScopedLock sl (lock);
    return overviewThread;
}

bool AudioClip::isSuperseded (std::uint32_t jobGeneration) const noexcept
{
    return generation.load() != jobGeneration;
}

//==================================================================================================
void AudioClip::run()
{
    while (!threadShouldExit())
    {
        std::optional<Job> job;
        {
            const juce::ScopedLock sl (lock);
            if (!pendingJobs.empty())
            {
                job = std::move (pendingJobs.front());
                pendingJobs.pop_front();
            }
            isJobRunning = job.has_value();
            if (isJobRunning)
                runningKind = job->kind;
            updateBusyLocked();
        }

        if (!job.has_value())
        {
            wakeLoader.wait (-1);
            continue;
        }

        if (job->kind == Job::Kind::write)
        {
            writeToFile (job->file);
        }
        else if (job->kind == Job::Kind::overview)
        {
            performOverview (*job);
        }
        else if (job->kind == Job::Kind::convert)
        {
            performConvert (*job);
        }
        else
        {
            performLoad (*job);
        }

        {
            const juce::ScopedLock sl (lock);
            isJobRunning = false;
            updateBusyLocked();
        }
        jobEnded.signal();
        sendChangeMessage();
    }
}

void AudioClip::performLoad (const Job& job)
{
    for (;;)
    {
        const double targetRate = (double) sampleRate.load();
        auto result = readAndPrepare (job.file, job.generation, targetRate);
        if (result.isCancelled)
            return;

        bool isLoaded = false;
        {
            const juce::ScopedLock sl (lock);
            if (isSuperseded (job.generation))
                return; // a newer load or a clear owns the clip now

            // The processing rate moved while the file was read (a host that restores its project
            // before it activates the processor at another rate): the file is read again at the
            // new rate, so that nothing is published at the old one. Checked under the lock, where
            // changeSampleRate looks for a load under way.
            if (result.audio != nullptr && (double) sampleRate.load() != targetRate)
                continue;

            if (result.audio == nullptr)
            {
                // The clip keeps the audio and file it had.
                lastError = result.error;
                failedLoadFile = job.file;
                failedLoadError = result.error;
                requestedFile = fileToLoad;
            }
            else
            {
                // The audio thread layers nothing while a load is under way (it plays nothing then). A
                // new rate's reading of the file the audio came from brings the same audio.
                versionAtFile = job.isSameAudio ? contentVersion.load() : ++contentVersion;
                publishLocked (std::move (result.audio));
                fileToLoad = job.file;
                requestedFile = job.file;
                lastError = {};
                if (failedLoadFile == job.file)
                {
                    failedLoadFile = juce::File();
                    failedLoadError = {};
                }
                isLoaded = true;
            }
            loading = false;
        }

        if (isLoaded)
            deletePreviewOf (job.file);
        return;
    }
}

void AudioClip::performConvert (const Job& job)
{
    auto shouldStop = [this, &job] { return threadShouldExit() || isSuperseded (job.generation); };
    // The work ends (unless a newer request owns the clip) with what is published as it is. The
    // lock is recursive: this may run under it.
    auto finish = [this, &job] (const juce::String& error)
    {
        const juce::ScopedLock sl (lock);
        if (isSuperseded (job.generation))
            return;
        lastError = error;
        requestedFile = fileToLoad;
        loading = false;
    };

    for (;;)
    {
        const double targetRate = (double) sampleRate.load();
        // A private copy, taken under the lock as writeToFile takes one, so that converting holds
        // nothing; an overdub layering meanwhile is read between its blocks.
        Audio source;
        {
            const juce::ScopedLock sl (lock);
            if (isSuperseded (job.generation))
                return;
            const auto* audio = published.load();
            if (audio == nullptr || audio->sampleRate <= 0.0 || audio->sampleRate == targetRate || targetRate <= 0.0)
                return finish ({});
            if (!trySetSize (source.buffer, audio->buffer.getNumSamples()))
                return finish ("Cannot convert the clip to the new sample rate: not enough memory.");
            copySamples (audio->buffer, source.buffer);
            source.sampleRate = audio->sampleRate;
        }

        const double length = std::ceil (targetRate * source.buffer.getNumSamples() / source.sampleRate);
        auto converted = std::make_unique<Audio>();
        converted->sampleRate = targetRate;
        if (!AudioFileHeader::isLengthAcceptable (length, targetRate) || !trySetSize (converted->buffer, (int) length))
            return finish ("Cannot convert the clip to the new sample rate: not enough memory.");
        VarispeedResampler resampler;
        resampler.prepare ((int) targetRate);
        resampler.resampleOffline (source.buffer, converted->buffer);
        if (shouldStop())
            return;
        // Here on the loader, outside the lock: a long recording never holds up a display.
        converted->overview = computeOverview (converted->buffer);

        {
            const juce::ScopedLock sl (lock);
            if (isSuperseded (job.generation))
                return;
            // The rate moved again while converting: convert again, from what is published.
            if ((double) sampleRate.load() != targetRate)
                continue;
            // Still the clip's audio: its file (if it had one) stays its file.
            publishLocked (std::move (converted));
            lastError = {};
            requestedFile = fileToLoad;
            loading = false;
        }
        return;
    }
}

AudioClip::LoadResult AudioClip::readAndPrepare (const juce::File& file, std::uint32_t jobGeneration, double targetRate)
{
    LoadResult result;
    auto fail = [&result, &file] (const juce::String& why)
    {
        result.error = "Cannot load \"" + file.getFileName() + "\": " + why;
        return std::move (result);
    };
    auto shouldStop = [this, jobGeneration] { return threadShouldExit() || isSuperseded (jobGeneration); };

    // Only a regular file is opened: a FIFO or a device would block this thread in open() or read(),
    // and then neither a newer load nor the destructor could stop it.
    juce::String whyNot;
    if (RegularFile::openForReading (file, whyNot) == nullptr)
        return fail (whyNot);

    // The format named by the extension is tried first, so that a damaged file is not taken for
    // another format's stream by accident; then the others.
    juce::Array<juce::AudioFormat*> formats;
    for (int i = 0; i < formatManager.getNumKnownFormats(); ++i)
    {
        auto* format = formatManager.getKnownFormat (i);
        if (format->canHandleFile (file))
            formats.insert (0, format);
        else
            formats.add (format);
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    EndDetectingStream* stream = nullptr;
    juce::AudioFormat* readerFormat = nullptr;
    for (auto* format : formats)
    {
        auto fileStream = RegularFile::openForReading (file, whyNot);
        if (fileStream == nullptr)
            return fail (whyNot);
        auto detecting = std::make_unique<EndDetectingStream> (std::move (fileStream));
        auto* candidateStream = detecting.get();
        reader.reset (format->createReaderFor (detecting.release(), true));
        if (reader != nullptr)
        {
            stream = candidateStream;
            readerFormat = format;
            break;
        }
    }

    if (reader == nullptr)
        return fail ("not a readable WAV, AIFF, FLAC or MP3 file.");

    const double fileRate = reader->sampleRate;
    juce::int64 fileLength = reader->lengthInSamples;

    const bool isMpeg = dynamic_cast<juce::MP3AudioFormat*> (readerFormat) != nullptr;
    if (isMpeg)
    {
        const auto frames = MpegFrameChecker::check (file);
        if (frames.result == MpegFrameChecker::Result::truncated)
            return fail ("the file is truncated.");
        if (frames.result == MpegFrameChecker::Result::damaged)
            return fail ("the file is damaged.");
        // The MP3 reader counts 1152 samples per frame, twice too many for MPEG 2 layer III.
        if (frames.lengthSamples > 0)
            fileLength = std::min (fileLength, frames.lengthSamples);
    }

    // A header that claims more than the file can hold is refused before anything is allocated.
    if (const auto problem = AudioFileHeader::check (*reader, fileLength, file.getSize(), targetRate);
        problem.isNotEmpty())
        return fail (problem);

    const double rate = targetRate > 0.0 ? targetRate : fileRate;
    const double convertedLength = std::ceil (rate * (double) fileLength / fileRate);

    // The buffer grows with what was actually read (doubling, never past the announced length), so
    // a compressed file whose header claims an hour is refused after its real audio, not after
    // allocating the hour.
    auto audio = std::make_unique<Audio>();
    audio->sampleRate = rate;
    if (!trySetSize (audio->buffer, (int) std::min<juce::int64> (fileLength, initialReadSamples)))
        return fail ("not enough memory.");

    stream->resetFlags(); // what the reader's constructor read does not count
    for (juce::int64 start = 0; start < fileLength; start += readChunkSamples)
    {
        if (shouldStop())
        {
            result.isCancelled = true;
            return result;
        }
        const int count = (int) std::min<juce::int64> (readChunkSamples, fileLength - start);
        if (start + count > audio->buffer.getNumSamples())
        {
            const auto grown = std::min<juce::int64> (fileLength, 2 * (juce::int64) audio->buffer.getNumSamples());
            if (!trySetSize (audio->buffer, (int) grown, true))
                return fail ("not enough memory.");
        }
        // The MP3 reader may still report a failure for its last frames (its length estimate can
        // run past the decoded audio); the frames were checked above and the rest reads as silence.
        if (!reader->read (&audio->buffer, (int) start, count, start, true, true) && !isMpeg)
            return fail ("the audio data cannot be decoded.");
        if (stream->hasMissingData (*readerFormat))
            return fail ("the file is truncated or damaged.");
    }
    reader.reset();

    if (fileRate != rate)
    {
        auto converted = std::make_unique<Audio>();
        converted->sampleRate = rate;
        if (!trySetSize (converted->buffer, (int) convertedLength))
            return fail ("not enough memory.");

        VarispeedResampler resampler;
        resampler.prepare ((int) rate);
        resampler.resampleOffline (audio->buffer, converted->buffer);
        audio = std::move (converted);
    }
    if (shouldStop())
    {
        result.isCancelled = true;
        return result;
    }

    if (audio->buffer.getNumSamples() < normaliseBelowSeconds * rate)
        normalise (audio->buffer);
    applyEdgeFades (audio->buffer, rate);
    // Here on the loader, outside the lock: a long track never holds up a display.
    audio->overview = computeOverview (audio->buffer);

    result.audio = std::move (audio);
    return result;
}

void AudioClip::deletePreviewOf (const juce::File& file) const
{
    // A downloaded full clip replaces its store preview "<name>_p.mp3" next to it. Only the store's
    // own media folder is tidied: elsewhere a file of that name belongs to the user.
    if (!file.isAChildOf (userMediaFolder()))
        return;
    const auto preview = file.getSiblingFile (file.getFileNameWithoutExtension() + "_p.mp3");
    if (preview != file && preview.existsAsFile())
        preview.deleteFile();
}

//==================================================================================================
bool AudioClip::writeToFile (const juce::File& file)
{
    // A private copy of the audio, so that writing holds nothing. Its memory is made and touched
    // first: for a take of minutes that is most of the copying.
    Audio copy;
    prepareCopyOf (publishedLength.load(), copy.buffer);
    std::uint32_t copiedPublication = 0;
    // Counted before the copy: a layer written while the copy is made may be in the file or not, and
    // so leaves the audio changed since its file.
    const auto versionBeforeCopy = contentVersion.load();
    juce::String error;
    bool isWritten = false;
    if (copyPublished (copy, copiedPublication))
        isWritten = writeAudio (copy, file, error);
    else
        error = "the audio changed while it was being written";
    {
        const juce::ScopedLock sl (lock);
        // Other audio published while this was written (a new take, a load, a clear) is not what the
        // file holds: it must not take the file as its own. The file stays, as the audio it was.
        if (isWritten && publications.load() != copiedPublication)
        {
            isWritten = false;
            error = "the audio changed while it was being written";
        }
        lastError = error;
        if (isWritten)
        {
            fileToLoad = file;
            versionAtFile = versionBeforeCopy;
            if (!loading)
                requestedFile = file;
        }
    }
    releaseWriteTarget (file);
    return isWritten;
}

bool AudioClip::writeAudio (const Audio& audio, const juce::File& file, juce::String& error)
{
    const int length = audio.buffer.getNumSamples();
    if (length <= 0 || audio.sampleRate <= 0.0 || file == juce::File())
    {
        error = "Nothing to write: the clip is empty or has no sample rate.";
        return false;
    }

    if (!SafeFileStore::createFolder (file.getParentDirectory()))
    {
        error = "Cannot create the folder of \"" + file.getFullPathName() + "\".";
        return false;
    }

    const auto extension = file.getFileExtension().toLowerCase();
    std::unique_ptr<juce::AudioFormat> format;
    int bitsPerSample = 24;
    if (extension == ".wav")
    {
        format = std::make_unique<juce::WavAudioFormat>();
        bitsPerSample = 32;
    }
    else if (extension == ".aif" || extension == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>(); // AIFF holds at most 24 bits
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    // Written beside the target and renamed over it when complete, so that a failed or stopped
    // write never leaves the target damaged or missing.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);
        if (!stream->openedOk())
        {
            error = "Cannot write to the folder of \"" + file.getFullPathName() + "\".";
            return false;
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), audio.sampleRate, 2, bitsPerSample, {}, 0));
        if (writer == nullptr)
        {
            error = "Cannot write \"" + file.getFileName() + "\" in this format at this sample rate.";
            return false;
        }
        stream.release(); // the writer owns it now

        for (int start = 0; start < length; start += writeBlockSamples)
        {
            if (threadShouldExit())
            {
                error = "Writing \"" + file.getFileName() + "\" was stopped.";
                return false;
            }
            const int count = std::min (writeBlockSamples, length - start);
            if (!writer->writeFromAudioSampleBuffer (audio.buffer, start, count))
            {
                error = "Cannot write \"" + file.getFileName() + "\": the disk may be full.";
                return false;
            }
        }
    } // the writer finishes its header and closes the stream here

    // The writers cannot report a failure while finishing the file, so it is read back: only a
    // complete file replaces the target.
    std::unique_ptr<juce::AudioFormatReader> check (
        format->createReaderFor (temporary.getFile().createInputStream().release(), true));
    if (check == nullptr || check->lengthInSamples != length || check->numChannels != 2)
    {
        error = "Cannot write \"" + file.getFileName() + "\": the disk may be full.";
        return false;
    }
    check.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "Cannot replace \"" + file.getFullPathName() + "\".";
        return false;
    }
    return true;
}

juce::File AudioClip::findFreeWriteTarget (const juce::File& preferred)
{
    auto& targets = writeTargets();
    const juce::ScopedLock sl (targets.lock);
    return firstFreeTargetLocked (targets, preferred);
}

juce::File AudioClip::takeWriteTarget (const juce::File& preferred)
{
    auto& targets = writeTargets();
    const juce::ScopedLock sl (targets.lock);
    const auto target = firstFreeTargetLocked (targets, preferred);
    targets.files.add (target);
    return target;
}

bool AudioClip::hasUnwrittenAudio() const
{
    juce::File file;
    {
        const juce::ScopedLock sl (lock);
        if (published.load() == nullptr)
            return false;
        if (isChangedSinceFile())
            return true;
        file = fileToLoad;
    }
    // Asked outside the lock: it asks the file system.
    return !file.existsAsFile();
}

//==================================================================================================
void AudioClip::updateOverview (int startSample, int lengthSamples) noexcept
{
    const int length = publishedLength.load();
    if (startSample < 0)
        startSample += length;
    startSample = std::max (0, startSample);
    const int end = (int) std::min<juce::int64> ((juce::int64) startSample + std::max (1, lengthSamples), length);

    int previous = overviewDirtyStart.load();
    while (startSample < previous && !overviewDirtyStart.compare_exchange_weak (previous, startSample))
    {
    }
    previous = overviewDirtyEnd.load();
    while (end > previous && !overviewDirtyEnd.compare_exchange_weak (previous, end))
    {
    }
}

void AudioClip::applyOverviewUpdatesLocked()
{
    const int start = overviewDirtyStart.exchange (std::numeric_limits<int>::max());
    const int end = overviewDirtyEnd.exchange (0);
    auto* audio = published.load();
    if (start >= end || audio == nullptr)
        return;

    if (overviewResolution <= 0.0f)
    {
        // The loader is still working out the overview (it reads what is written meanwhile, or
        // not): the range is patched once the overview is there.
        updateOverview (start, end - start);
        return;
    }

    const int resolution = (int) overviewResolution;
    const int length = audio->buffer.getNumSamples();
    const int numValues = (length + resolution - 1) / resolution;
    for (int c = 0; c < 2; ++c)
        overview[(size_t) c].resize ((size_t) numValues, 0.0f);
    // The range is what an overdub has just layered (a few blocks): read between its writes.
    beginSampleRead();
    for (int c = 0; c < 2; ++c)
    {
        auto& values = overview[(size_t) c];
        const float* data = audio->buffer.getReadPointer (c);
        for (int i = start / resolution; i < numValues && i * resolution < end; ++i)
            values[(size_t) i] = rmsOf (data + i * resolution, std::min (resolution, length - i * resolution));
    }
    endSampleRead();
}

bool AudioClip::claimForWriting() noexcept
{
    int expected = sampleAccessFree;
    if (sampleAccess.compare_exchange_strong (expected, sampleAccessWriting, std::memory_order_acquire))
        return true;
    writeTurnedAway.store (true);
    return false;
}

void AudioClip::releaseForWriting (bool changedSamples) noexcept
{
    sampleAccess.store (sampleAccessFree, std::memory_order_release);
    claimedWrites.fetch_add (1);
    if (changedSamples)
        contentVersion.fetch_add (1);
}

void AudioClip::beginSampleRead() noexcept
{
    // An overdub turned away at the last run has the next block to itself: the copier waits for
    // its write (not longer than turnedAwayWaitMs, in case the audio thread has stopped).
    if (writeTurnedAway.exchange (false))
    {
        const auto writes = claimedWrites.load();
        const auto deadline = juce::Time::getMillisecondCounter() + turnedAwayWaitMs;
        while (claimedWrites.load() == writes && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    // A block's layer is written in microseconds.
    for (;;)
    {
        int expected = sampleAccessFree;
        if (sampleAccess.compare_exchange_weak (expected, sampleAccessReading, std::memory_order_acquire))
            return;
        std::this_thread::yield();
    }
}

void AudioClip::endSampleRead() noexcept
{
    sampleAccess.store (sampleAccessFree, std::memory_order_release);
}

void AudioClip::prepareCopyOf (int length, juce::AudioBuffer<float>& destination)
{
    if (length <= 0)
        return;
    destination.setSize (2, length, false, false, false);
    // Zeros written, not only asked for: fresh memory costs its first touch.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (destination.getWritePointer (c), length);
}

bool AudioClip::copySamples (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                             std::optional<std::uint32_t> whilePublished) noexcept
{
    const int channels = std::min (source.getNumChannels(), destination.getNumChannels());
    const int length = std::min (source.getNumSamples(), destination.getNumSamples());
    for (int start = 0; start < length; start += copyRunSamples)
    {
        if (whilePublished.has_value() && publications.load() != *whilePublished)
            return false;
        const int count = std::min (copyRunSamples, length - start);
        beginSampleRead();
        for (int c = 0; c < channels; ++c)
            destination.copyFrom (c, start, source, c, start, count);
        endSampleRead();
    }
    return true;
}

bool AudioClip::copyPublished (Audio& copy, std::uint32_t& publication)
{
    // Copiers share the pin: one at a time.
    const juce::ScopedLock cl (copyLock);
    Audio* audio = nullptr;
    {
        const juce::ScopedLock sl (lock);
        publication = publications.load();
        audio = published.load();
        if (audio == nullptr)
            return true;
        // Pinned under the lock, so that no publication slips in between the look and the pin.
        copySource.store (audio);
        copy.sampleRate = audio->sampleRate > 0.0 ? audio->sampleRate : (double) sampleRate.load();
    }
    // The same size keeps the prepared memory (published audio is never resized); audio published
    // meanwhile (a shorter take) reuses it.
    copy.buffer.setSize (2, audio->buffer.getNumSamples(), false, false, true);
    const bool isWhole = copySamples (audio->buffer, copy.buffer, publication);
    copySource.store (nullptr);
    return isWhole;
}

std::array<std::vector<float>, 2> AudioClip::computeOverview (const juce::AudioBuffer<float>& buffer)
{
    return *computeOverviewUntil (
        buffer, [] { return false; }, [] {}, [] {});
}

bool AudioClip::hasOverview() const
{
    const juce::ScopedLock sl (lock);
    return !loading && published.load() != nullptr && overviewResolution > 0.0f;
}

float AudioClip::getOverviewLevel (int startSample, int samplesPerPoint, int channel)
{
    if (loading || samplesPerPoint <= 0 || channel < -1 || channel > 1)
        return 0.0f;

    const juce::ScopedLock sl (lock);
    applyOverviewUpdatesLocked();

    const int length = publishedLength.load();
    if (startSample < 0 || startSample > length || overviewResolution <= 0.0f)
        return 0.0f;

    const float resolution = overviewResolution;
    if ((float) samplesPerPoint != resolution)
        startSample = startSample / samplesPerPoint * samplesPerPoint;

    // The window reaches 3 values past the point, which smooths the drawn outline.
    const float n = (float) samplesPerPoint / resolution + 3.0f;
    const int first = (int) ((float) startSample / resolution);
    const int count = (int) std::ceil (n);
    const auto& left = overview[0];
    const auto& right = overview[1];
    // The mean of the values read: a window that is not a whole number of values (a point finer
    // than the overview) must not weigh its last value as if it were partly read.
    float sum = 0.0f;
    int numRead = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto e = (size_t) (first + i);
        if (e >= left.size() || e >= right.size())
            break;
        sum += channel == -1 ? (left[e] + right[e]) * 0.5f : overview[(size_t) channel][e];
        ++numRead;
    }
    return numRead > 0 ? sum / (float) numRead : 0.0f;
}

//==================================================================================================
void AudioClip::saveState (juce::ValueTree& tree) const
{
    const auto file = getFile();
    if (file.existsAsFile())
    {
        tree.setProperty ("path", file.getFullPathName(), nullptr);
        tree.setProperty ("fileToLoad", file.getFullPathName(), nullptr);
    }
    else
        tree.setProperty ("path", "", nullptr);
}

void AudioClip::loadState (const juce::ValueTree& tree)
{
    if (loading)
        return;

    juce::String path = tree.getProperty ("fileToLoad").toString();
    if (tree.hasProperty ("path"))
        path = tree.getProperty ("path").toString();

    auto file = fileFromStatePath (path);
    if (!file.existsAsFile())
    {
        // Older states kept the path in a child.
        const auto legacyPath = tree.getChildWithName ("AudioClip").getProperty ("path").toString();
        if (legacyPath.isNotEmpty())
        {
            path = legacyPath;
            file = fileFromStatePath (path);
        }
    }

    if (path.isEmpty())
        return;
    if (file.existsAsFile())
        loadFile (file);
    else
        clear();
}

AudioClip::FileContent AudioClip::getFileContent() const
{
    const juce::ScopedLock sl (lock);
    return { fileToLoad, versionAtFile.load() };
}

juce::File AudioClip::getFile() const
{
    const juce::ScopedLock sl (lock);
    return loading ? requestedFile : fileToLoad;
}

juce::String AudioClip::getLastError() const
{
    const juce::ScopedLock sl (lock);
    return lastError;
}

juce::String AudioClip::getLoadError (const juce::File& file) const
{
    const juce::ScopedLock sl (lock);
    return file == failedLoadFile && file != juce::File() ? failedLoadError : juce::String();
}
