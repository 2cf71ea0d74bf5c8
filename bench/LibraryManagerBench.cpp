// The local library at its expected sizes:
// - writing and reading a 50,000-entry library file, checked and written through a temporary file,
//   next to JUCE's plain stream write and read;
// - scanning a folder of 10,000 small audio files (plus 5,000 preset files that are not audio), next to
//   JUCE's recursive iterator opening every file without building a library, reporting files per
//   second, the process's peak memory and the longest wait for the library lock that another thread
//   (the user interface) saw during the scan;
// - the samples menu of 10,000 samples and a file look-up over 50,000 nodes.

#include "content/LibraryFiles.h"
#include "content/LibraryManager.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
// Before anything asks JUCE for a special location: keep the run out of the real user's folders, and
// point every content-service client at a closed loopback port.
[[maybe_unused]] const bool isSandboxed = []
{
    char pattern[] = "/tmp/parvane-bench-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
        ::setenv ("HOME", dir, 1);
    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:9/", 1);
    return true;
}();

struct NoStore : LibraryManager::StoreRequests
{
    void getAudioInfo (int) override {}
    void getPackInfo (int) override {}
    void getPackInfoByName (const juce::String&) override {}
    void getPack (int) override {}
    void getPackByName (const juce::String&, const juce::String&) override {}
};

juce::File benchFolder (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("parvane-bench")
        .getChildFile (name);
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
        juce::FileInputStream in (target);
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
        if (root.getChildFile ("complete").existsAsFile())
            return root;
        root.deleteRecursively();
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
                .create();
        root.getChildFile ("complete").create();
        return root;
    }();
    return folder;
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

void BM_LibraryScan (benchmark::State& state)
{
    const auto& folder = scanFolder();
    double longestWaitMs = 0.0;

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

        std::atomic<bool> isDone{ false };
        std::thread userInterface (
            [&]
            {
                while (!isDone)
                {
                    const auto start = std::chrono::steady_clock::now();
                    {
                        const juce::ScopedLock lock (manager.getLibraryLock());
                    }
                    const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
                    longestWaitMs = std::max (longestWaitMs, waited.count());
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
        state.ResumeTiming();

        manager.scanFolders (path);
        manager.waitForScanToFinish (-1);

        state.PauseTiming();
        isDone = true;
        userInterface.join();
        if (manager.getLibraryRoot().getChildWithName ("Samples").getNumChildren() != numAudioFiles)
            state.SkipWithError ("not every file was indexed");
        state.ResumeTiming();
    }

    state.counters["files_per_s"] =
        benchmark::Counter ((double) numAudioFiles * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["longest_lock_wait_ms"] = longestWaitMs;
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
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
} // namespace

BENCHMARK (BM_JuceStreamWriteRead)->Arg (50000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryFileWriteRead)->Arg (50000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceIteratorOpenEveryFile)->Iterations (2)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryScan)->Iterations (2)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibrarySamplesMenuAndLookup)->Arg (10000)->Arg (50000)->Unit (benchmark::kMillisecond);
