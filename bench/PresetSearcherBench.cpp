// Preset look-ups and the preset searcher at a product with 1,000 presets:
// - findPresetFile (called on every load and every next/previous step), next to JUCE's plain
//   recursive wildcard search of the same folders;
// - the searcher's index pass and merge pass, next to a plain recursive listing of the folders.

#include "content/LibraryManager.h"
#include "presets/PresetFiles.h"
#include "presets/PresetSearcher.h"
#include "base/SharedFolders.h"

#include "bench/BenchSupport.h"
#include "bench/SearchBenchProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Times preset look-up and the searcher's two passes against plain JUCE directory searches over
// one shared set of files. Every case calls makePresets first; the first call writes the files and
// later ones reuse them, so a case can run alone or in any order. The index case keeps one
// processor for all its iterations, the merge case builds a new one for each. isSandboxed is
// initialised before main, so useSandboxHome has run before a case touches the folders.
[[maybe_unused]] const bool isSandboxed = parvane::bench::useSandboxHome();

constexpr int numPacks = 20;
constexpr int presetsPerPack = 50;
const juce::String product = "Bench Product";

// The space between the numbers keeps names unique across packs: pack 1, index 11 gives "Preset 1
// 11", while pack 11, index 1 gives "Preset 11 1".
juce::String presetName (int pack, int index)
{
    return "Preset " + juce::String (pack) + " " + juce::String (index);
}

// 1,000 user presets in 20 packs plus 200 factory ones, written once.
void makePresets()
{
    static const bool made = []
    {
        for (int pack = 0; pack < numPacks; ++pack)
            for (int i = 0; i < presetsPerPack; ++i)
            {
                juce::ValueTree preset (
                    "Preset", { { "name", presetName (pack, i) }, { "pack", "Pack " + juce::String (pack) } });
                preset.appendChild (juce::ValueTree ("asset"), nullptr);
                preset.appendChild (juce::ValueTree ("BenchProduct"), nullptr);
                const auto text = preset.createXml()->toString();
                const auto file =
                    userPresetsFolder().getChildFile (product).getChildFile ("Pack " + juce::String (pack));
                file.createDirectory();
                file.getChildFile (presetName (pack, i) + ".fx").replaceWithText (text);
                // Packs 0 to 3 give 4 x 50 = 200 factory copies, all in one "Core" folder, with
                // the same file names and text as their user twins.
                if (pack < 4)
                {
                    const auto factory = commonPresetsFolder().getChildFile (product).getChildFile ("Core");
                    factory.createDirectory();
                    factory.getChildFile (presetName (pack, i) + ".fx").replaceWithText (text);
                }
            }
        return true;
    }();
    juce::ignoreUnused (made);
}

void BM_FindPresetFile (benchmark::State& state)
{
    makePresets();
    int i = 0;
    for (auto _ : state)
    {
        // Both remainders come from one counter, so the names repeat after 100 look-ups (i = 57
        // asks for "Preset 17 7"), and each of them exists.
        auto file = findPresetFile (product, presetName (i % numPacks, i % presetsPerPack));
        benchmark::DoNotOptimize (file);
        ++i;
    }
}
BENCHMARK (BM_FindPresetFile)->Unit (benchmark::kMicrosecond);

void BM_FindPresetFile_JuceWildcardSearch (benchmark::State& state)
{
    makePresets();
    int i = 0;
    for (auto _ : state)
    {
        // The pattern is a full file name, yet the search still walks every pack folder and does
        // not stop at the first match.
        auto files = userPresetsFolder().getChildFile (product).findChildFiles (
            juce::File::findFiles, true, presetName (i % numPacks, i % presetsPerPack) + ".fx");
        benchmark::DoNotOptimize (files);
        ++i;
    }
}
BENCHMARK (BM_FindPresetFile_JuceWildcardSearch)->Unit (benchmark::kMicrosecond);

void BM_SearcherIndexPass (benchmark::State& state)
{
    makePresets();
    SearchBenchProcessor processor (product);
    // Waited for ahead of the loop, so that loading the library is not timed as indexing.
    processor.sharedData->getLibraryManager().waitUntilLoaded (10000);
    for (auto _ : state)
        processor.getPresetSearcher()->runIndexPassNow();
    state.counters["names"] = processor.getPresetNames().size();
}
BENCHMARK (BM_SearcherIndexPass)->Unit (benchmark::kMillisecond);

void BM_SearcherMergePass (benchmark::State& state)
{
    makePresets();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<SearchBenchProcessor> (product);
        auto& library = processor->sharedData->getLibraryManager();
        library.waitUntilLoaded (10000);
        {
            // The lock covers the whole refill and is released at the end of this scope, before
            // the merge pass runs. Copying a ValueTree copies only a reference to its node, so the
            // edits act on the node getProductTree returned.
            const juce::ScopedLock lock (library.getLibraryLock());
            auto tree = library.getProductTree (product);
            tree.removeAllChildren (nullptr);
            for (int pack = 0; pack < numPacks; ++pack)
                for (int i = 0; i < presetsPerPack; ++i)
                    tree.appendChild (juce::ValueTree ("Preset", { { "name", presetName (pack, i) },
                                                                   { "pack", "Pack " + juce::String (pack) },
                                                                   { "path", "x" } }),
                                      nullptr);
        }
        state.ResumeTiming();
        processor->getPresetSearcher()->runMergePassNow();
    }
}
// The count is fixed because an automatic one follows the timed part alone and could repeat the
// costly untimed setup many times.
BENCHMARK (BM_SearcherMergePass)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_SearcherBaseline_RecursiveListing (benchmark::State& state)
{
    makePresets();
    for (auto _ : state)
    {
        auto user = userPresetsFolder().getChildFile (product).findChildFiles (juce::File::findFiles, true, "*.fx");
        auto factory =
            commonPresetsFolder().getChildFile (product).findChildFiles (juce::File::findFiles, true, "*.fx");
        benchmark::DoNotOptimize (user);
        benchmark::DoNotOptimize (factory);
    }
}
BENCHMARK (BM_SearcherBaseline_RecursiveListing)->Unit (benchmark::kMillisecond);
} // namespace
