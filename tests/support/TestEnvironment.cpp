#include "support/TestEnvironment.h"

#include <cstdlib>

namespace parvane::test
{
void useClosedContentService()
{
    // Port 1 on loopback: nothing listens there, so every request fails at once and locally.
    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:1/", 1);
}

juce::File sourceRoot()
{
    return juce::File (PARVANE_SOURCE_DIR);
}

juce::File scratchDirectory()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch");
    folder.createDirectory();
    return folder;
}
} // namespace parvane::test
