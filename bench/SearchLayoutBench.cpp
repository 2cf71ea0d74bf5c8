// The browser's search engine over a generated library of 10,000 presets (100 packs) and 1,000
// samples:
// - the message thread's work per keystroke (clearing the shown results and requesting a pass),
//   which is all the typing costs the user interface;
// - the time from a keystroke until the local pass has merged all its results (search thread);
// - merging 1,000 and 5,000 store results into an empty results tree;
// - showing a list of 1,000 and 10,000 rows in the preset column and clearing it again (the column
//   points a small pool of recycled rows at the nodes in view), against one row component per node.

#include "content/LibraryManager.h"
#include "content_ui/SearchCols.h"
#include "content_ui/SearchLayout.h"
#include "context/MySharedData.h"

#include "bench/BenchSupport.h"
#include "bench/SearchBenchProcessor.h"
#include "support/MessageLoop.h"

#include <benchmark/benchmark.h>

namespace
{
[[maybe_unused]] const bool isSandboxed = parvane::bench::useSandboxHome();

constexpr int numPresets = 10000;
constexpr int numSamples = 1000;

const char* const words[] = { "Pad", "Lead", "Bass", "Keys", "Pluck", "Drone", "Riser", "Chord" };

// The processor's index filled with generated entries, and the store searches switched off.
void fill (SearchBenchProcessor& processor, int count, bool samples)
{
    auto& library = processor.sharedData->getLibraryManager();
    library.waitUntilLoaded (10000);
    {
        const juce::ScopedLock sl (library.getLibraryLock());
        auto tree = processor.getPresetsTree();
        tree.removeAllChildren (nullptr);
        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree item (samples ? "Sample" : "Preset");
            const auto name = juce::String (words[i % 8]) + " " + juce::String (i);
            item.setProperty (samples ? "title" : "name", name, nullptr);
            item.setProperty ("pack", "Pack " + juce::String (i % 100), nullptr);
            item.setProperty ("tags", juce::String (words[(i / 8) % 8]).toLowerCase() + " warm", nullptr);
            item.setProperty ("id", i + 1, nullptr);
            tree.appendChild (item, nullptr);
        }
    }
    auto query = library.apiAdaptor.getSearchQuery();
    query.searchOnline = false;
    query.searchLocal = true;
    query.search = {};
    library.apiAdaptor.setSearchQuery (query);
}

void waitForPass (SearchLayout& layout)
{
    parvane::test::runUntil ([&] { return !layout.isSearching(); }, 60000);
}

const char* const keystrokes[] = { "p", "pa", "pad", "pad 1", "pad 12", "l", "le", "lea", "lead", "warm" };

// What typing one character costs the message thread: the box's change, the cleared results and
// the request. The pass and the results' arrival are waited for outside the timing.
void keystrokeMessageThread (benchmark::State& state, const juce::String& productName, bool samples, int count)
{
    SearchBenchProcessor processor (productName);
    fill (processor, count, samples);
    SearchLayout layout (processor);
    layout.setSize (550, 560);
    waitForPass (layout);
    int i = 0;
    for (auto _ : state)
    {
        layout.getSearchBox().setText (keystrokes[i++ % 10], juce::sendNotificationSync);
        state.PauseTiming();
        waitForPass (layout);
        state.ResumeTiming();
    }
}

// From the keystroke until the local pass has merged every match (wall time; the work runs on
// the search thread).
void keystrokeToResults (benchmark::State& state, const juce::String& productName, bool samples, int count)
{
    SearchBenchProcessor processor (productName);
    fill (processor, count, samples);
    SearchLayout layout (processor);
    waitForPass (layout);
    int i = 0;
    for (auto _ : state)
    {
        layout.getSearchBox().setText (keystrokes[i++ % 10], juce::sendNotificationSync);
        waitForPass (layout);
    }
}

void BM_KeystrokeMessageThread_10000Presets (benchmark::State& state)
{
    keystrokeMessageThread (state, "Search Bench", false, numPresets);
}
BENCHMARK (BM_KeystrokeMessageThread_10000Presets)->Unit (benchmark::kMicrosecond)->Iterations (40);

void BM_KeystrokeToResults_10000Presets (benchmark::State& state)
{
    keystrokeToResults (state, "Search Bench", false, numPresets);
}
BENCHMARK (BM_KeystrokeToResults_10000Presets)->Unit (benchmark::kMillisecond)->Iterations (20)->UseRealTime();

void BM_KeystrokeMessageThread_1000Samples (benchmark::State& state)
{
    keystrokeMessageThread (state, "Sample Player", true, numSamples);
}
BENCHMARK (BM_KeystrokeMessageThread_1000Samples)->Unit (benchmark::kMicrosecond)->Iterations (40);

void BM_KeystrokeToResults_1000Samples (benchmark::State& state)
{
    keystrokeToResults (state, "Sample Player", true, numSamples);
}
BENCHMARK (BM_KeystrokeToResults_1000Samples)->Unit (benchmark::kMillisecond)->Iterations (20)->UseRealTime();

// Store results (each with its own id) merged into an empty tree, as a page of replies would be.
void BM_MergeStoreResults (benchmark::State& state)
{
    SearchBenchProcessor processor ("Merge Bench");
    fill (processor, 0, false);
    auto query = processor.sharedData->getLibraryManager().apiAdaptor.getSearchQuery();
    query.searchLocal = false;
    processor.sharedData->getLibraryManager().apiAdaptor.setSearchQuery (query);
    SearchLayout layout (processor);
    waitForPass (layout);

    const auto count = (int) state.range (0);
    std::vector<juce::ValueTree> items;
    for (int i = 0; i < count; ++i)
        items.push_back (juce::ValueTree ("object", { { "id", i + 1 },
                                                      { "name", juce::String (words[i % 8]) + " " + juce::String (i) },
                                                      { "pack", "Pack " + juce::String (i % 50) } }));
    for (auto _ : state)
    {
        state.PauseTiming();
        layout.startSearch (true);
        waitForPass (layout);
        state.ResumeTiming();
        for (const auto& item : items)
            layout.addPresetResult (item.getProperty ("pack").toString(), item, true);
    }
}
BENCHMARK (BM_MergeStoreResults)->Arg (1000)->Arg (5000)->Unit (benchmark::kMillisecond)->Iterations (5);

juce::ValueTree rowList (int count)
{
    juce::ValueTree list ("presets");
    for (int i = 0; i < count; ++i)
        list.appendChild (juce::ValueTree ("object", { { "id", i + 1 },
                                                       { "name", juce::String (words[i % 8]) + " " + juce::String (i) },
                                                       { "tags", "warm pad" } }),
                          nullptr);
    return list;
}

// The message thread's work when a pack is selected (its list shown) and the search is cleared.
void BM_SearchColumnsListAndClear (benchmark::State& state)
{
    SearchBenchProcessor processor ("Columns Bench");
    SearchCols columns (processor);
    columns.setBounds (0, 0, 550, 520);
    const auto list = rowList ((int) state.range (0));
    auto& column = columns.getPresetColumn();
    for (auto _ : state)
    {
        column.setList (list);
        column.clear();
    }
}
BENCHMARK (BM_SearchColumnsListAndClear)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);

// Baseline: one row component made, placed and deleted per listed node.
void BM_SearchColumnsListAndClear_ComponentPerRow (benchmark::State& state)
{
    juce::Component column;
    column.setBounds (0, 0, 330, 520);
    const auto list = rowList ((int) state.range (0));
    for (auto _ : state)
    {
        juce::OwnedArray<SearchCols::PresetColumn::PresetItem> rows;
        int y = 0;
        for (const auto& node : list)
        {
            auto* row = rows.add (new SearchCols::PresetColumn::PresetItem (node));
            row->setBounds (0, y, column.getWidth(), SearchCols::PresetColumn::rowHeight);
            column.addAndMakeVisible (row);
            y += SearchCols::PresetColumn::rowHeight;
        }
        column.removeAllChildren();
    }
}
BENCHMARK (BM_SearchColumnsListAndClear_ComponentPerRow)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);
} // namespace
