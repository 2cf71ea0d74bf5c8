// "cmake --install" of the build: the standalone program lands on the PATH and Parvane.vst3 in a
// folder that VST3 hosts on Linux search, for one user (a prefix inside the home folder puts the
// plug-in in ~/.vst3) or for all users (<prefix>/lib/vst3, /usr/local/lib/vst3 by default).

#include "support/SpawnedProcess.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <unistd.h>

#if defined(PARVANE_BUILD_DIR) && defined(PARVANE_CMAKE_COMMAND) && defined(PARVANE_PLUGIN_VST3)

namespace
{
struct InstallCase
{
    const char* name;
    // Relative to the scratch folder.
    const char* prefix;
    const char* vst3Folder;
    // How a host names that folder in its search list.
    const char* hostSearchEntry;
};

class Install : public ::testing::TestWithParam<InstallCase>
{
};
} // namespace

TEST_P (Install, PutsThePlugInWhereHostsLookAndTheProgramOnThePath)
{
    const auto root = parvane::test::scratchDirectory().getChildFile ("install").getChildFile (GetParam().name);
    root.deleteRecursively();
    const auto home = root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto prefix = root.getChildFile (GetParam().prefix);

    const auto log = root.getChildFile ("install.log");
    parvane::test::SpawnedProcess install (
        { PARVANE_CMAKE_COMMAND, "--install", PARVANE_BUILD_DIR, "--prefix", prefix.getFullPathName() },
        { "HOME=" + home.getFullPathName() }, log);
    ASSERT_TRUE (install.started());
    ASSERT_TRUE (install.waitForExit (120000));
    ASSERT_EQ (install.getExitCode(), 0) << log.loadFileAsString();

    const auto program = prefix.getChildFile ("bin/Parvane");
    EXPECT_TRUE (program.existsAsFile());
    EXPECT_EQ (::access (program.getFullPathName().toRawUTF8(), X_OK), 0);

    const auto folder = root.getChildFile (GetParam().vst3Folder);
    const auto bundle = folder.getChildFile ("Parvane.vst3");
    const juce::File built (PARVANE_PLUGIN_VST3);
    const auto module =
        juce::String ("Contents/") +
        built.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false)[0].getFileName() +
        "/Parvane.so";
    ASSERT_TRUE (bundle.getChildFile (module).existsAsFile()) << module;
    EXPECT_TRUE (bundle.getChildFile (module).hasIdenticalContentTo (built.getChildFile (module)));

    // A VST3 host searches that folder and finds the plug-in there.
    juce::VST3PluginFormat format;
    EXPECT_TRUE (format.getDefaultLocationsToSearch().toString().contains (GetParam().hostSearchEntry));
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
    EXPECT_EQ (found, juce::StringArray (bundle.getFullPathName()));
    root.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Prefixes, Install,
                          ::testing::Values (InstallCase{ "OneUser", "home/.local", "home/.vst3", "~/.vst3" },
                                             InstallCase{ "AllUsers", "usr/local", "usr/local/lib/vst3",
                                                          "/usr/local/lib/vst3" }),
                          [] (const auto& info) { return std::string (info.param.name); });

#endif
