#include <juce_core/juce_core.h>

#include "support/TestPlugins.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// The demangled symbol list of a sanitised build runs to tens of megabytes: it is kept as bytes and
// searched with std::string, which a juce::String of that size makes slow.
std::string runNm (const juce::StringArray& arguments)
{
    juce::ChildProcess nm;
    if (!nm.start (arguments))
        return {};

    std::string output;
    char block[65536];
    while (const auto got = nm.readProcessOutput (block, (int) sizeof (block)))
        output.append (block, (size_t) got);

    return nm.waitForProcessToFinish (60000) && nm.getExitCode() == 0 ? output : std::string();
}

// The plug-in module exports its VST3 entry points and nothing else: an exported JUCE or Parvane
// symbol could be bound by another JUCE plug-in loaded into the same host, or bind to its copy.
TEST (ParvanePluginExports, TheModuleExportsOnlyTheVst3EntryPoints)
{
#ifndef PARVANE_HAVE_DELIVERABLES
    GTEST_SKIP() << "this configuration builds no VST3";
#else
    const auto modules = parvane::test::parvanePluginFile()
                             .getChildFile ("Contents")
                             .findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (modules.size(), 1);

    const auto output = runNm ({ "nm", "-D", "--defined-only", modules[0].getFullPathName() });
    ASSERT_FALSE (output.empty());

    // Lines read "address type name".
    juce::StringArray exported;
    for (const auto& line : juce::StringArray::fromLines (juce::String (output)))
        if (const auto fields = juce::StringArray::fromTokens (line, false); fields.size() >= 3)
            exported.add (fields[fields.size() - 1]);
    exported.sort (false);

    EXPECT_EQ (exported.joinIntoString (" ").substring (0, 2000).toStdString(),
               "GetPluginFactory ModuleEntry ModuleExit")
        << exported.size() << " symbols";
#endif
}

// Each internal effect registers itself from its own object file, which a static-library link drops
// when nothing names it: then the product's effect factory would not know the effect at all.
TEST (ParvanePluginExports, TheModuleCarriesEveryInternalEffect)
{
#ifndef PARVANE_HAVE_DELIVERABLES
    GTEST_SKIP() << "this configuration builds no VST3";
#else
    const auto modules = parvane::test::parvanePluginFile()
                             .getChildFile ("Contents")
                             .findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (modules.size(), 1);

    const auto symbols = runNm ({ "nm", "-C", "--defined-only", modules[0].getFullPathName() });
    ASSERT_FALSE (symbols.empty());

    for (const auto* effect : { "AudioVisualAP",
                                "AutoFilterProcessor",
                                "BitCrusherProcessor",
                                "ChorusProcessor",
                                "CompressorProcessor",
                                "DelayProcessor",
                                "EnvFollowerProcessor",
                                "FFTProcessor",
                                "FlangerProcessor",
                                "GainProcessor",
                                "GaterProcessor",
                                "GlitchProcessor",
                                "GraphicEQProcessor",
                                "MBandCompressorProcessor",
                                "MirebellProcessor",
                                "MultiBandEQProcessor",
                                "OverdriveProcessor",
                                "ReverbProcessor",
                                "RingModProcessor",
                                "ScorchaProcessor",
                                "StereoizerProcessor",
                                "StutterProcessor",
                                "TarnwellEQAP",
                                "TremoloProcessor",
                                "VellicorAP",
                                "VibratoProcessor",
                                "Vocoder" })
        EXPECT_NE (symbols.find (std::string (" typeinfo for ") + effect + "\n"), std::string::npos) << effect;
#endif
}
} // namespace
