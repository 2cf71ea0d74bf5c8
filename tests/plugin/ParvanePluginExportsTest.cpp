#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// The plug-in module exports its VST3 entry points and nothing else: an exported JUCE or Parvane
// symbol could be bound by another JUCE plug-in loaded into the same host, or bind to its copy.
TEST (ParvanePluginExports, TheModuleExportsOnlyTheVst3EntryPoints)
{
#ifndef PARVANE_PLUGIN_VST3
    GTEST_SKIP() << "this configuration builds no VST3";
#else
    const auto modules =
        juce::File (PARVANE_PLUGIN_VST3).getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (modules.size(), 1);

    juce::ChildProcess nm;
    ASSERT_TRUE (nm.start (juce::StringArray{ "nm", "-D", "--defined-only", modules[0].getFullPathName() }));
    const auto output = nm.readAllProcessOutput();
    ASSERT_TRUE (nm.waitForProcessToFinish (60000));
    ASSERT_EQ (nm.getExitCode(), 0u) << output;

    // Lines read "address type name".
    juce::StringArray exported;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (const auto fields = juce::StringArray::fromTokens (line, false); fields.size() >= 3)
            exported.add (fields[fields.size() - 1]);
    exported.sort (false);

    EXPECT_EQ (exported.joinIntoString (" ").substring (0, 2000).toStdString(),
               "GetPluginFactory ModuleEntry ModuleExit")
        << exported.size() << " symbols";
#endif
}
} // namespace
