// The cost of turning a search reply into a value tree, next to JUCE's JSON parse alone (what the
// program's bounded reader and the tree building cost over it), at 100, 1000 and 4000 items (about
// 25 kB to 1 MB).

#include "content/JsonToJuceReader.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String searchReply (int numItems)
{
    juce::String text = R"({"pagination":{"page":1,"pages":3},"presets":[)";

    for (int i = 0; i < numItems; ++i)
        text << (i > 0 ? "," : "") << R"({"id":)" << i << R"(,"name":"Preset )" << i
             << R"(","product_name":"Parvane","pack":"Dark Textures","tags":"pad dark wide","price":2.5,)"
             << R"("owned":0,"download_link":"API/Media/5462/preset_)" << i << R"(.fx","list":[1,2,3]})";

    return text + "]}";
}

void BM_JsonParseOnly (benchmark::State& state)
{
    const auto text = searchReply ((int) state.range (0));

    for (auto _ : state)
    {
        juce::var parsed;
        benchmark::DoNotOptimize (juce::JSON::parse (text, parsed).wasOk());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

void BM_JsonToJuceReader (benchmark::State& state)
{
    const auto text = searchReply ((int) state.range (0));

    for (auto _ : state)
    {
        juce::ValueTree tree ("response");
        benchmark::DoNotOptimize (JsonToJuceReader().parse (text, tree));
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
} // namespace

BENCHMARK (BM_JsonParseOnly)->Arg (100)->Arg (1000)->Arg (4000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JsonToJuceReader)->Arg (100)->Arg (1000)->Arg (4000)->Unit (benchmark::kMillisecond);
