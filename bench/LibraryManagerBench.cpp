// The local library at its expected sizes:
// - writing and reading a 50,000-entry library file, checked and written through a temporary file,
//   next to JUCE's plain stream write and read; and a whole library of 50,000 entries written by one
//   manager at its destruction and loaded by the next;
// - scanning a folder of 10,000 small audio files (plus 5,000 preset files that are not audio), next to
//   JUCE's recursive iterator opening every file without building a library, reporting files per
//   second, the peak memory during the scan, the longest time the library lock was held and the
//   longest wait for it that another thread (the user interface) saw during the scan;
// - the samples menu of 10,000 samples and a file look-up over 50,000 nodes.

#include "content/LibraryFiles.h"
#include "content/LibraryManager.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace
{
[[maybe_unused]] const bool isSandboxed = parvane::bench::useSandboxHome();

struct NoStore : LibraryManager::StoreRequests
{
    void getAudioInfo (int) override {}
    void getPackInfo (int) override {}
    void getPackInfoByName (const juce::String&) override {}
    void getPack (int) override {}
    void getPackByName (const juce::String&, const juce::String&) override {}
};

// Everything the run generates lives in one fresh temporary folder, removed when the run ends.
struct RunFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("parvane-bench-", "", false);
    ~RunFolder() { folder.deleteRecursively (false); }
};

juce::File benchFolder (const juce::String& name)
{
    static RunFolder run;
    return run.folder.getChildFile (name);
}

juce::ValueTree libraryOf (int numEntries)
{
    juce::ValueTree samples ("Samples");
    for (int i = 0; i < numEntries; ++i)
        samples.appendChild (
            juce::ValueTree ("Sample", { { "path", "/home/user/Music/Artist " + juce::String (i % 100) + "/clip " +
                                                       juce::String (i) + ".wav" },
                                         { "title", "clip " + juce::String (i) },
                                         { "artist", "Artist " + juce::String (i % 100) },
                                         { "length", 12.5 },
                                         { "duration", 12.5 } }),
            nullptr);
    return samples;
}

void BM_LibraryFileWriteRead (benchmark::State& state)
{
    const auto tree = libraryOf ((int) state.range (0));
    const auto target = benchFolder ("files").getChildFile ("Samples");
    target.getParentDirectory().createDirectory();

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (LibraryFiles::write (target, tree).wasOk());
        benchmark::DoNotOptimize (LibraryFiles::read (target).tree.getNumChildren());
    }
    state.SetBytesProcessed (state.iterations() * target.getSize());
}

void BM_JuceStreamWriteRead (benchmark::State& state)
{
    const auto tree = libraryOf ((int) state.range (0));
    const auto target = benchFolder ("files").getChildFile ("SamplesPlain");
    target.getParentDirectory().createDirectory();

    for (auto _ : state)
    {
        target.deleteFile();
        {
            juce::FileOutputStream out (target, LibraryFiles::bufferSizeBytes);
            tree.writeToStream (out);
        }
        juce::FileInputStream file (target);
        juce::BufferedInputStream in (file, LibraryFiles::bufferSizeBytes);
        benchmark::DoNotOptimize (juce::ValueTree::readFromStream (in).getNumChildren());
    }
    state.SetBytesProcessed (state.iterations() * target.getSize());
}

constexpr int numAudioFiles = 10000;
constexpr int numPresetFiles = 5000;

// Generated once per run: nested artist folders of tiny WAVs and preset files.
const juce::File& scanFolder()
{
    static const juce::File folder = []
    {
        auto root = benchFolder ("scan");
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> silence (1, 100);
        silence.clear();
        for (int i = 0; i < numAudioFiles; ++i)
        {
            const auto file = root.getChildFile ("Artist " + juce::String (i / 100))
                                  .getChildFile ("Pack " + juce::String (i / 20))
                                  .getChildFile ("clip " + juce::String (i) + ".wav");
            file.getParentDirectory().createDirectory();
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 100.0, 1, 8, {}, 0));
            if (writer != nullptr)
            {
                stream.release();
                writer->writeFromAudioSampleBuffer (silence, 0, 100);
            }
        }
        for (int i = 0; i < numPresetFiles; ++i)
            root.getChildFile ("Presets")
                .getChildFile ("Pack " + juce::String (i / 50))
                .getChildFile ("preset " + juce::String (i) + ".fx")
                .replaceWithText ("<presets name=\"preset " + juce::String (i) + "\"/>");
        return root;
    }();
    return folder;
}

// The kernel's peak resident size is reset here, so the peak read afterwards is the scan's own.
void resetPeakResidentSize()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

double peakResidentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::atof (line.c_str() + 6) / 1024.0;
    return 0.0;
}

// Watches the library lock from another thread while a scan runs, as the user interface would: the
// longest stretch in which the lock could not be had (the longest time it was held, give or take the
// watcher's own steps) and the longest blocking wait for it.
class LockWatcher
{
public:
    explicit LockWatcher (juce::CriticalSection& lockToWatch)
        : lock (lockToWatch)
        , thread ([this] { watch(); })
    {
    }

    ~LockWatcher() { stop(); }

    void stop()
    {
        isDone = true;
        if (thread.joinable())
            thread.join();
    }

    double longestHeldMs = 0.0, longestWaitMs = 0.0;

private:
    using Clock = std::chrono::steady_clock;

    void watch()
    {
        int step = 0;
        while (!isDone)
        {
            // Mostly tries (to time how long the lock stays taken), every tenth step a blocking take.
            if (++step % 10 == 0)
            {
                const auto start = Clock::now();
                {
                    const juce::ScopedLock taken (lock);
                }
                longestWaitMs = std::max (longestWaitMs, millisecondsSince (start));
            }
            else if (lock.tryEnter())
            {
                lock.exit();
                busySince.reset();
            }
            else
            {
                if (!busySince)
                    busySince = Clock::now();
                longestHeldMs = std::max (longestHeldMs, millisecondsSince (*busySince));
            }
            std::this_thread::yield();
        }
    }

    static double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    juce::CriticalSection& lock;
    std::optional<Clock::time_point> busySince;
    std::atomic<bool> isDone{ false };
    std::thread thread;
};

void BM_LibraryScan (benchmark::State& state)
{
    const auto& folder = scanFolder();
    double longestHeldMs = 0.0, longestWaitMs = 0.0, peakMegabytes = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto root = benchFolder ("scan-library");
        root.deleteRecursively();
        LibraryManager manager ({ root.getChildFile ("user"), root.getChildFile ("factory") },
                                std::make_unique<NoStore>());
        manager.waitUntilLoaded (10000);
        manager.waitForScanToFinish (10000);
        juce::FileSearchPath path;
        path.add (folder);
        resetPeakResidentSize();
        LockWatcher watcher (manager.getLibraryLock());
        state.ResumeTiming();

        manager.scanFolders (path);
        manager.waitForScanToFinish (-1);

        state.PauseTiming();
        watcher.stop();
        longestHeldMs = std::max (longestHeldMs, watcher.longestHeldMs);
        longestWaitMs = std::max (longestWaitMs, watcher.longestWaitMs);
        peakMegabytes = std::max (peakMegabytes, peakResidentMegabytes());
        if (manager.getLibraryRoot().getChildWithName ("Samples").getNumChildren() != numAudioFiles)
            state.SkipWithError ("not every file was indexed");
        state.ResumeTiming();
    }

    state.counters["files_per_s"] =
        benchmark::Counter ((double) numAudioFiles * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["longest_lock_held_ms"] = longestHeldMs;
    state.counters["longest_lock_wait_ms"] = longestWaitMs;
    state.counters["peak_rss_mb"] = peakMegabytes;
}

void BM_JuceIteratorOpenEveryFile (benchmark::State& state)
{
    const auto& folder = scanFolder();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (auto _ : state)
    {
        int found = 0;
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, true, formats.getWildcardForAllFormats(), juce::File::findFiles,
                                            juce::File::FollowSymlinks::noCycles))
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (entry.getFile()));
            found += reader != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize (found);
    }
    state.counters["files_per_s"] =
        benchmark::Counter ((double) numAudioFiles * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LibrarySamplesMenuAndLookup (benchmark::State& state)
{
    const auto root = benchFolder ("menu-library");
    root.deleteRecursively();
    LibraryManager manager ({ root.getChildFile ("user"), root.getChildFile ("factory") }, std::make_unique<NoStore>());
    manager.waitUntilLoaded (10000);
    manager.waitForScanToFinish (10000);
    manager.getLibraryRoot().getChildWithName ("Samples").copyPropertiesAndChildrenFrom (
        libraryOf ((int) state.range (0)), nullptr);
    const auto lastPath = "/home/user/Music/Artist " + juce::String ((state.range (0) - 1) % 100) + "/clip " +
                          juce::String (state.range (0) - 1) + ".wav";

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (manager.getSamplesMenu().getNumItems());
        benchmark::DoNotOptimize (manager.findItemForFile (lastPath).isValid());
    }
}

// One manager writes a library of n samples at its destruction; the next loads it with its reader.
void BM_LibraryManagerWriteThenLoad (benchmark::State& state)
{
    const auto root = benchFolder ("round-trip-library");
    const LibraryManager::Locations locations{ root.getChildFile ("user"), root.getChildFile ("factory") };
    const auto samples = libraryOf ((int) state.range (0));

    for (auto _ : state)
    {
        state.PauseTiming();
        root.deleteRecursively();
        auto writer = std::make_unique<LibraryManager> (locations, std::make_unique<NoStore>());
        writer->waitUntilLoaded (10000);
        writer->waitForScanToFinish (10000);
        writer->getLibraryRoot().getChildWithName ("Samples").copyPropertiesAndChildrenFrom (samples, nullptr);
        state.ResumeTiming();

        writer.reset(); // writes the library files
        auto reader = std::make_unique<LibraryManager> (locations, std::make_unique<NoStore>());
        reader->waitUntilLoaded (-1);

        state.PauseTiming();
        if (reader->getLibraryRoot().getChildWithName ("Samples").getNumChildren() != state.range (0))
            state.SkipWithError ("the library did not come back whole");
        reader->waitForScanToFinish (10000);
        reader.reset();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (BM_JuceStreamWriteRead)->Arg (50000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryFileWriteRead)->Arg (50000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceIteratorOpenEveryFile)->Iterations (2)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryScan)->Iterations (2)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibrarySamplesMenuAndLookup)->Arg (10000)->Arg (50000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryManagerWriteThenLoad)->Arg (50000)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
