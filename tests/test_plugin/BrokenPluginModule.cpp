// A VST3 module that fails the way real plug-ins sometimes do while a host probes them: it either
// kills the process (PARVANE_BROKEN_PLUGIN_CRASHING) or never returns (PARVANE_BROKEN_PLUGIN_HANGING)
// from its module entry, which a host calls right after loading the library.

#include <chrono>
#include <cstdlib>
#include <thread>

#define PARVANE_EXPORT extern "C" __attribute__ ((visibility ("default")))

PARVANE_EXPORT bool ModuleEntry (void*)
{
#if PARVANE_BROKEN_PLUGIN_CRASHING
    std::abort();
#endif
#if PARVANE_BROKEN_PLUGIN_HANGING
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
#endif
    return false;
}

PARVANE_EXPORT bool ModuleExit()
{
    return true;
}

PARVANE_EXPORT void* GetPluginFactory()
{
    return nullptr;
}
