#pragma once

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <unistd.h>

namespace parvane::test
{
// Whether a socket of this process listens on the IPv4 TCP port (any local address). Other
// programs on the machine (another checkout's tests among them) may hold the same port at any
// time, so a test that asks whether the process let a port go asks this rather than trying to take
// the port itself. Reads the system's socket table and the process's own descriptors (Linux).
inline bool processListensOn (int port)
{
    constexpr auto listenState = "0A";
    juce::StringArray listenerInodes;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/net/tcp").loadFileAsString());
    for (const auto& line : lines)
    {
        auto fields = juce::StringArray::fromTokens (line.trim(), " ", "");
        fields.removeEmptyStrings();
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields[3] != listenState)
            continue;
        if (fields[1].fromLastOccurrenceOf (":", false, false).getHexValue32() == port)
            listenerInodes.add (fields[9]);
    }
    if (listenerInodes.isEmpty())
        return false;

    auto* descriptors = ::opendir ("/proc/self/fd");
    if (descriptors == nullptr)
        return false;
    bool found = false;
    while (auto* entry = ::readdir (descriptors))
    {
        char target[256] = {};
        const auto path = "/proc/self/fd/" + juce::String (entry->d_name);
        const auto length = ::readlink (path.toRawUTF8(), target, sizeof (target) - 1);
        const juce::String link (target, (size_t) juce::jmax ((ssize_t) 0, length));
        if (link.startsWith ("socket:[") &&
            listenerInodes.contains (
                link.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false)))
            found = true;
    }
    ::closedir (descriptors);
    return found;
}
} // namespace parvane::test
