/*
 * Builds the user content paths by appending child names to userRoot(), so changing that root
 * moves them all; only paths are computed, no folder is created.
 */
#include "content/ContentFolders.h"

juce::File ContentFolders::userRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Quenmoor Software");
}

juce::File ContentFolders::userDownloads() { return userRoot().getChildFile ("Downloads"); }

juce::File ContentFolders::userPresets() { return userRoot().getChildFile ("Presets"); }

juce::File ContentFolders::crashLog() { return userRoot().getChildFile ("crashLog"); }
