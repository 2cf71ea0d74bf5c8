#pragma once

#include <juce_core/juce_core.h>

// The user content folders that the content client writes to.
// TODO(issue 4): switch to the framework's shared folder functions (framework/SharedFolders.h) once
// they are on main; these follow the same rule.
class ContentFolders
{
public:
    // The user's application-data folder, then "Application Support", then "Quenmoor Software". Any thread.
    static juce::File userRoot();

    // "Downloads" under the user content root. Any thread.
    static juce::File userDownloads();

    // "Presets" under the user content root. Any thread.
    static juce::File userPresets();

    // The crash log "crashLog" directly in the user content root. Any thread.
    static juce::File crashLog();
};
