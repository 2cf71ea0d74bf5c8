// Test entry point: gives the whole run a private HOME and common content root, so that no test
// reads or writes the real user's folders, then runs GoogleTest with JUCE's message manager alive.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
void pointHomeAtFreshFolder()
{
    char pattern[] = "/tmp/parvane-test-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        ::setenv ("HOME", dir, 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        const std::string common = std::string (dir) + "/common";
        ::setenv ("PARVANE_COMMON_ROOT", common.c_str(), 1);
    }
}
} // namespace

int main (int argc, char** argv)
{
    // Must run before anything asks JUCE for a special location.
    pointHomeAtFreshFolder();

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const int result = RUN_ALL_TESTS();

    if (const char* home = std::getenv ("HOME");
        home != nullptr && std::string (home).rfind ("/tmp/parvane-test-home-", 0) == 0)
        juce::File (home).deleteRecursively();

    return result;
}
