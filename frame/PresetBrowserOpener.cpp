/*
 * Keeps one opener for the whole process, which open calls with the processor.
 */
#include "frame/PresetBrowserOpener.h"

namespace
{
PresetBrowserOpener::Opener& installed()
{
    // Built on first use, so static initialisation order cannot matter.
    static PresetBrowserOpener::Opener opener;
    return opener;
}
} // namespace

void PresetBrowserOpener::set (Opener opener)
{
    installed() = std::move (opener);
}

bool PresetBrowserOpener::open (InternalPlugin& processor)
{
    if (!installed())
        return false;
    installed() (processor);
    return true;
}
