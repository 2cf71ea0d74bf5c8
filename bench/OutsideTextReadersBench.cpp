// The readers of XML from outside on large real inputs: a preset file of the top processor's busy
// session (four modulators, both DJ filters, two effects in the master chain, four players, about
// 45 kB), a preset of as many elements as a preset may hold (about 5 MB), presets of the largest
// value a preset may hold (a 32 MB file: one value of entities, of plain characters, or a text of
// entities) and the known plug-ins list of a studio of 2,000 plug-ins. (Replies of the content
// service: JsonToJuceReaderBench.)
//
// Each is measured as the program reads it (parsePresetTree, the list's read at start) and, as the
// baseline, with JUCE's own reader alone (juce::XmlDocument with juce::ValueTree::fromXml,
// juce::parseXML), which is what the program ran, behind a count of its own for presets, before its
// reader bounded the text itself.

#include "base/BoundedXmlReader.h"
#include "base/SharedFolders.h"
#include "presets/PresetFiles.h"
#include "support/FullSession.h"
#include "support/TopProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// The preset file the top processor writes of its busy session; made once.
const juce::File& busyPresetFile()
{
    static const juce::File file = []
    {
        auto p = parvane::test::makeTopProcessor (44100.0, 512);
        if (parvane::test::FullSession::build (*p, 44100.0, 512).isNotEmpty())
            return juce::File();
        p->metaTree.setProperty ("name", "Bench Busy Session", nullptr);
        if (!p->savePresetFile())
            return juce::File();
        return findPresetFile (p->getName(), "Bench Busy Session");
    }();
    return file;
}

// A preset of as many elements as a preset may hold, each a parameter's state as sessions save
// them (about 5 MB); made once.
const juce::File& presetAtTheElementLimit()
{
    static const juce::File file = []
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset name=\"Largest\" preset_name=\"Largest\" "
                "product_name=\"Parvane\" product_version=\"9.16\" pack=\"User\">\r\n  <asset/>\r\n  <asset/>\r\n  "
                "<Parvane>\r\n";
        for (int i = 0; i < maxPresetElements - 5; ++i)
            text << "    <Param_" << (i % 500) << " value=\"" << (i % 997) * 0.001 << "\" inverted=\"0\" cc=\""
                 << i % 128 << "\"/>\r\n";
        text << "  </Parvane>\r\n</Preset>\r\n";
        const auto target = userPresetsFolder().getChildFile ("Parvane/User/Bench Largest.fx");
        target.getParentDirectory().createDirectory();
        return target.replaceWithData (text.getData(), text.getDataSize()) ? target : juce::File();
    }();
    return file;
}

// A preset file of the largest size a preset may hold, nearly all of it one value (or one text)
// made of the given piece again and again.
juce::File presetOfTheLargestValue (const juce::String& name, const juce::String& head, const juce::String& piece,
                                    const juce::String& tail)
{
    const juce::String start ("<Preset name=\"" + name + "\" preset_name=\"" + name + "\" pack=\"User\">" + head);
    const juce::String end (tail + "<asset/><Parvane/></Preset>");
    const auto room = maxPresetFileBytes - (juce::int64) (start.getNumBytesAsUTF8() + end.getNumBytesAsUTF8());
    juce::MemoryOutputStream text;
    text << start;
    for (auto i = room / (juce::int64) piece.getNumBytesAsUTF8(); --i >= 0;)
        text << piece;
    text << end;
    const auto target = userPresetsFolder().getChildFile ("Parvane/User/" + name + ".fx");
    target.getParentDirectory().createDirectory();
    return target.replaceWithData (text.getData(), text.getDataSize()) ? target : juce::File();
}

const juce::File& presetOfTheLargestValueOfEntities()
{
    static const auto file = presetOfTheLargestValue ("Bench Value Of Entities", "<v a=\"", "&quot;", "\"/>");
    return file;
}

const juce::File& presetOfTheLargestValueOfCharacters()
{
    static const auto file = presetOfTheLargestValue ("Bench Value Of Characters", "<v a=\"", "x", "\"/>");
    return file;
}

const juce::File& presetOfTheLargestTextOfEntities()
{
    static const auto file = presetOfTheLargestValue ("Bench Text Of Entities", "<v>", "&lt;", "</v>");
    return file;
}

juce::String knownPluginsList (int numPlugins)
{
    juce::KnownPluginList list;
    for (int i = 0; i < numPlugins; ++i)
    {
        juce::PluginDescription d;
        d.name = "Plug-in " + juce::String (i);
        d.descriptiveName = d.name + " by a maker of many";
        d.pluginFormatName = "VST3";
        d.category = i % 3 == 0 ? "Fx|Delay" : "Fx|Dynamics";
        d.manufacturerName = "Maker " + juce::String (i % 40);
        d.version = "1." + juce::String (i % 10) + ".0";
        d.fileOrIdentifier = "/usr/lib/vst3/Maker " + juce::String (i % 40) + "/Plug-in " + juce::String (i) + ".vst3";
        d.lastFileModTime = juce::Time (1700000000000 + i);
        d.lastInfoUpdateTime = d.lastFileModTime;
        d.uniqueId = 0x1000 + i;
        d.deprecatedUid = 0x2000 + i;
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
        list.addType (d);
    }
    return list.createXml()->toString();
}

// Each preset file is read as the program reads it and with JUCE's reader alone.
using PresetFileMaker = const juce::File& (*) ();

void BM_ReadPresetFile (benchmark::State& state, PresetFileMaker preset)
{
    const auto& file = preset();
    if (!file.existsAsFile())
    {
        state.SkipWithError ("the preset file was not written");
        return;
    }
    for (auto _ : state)
    {
        juce::String error;
        benchmark::DoNotOptimize (parsePresetTree (file, error).getNumChildren());
    }
    state.SetBytesProcessed (state.iterations() * file.getSize());
}

void BM_ReadPresetFileWithJucesReaderAlone (benchmark::State& state, PresetFileMaker preset)
{
    const auto& file = preset();
    if (!file.existsAsFile())
    {
        state.SkipWithError ("the preset file was not written");
        return;
    }
    for (auto _ : state)
    {
        const auto xml = juce::XmlDocument::parse (file.loadFileAsString());
        benchmark::DoNotOptimize (juce::ValueTree::fromXml (*xml).getNumChildren());
    }
    state.SetBytesProcessed (state.iterations() * file.getSize());
}

void BM_ReadKnownPluginsList (benchmark::State& state)
{
    const auto text = knownPluginsList ((int) state.range (0));
    for (auto _ : state)
    {
        const auto xml = BoundedXmlReader::readElement (text);
        benchmark::DoNotOptimize (xml->getNumChildElements());
    }
    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

void BM_ReadKnownPluginsListWithJucesReaderAlone (benchmark::State& state)
{
    const auto text = knownPluginsList ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::parseXML (text)->getNumChildElements());
    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

} // namespace

BENCHMARK_CAPTURE (BM_ReadPresetFile, BusySession, busyPresetFile)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ReadPresetFileWithJucesReaderAlone, BusySession, busyPresetFile)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ReadPresetFile, AtTheElementLimit, presetAtTheElementLimit)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ReadPresetFileWithJucesReaderAlone, AtTheElementLimit, presetAtTheElementLimit)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ReadPresetFile, LargestValueOfEntities, presetOfTheLargestValueOfEntities)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ReadPresetFile, LargestValueOfCharacters, presetOfTheLargestValueOfCharacters)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ReadPresetFile, LargestTextOfEntities, presetOfTheLargestTextOfEntities)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadKnownPluginsList)->Arg (2000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadKnownPluginsListWithJucesReaderAlone)->Arg (2000)->Unit (benchmark::kMillisecond);
