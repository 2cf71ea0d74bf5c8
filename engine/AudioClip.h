#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <deque>
#include <vector>

// The audio of one sample player: two channels at the processing rate, loaded from a WAV, AIFF,
// FLAC or MP3 file on the "Clip Loader" thread, converted to the processing rate, normalised when
// shorter than a minute and faded at its edges. It keeps an RMS overview for waveform displays and
// writes its audio (a recording) to a WAV, AIFF or FLAC file. Every change is announced as a
// change message (delivered on the message thread).
//
// Hand-over to the audio thread: audio is built completely off the audio thread and published
// through an atomic pointer. The audio thread pins what it reads with an AudioReadScope (a hazard
// pointer); a publisher replaces the pointer first and frees the old audio only once the audio
// thread no longer pins it, so a buffer is never resized or freed under a reader. Published audio
// is never resized: a change of length publishes a new buffer (replaceAudio).
//
// Loading: each loadFile, clear or newer request supersedes the older ones; a superseded load stops
// at its next chunk and publishes nothing. A file that cannot be read leaves the clip as it was and
// sets getLastError and getLoadError.
//
// Writing works from a private copy of the audio, so the clip plays, overdubs and answers on while
// its audio is written: only loading makes it count as empty (isLoading). Audio that is not all in a
// file (a recording, or layers an overdub added to a loaded file) counts as unwritten until it is
// written again (hasUnwrittenAudio).
//
// What the clip plays is counted (getContentVersion): each load of a file, audio handed over, a
// clear and each block of an overdub that changed samples is a new version. The same audio at a new
// processing rate, and a write of it to a file, are not: the deck's saves, its unsaved mark and its
// store asset tell by the count whether the audio is what it was.
class AudioClip : public juce::ChangeBroadcaster, private juce::Thread
{
public:
    static constexpr int readChunkSamples = 32768;
    static constexpr int writeBlockSamples = 2048;
    // Clips shorter than this are normalised.
    static constexpr double normaliseBelowSeconds = 60.0;
    static constexpr float normalisedPeak = 0.707f;
    // Normalisation never raises the level by more than this (40 dB).
    static constexpr float maxNormaliseGain = 100.0f;
    static constexpr double edgeFadeSeconds = 0.010;
    // Samples per overview value. The overview is computed with the audio, by the thread that makes
    // the audio (the loader for files), and published with it: never on demand by a display.
    static constexpr int overviewSamplesPerValue = 256;
    // Longest clip accepted, at the file's and at the processing rate. A file (or a forged header)
    // claiming more is refused instead of allocating gigabytes.
    static constexpr double maxLengthSeconds = 3600.0;
    // How long destruction waits for the loader before it logs that the loader is late.
    static constexpr int stopWaitMs = 4000;

    // The published audio: always 2 channels, at `sampleRate`.
    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        // Its RMS overview, one value per overviewSamplesPerValue samples and channel; moved into the
        // clip's overview when the audio is published.
        std::array<std::vector<float>, 2> overview;
    };

    // Pins the published audio for the audio thread while it reads (and, when recording, writes
    // samples into) it. One scope at a time, on one audio thread; never allocates or waits.
    class AudioReadScope
    {
    public:
        explicit AudioReadScope (AudioClip& clip) noexcept;
        ~AudioReadScope() noexcept;

        // The audio, or null when the clip is empty. Samples may be written; never resize it.
        juce::AudioBuffer<float>* getAudio() const noexcept { return audio != nullptr ? &audio->buffer : nullptr; }
        int getNumSamples() const noexcept { return audio != nullptr ? audio->buffer.getNumSamples() : 0; }

    private:
        AudioClip& owner;
        Audio* audio = nullptr;

        JUCE_DECLARE_NON_COPYABLE (AudioReadScope)
    };

    // Message thread.
    AudioClip();
    // Asks the loader to stop, waits until it has (it checks between chunks), then frees the audio.
    // No AudioReadScope may be alive. Message thread.
    ~AudioClip() override;

    // Processing rate for the next loads and writes; 0 (not prepared) loads files at their own rate.
    // A load under way when the rate changes reads its file again at the new rate before it
    // publishes anything. Any thread.
    void setSampleRate (float newSampleRate) noexcept;
    float getSampleRate() const noexcept { return sampleRate.load(); }
    // setSampleRate, and audio at another rate follows on the loader thread: audio that is its file's
    // (that file still there, nothing layered since) is loaded again from it at the new rate; audio
    // held only here (a recording not written yet, layers an overdub added since the file, or audio
    // whose file has gone) is converted to the new rate, keeping its pitch, its length and its file
    // (so layers still count as unwritten). Either way it is the same audio: the content version
    // stays. The present audio stays published until the new one is ready (the clip counts as loading
    // meanwhile), and stays for good when the work fails. True when such work was started.
    // Message thread (or the thread that prepares the processor).
    bool changeSampleRate (float newSampleRate);

    // Starts loading the file on the loader thread and returns true; the clip keeps its present
    // audio until the new audio is ready. Asking for the file already loaded (or being loaded)
    // does nothing and returns true. A file that does not exist (or a folder) clears the clip and
    // returns false, and sets getLastError and getLoadError.
    // A request while a load runs supersedes it. Message thread or a state-loading thread.
    bool loadFile (const juce::File& file);
    // loadFile of the file at that absolute path (a file dropped on a waveform view). Message thread.
    bool loadFileAsync (const juce::String& path);
    // Why a name that is no file (a folder, nothing) cannot be loaded, as getLoadError words a
    // refusal; empty for an existing file. Any thread but the audio thread.
    static juce::String whyNotAFile (const juce::File& file);

    // Cancels pending and running loads (without waiting for them), empties the audio, the
    // overview and the file, and sends a change message. Any thread but the audio thread.
    void clear();

    // Who works out the overview of audio handed to replaceAudio.
    enum class OverviewBy
    {
        // The calling thread, before the audio is published (a worker thread).
        caller,
        // The loader, after the audio is published; views show a placeholder until it is there.
        // For the message thread, which must never go through a whole recording.
        loader
    };

    // Publishes new audio (a recording, a trimmed loop) in place of the present audio and of any
    // load asked for before. Its channels become 2 (a single channel is copied to both); its rate is
    // the clip's processing rate; non-finite samples become 0; the clip has no file until it is
    // written. Any thread but the audio thread.
    void replaceAudio (juce::AudioBuffer<float>&& newAudio, OverviewBy overviewBy = OverviewBy::caller);

    // Writes the audio to the file through a temporary file in the same folder and a rename, then
    // takes the file as the clip's file. ".wav" names (any case) give 32-bit float WAV, ".aif" and
    // ".aiff" 24-bit AIFF, every other name 24-bit FLAC. Returns false (and leaves the target as it
    // was) for an empty clip, an unknown rate, an I/O failure or a stop request of the loader; also
    // when other audio was published while it wrote, which then does not take the file (written as
    // the audio it was). The audio is written as it stood when it was copied: layers an overdub adds
    // after that leave it changed since its file (isChangedSinceFile). A name taken for the write
    // (takeWriteTarget) is free again afterwards. Any thread but the audio thread.
    bool writeToFile (const juce::File& file);
    // writeToFile on the loader thread; a change message follows. Message thread.
    void writeToFileAsync (const juce::File& file);
    // A write is queued or running on the loader (writeToFileAsync). A write is no load: the published
    // audio stays as it is, and may be played, layered and read meanwhile. Any thread.
    bool isWriting() const noexcept { return writing.load(); }
    // Waits until no write is queued or running on the loader (a write a load waits behind included).
    // Any thread but the audio thread and the loader.
    void waitForWrites();

    // Whether an overdub has changed the published audio since it was read from its file or written
    // to one (a layer of silence added on top changes nothing). Never allocates or waits; any thread.
    bool isChangedSinceFile() const noexcept { return contentVersion.load() != versionAtFile.load(); }
    // The version of what the clip plays (see the class comment). Never allocates or waits; any
    // thread.
    std::uint32_t getContentVersion() const noexcept { return contentVersion.load(); }
    // The file of the present audio and the content version it holds (the audio as it was read from
    // it or written to it); no file while the audio has none. Any thread but the audio thread.
    struct FileContent
    {
        juce::File file;
        std::uint32_t version = 0;
    };
    FileContent getFileContent() const;
    // Whether the published audio is not all in a file: it has no file, its file has gone, or an
    // overdub changed it since (isChangedSinceFile). False without audio. Any thread but the audio
    // thread.
    bool hasUnwrittenAudio() const;
    // Counts the overdub's writes into published audio (one a block it layers). Any thread.
    std::uint32_t getLayerCount() const noexcept { return claimedWrites.load(); }

    // Process-wide, over the clips of every instance: the first of the file and its numbered siblings
    // ("name (2).wav", "name (3).wav", ...) that neither exists nor is taken by a write about to be
    // made, so that takes saved at once never pick one name. Any thread but the audio thread.
    static juce::File findFreeWriteTarget (const juce::File& preferred);
    // findFreeWriteTarget, and the name is taken until a write to it has ended (writeToFile, or the
    // loader's write asked for with writeToFileAsync): the caller must write to it. Any thread but the
    // audio thread.
    static juce::File takeWriteTarget (const juce::File& preferred);

    // Average RMS around a point for waveform views: the overview values from the start sample
    // over the samples per point plus 3 values; channel 0, 1 or -1 (both). 0 while loading or while
    // the audio has no overview; never computes the overview of a whole clip. Message thread.
    float getOverviewLevel (int startSample, int samplesPerPoint, int channel);
    // Whether the present audio's overview is there (views draw a placeholder until it is). Any
    // thread but the audio thread.
    bool hasOverview() const;
    // The overview values of the buffer's first two channels. Pure; any thread but the audio thread.
    static std::array<std::vector<float>, 2> computeOverview (const juce::AudioBuffer<float>& buffer);
    // The thread that worked out the present overview (for diagnostics and tests); null without one.
    juce::Thread::ThreadID getOverviewThread() const;
    // Marks a range of the overview as changed (recording): applied by the next getOverviewLevel.
    // Never allocates or waits. Any thread, including the audio thread.
    void updateOverview (int startSample, int lengthSamples) noexcept;

    // "path" and "fileToLoad" := the clip's file when it exists, otherwise "path" := "". Any thread
    // but the audio thread.
    void saveState (juce::ValueTree& tree) const;
    // Loads the file named by "fileToLoad", "path" or a child "AudioClip"'s "path"; a named file
    // that does not exist clears the clip. Nothing while loading. Message or state-loading thread.
    void loadState (const juce::ValueTree& tree);

    // A load is pending or running. Any thread.
    bool isLoading() const noexcept { return loading.load(); }
    // The loader has work queued or running (load or write). Any thread.
    bool isLoaderBusy() const noexcept { return loaderBusy.load(); }
    // Samples of the published audio. Any thread.
    int getNumSamples() const noexcept { return publishedLength.load(); }
    // The file of the present audio, or of the load or write that is pending. Any thread but audio.
    juce::File getFile() const;
    // Why the last load or write failed; empty after a success. Any thread but the audio thread.
    juce::String getLastError() const;
    // Why the latest load of this file failed; empty when it did not fail (or a load of another
    // file failed since). Any thread but the audio thread.
    juce::String getLoadError (const juce::File& file) const;
    // Counts the publications of audio (loads, replacements, clears). Any thread.
    std::uint32_t getPublicationCount() const noexcept { return publications.load(); }

    // ---- Overdub: the audio thread layering into the published audio ----
    //
    // Only the audio thread writes samples of published audio, and only between claimForWriting
    // and releaseForWriting. Every other reader of the samples (writing a file, the overview)
    // copies them in short runs that no such write overlaps, so a saved take or an overview never
    // holds part of a block's layer.

    // Audio thread, inside an AudioReadScope: claims the published audio for one block's writes.
    // Never waits: false while another thread copies a run of samples (a few microseconds); the
    // caller keeps the block's input for its next claim, and the copier lets that claim through.
    bool claimForWriting() noexcept;
    // Audio thread, after a successful claim; changedSamples: the writes changed a sample (a new
    // version of the audio).
    void releaseForWriting (bool changedSamples) noexcept;

private:
    struct Job
    {
        enum class Kind
        {
            load,
            write,
            // The published audio converted to the processing rate (changeSampleRate).
            convert,
            // The overview of the audio published as `publication`.
            overview
        };

        Kind kind = Kind::load;
        juce::File file;
        // A load of the file the present audio came from, unchanged since, at a new rate: the same
        // audio (the content version stays).
        bool isSameAudio = false;
        std::uint32_t generation = 0;
        std::uint32_t publication = 0;
    };

    struct LoadResult
    {
        std::unique_ptr<Audio> audio;
        juce::String error;
        bool isCancelled = false;
    };

    void run() override;
    void enqueue (Job job);
    void performLoad (const Job& job);
    void performOverview (const Job& job);
    void performConvert (const Job& job);
    // Whether load or write jobs are queued or running (an overview job does not make the loader
    // busy: a recording may be written meanwhile). Caller holds `lock`.
    bool hasFileJobsLocked() const;
    // loaderBusy and writing from the jobs queued and running. Caller holds `lock`.
    void updateBusyLocked();
    LoadResult readAndPrepare (const juce::File& file, std::uint32_t generation, double targetRate);
    bool isSuperseded (std::uint32_t generation) const noexcept;
    // Any thread but the audio thread: the runs of samples copied between the two read the
    // published audio while no overdub write is under way (see claimForWriting).
    void beginSampleRead() noexcept;
    void endSampleRead() noexcept;
    // Sizes destination for a copy of that many samples of the published audio (2 channels) and
    // touches its memory, outside the lock.
    static void prepareCopyOf (int length, juce::AudioBuffer<float>& destination);
    // Copies the audio run by run, each run between beginSampleRead and endSampleRead; false (the
    // copy cut short) once other audio than the publication given is published.
    bool copySamples (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                      std::optional<std::uint32_t> whilePublished = {}) noexcept;
    // Copies the published audio and its rate into copy (memory made by prepareCopyOf) and gives the
    // publication copied; empty without audio. The copy holds no lock the message thread waits for:
    // the audio is pinned (copySource) as the loader pins it for an overview, and a publication
    // meanwhile cuts the copy short (false). Any thread but the audio thread.
    bool copyPublished (Audio& copy, std::uint32_t& publication);
    bool writeAudio (const Audio& audio, const juce::File& file, juce::String& error);

    // Replaces the published audio and frees the old one once the audio thread has let go of it.
    // Caller holds `lock`.
    void publishLocked (std::unique_ptr<Audio> newAudio);
    void clearLocked();
    void removePendingLoadsLocked();
    void applyOverviewUpdatesLocked();
    void deletePreviewOf (const juce::File& file) const;

    // `published` is read by the audio thread; `audioInUse` is its hazard pointer.
    std::atomic<Audio*> published{ nullptr };
    std::atomic<Audio*> audioInUse{ nullptr };
    std::atomic<int> publishedLength{ 0 };
    // Bumped by every publication, before the old audio is freed; the audio the loader is working
    // out an overview of (a second hazard pointer, released within a chunk of a newer publication).
    std::atomic<std::uint32_t> publications{ 0 };
    std::atomic<Audio*> overviewSource{ nullptr };
    // The audio a write is copying (a third hazard pointer, released within a run of a newer
    // publication), and the lock that lets one copier at a time use it.
    std::atomic<Audio*> copySource{ nullptr };
    juce::CriticalSection copyLock;

    std::atomic<bool> loading{ false };
    std::atomic<bool> loaderBusy{ false };
    std::atomic<bool> writing{ false };
    // Signalled by the loader at the end of every job (waitForWrites).
    juce::WaitableEvent jobEnded;
    std::atomic<float> sampleRate{ 0.0f };
    // Bumped by every request that supersedes the running job (loadFile, clear).
    std::atomic<std::uint32_t> generation{ 0 };

    // Who touches the samples of the published audio: sampleAccessFree, the audio thread writing a
    // layer, or another thread copying a run. writeTurnedAway: a claim failed while a run was
    // copied; the copier then waits for the next write (claimedWrites moves on) before its next run.
    enum SampleAccess : int
    {
        sampleAccessFree = 0,
        sampleAccessWriting = 1,
        sampleAccessReading = 2
    };
    std::atomic<int> sampleAccess{ sampleAccessFree };
    std::atomic<bool> writeTurnedAway{ false };
    std::atomic<std::uint32_t> claimedWrites{ 0 };
    // The content version (see getContentVersion; the audio thread bumps it for a layer), and the
    // version the clip's file holds: as the audio was read from it, or as it was copied for a write
    // that the audio then took as its file. versionAtFile is written under `lock`.
    std::atomic<std::uint32_t> contentVersion{ 0 };
    std::atomic<std::uint32_t> versionAtFile{ 0 };

    // Pending overview update from updateOverview: [start, end) in samples, empty when start >= end.
    std::atomic<int> overviewDirtyStart{ std::numeric_limits<int>::max() };
    std::atomic<int> overviewDirtyEnd{ 0 };

    // Guards everything below and every publication. Never held by the audio thread, and never
    // held while a file is read, converted or written.
    juce::CriticalSection lock;
    juce::File fileToLoad;       // the file of the present audio
    juce::File requestedFile;    // the file of the latest request while loading
    std::deque<Job> pendingJobs; // a newer load replaces a load not yet started
    bool isJobRunning = false;
    Job::Kind runningKind = Job::Kind::load;
    juce::String lastError;
    juce::File failedLoadFile; // the file of the latest failed load
    juce::String failedLoadError;
    float overviewResolution = 0.0f; // samples per overview value; 0 = no overview
    std::array<std::vector<float>, 2> overview;
    juce::Thread::ThreadID overviewThread = nullptr;

    juce::WaitableEvent wakeLoader;
    juce::AudioFormatManager formatManager; // loader thread only, after construction

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};
