#pragma once

#include <functional>

class InternalPlugin;

// Opens the preset and clip browser for a processor. The browser lives above the rooms that need to
// open it (the sample player's load menu), so its room installs the opener; until then nothing opens.
//
// Message thread.
class PresetBrowserOpener
{
public:
    using Opener = std::function<void (InternalPlugin&)>;

    static void set (Opener opener);
    // False (nothing opened) while no opener is installed.
    static bool open (InternalPlugin& processor);
};
