#include "content/WebLink.h"

#if JUCE_LINUX || JUCE_BSD
    #include <spawn.h>
    #include <sys/wait.h>

    #include <thread>

extern char** environ;
#endif

bool WebLink::isSafeWebLink (const juce::String& address)
{
    if (address.isEmpty() || address.length() > maxLength)
        return false;

    const auto lower = address.toLowerCase();
    const auto schemeEnd = lower.startsWith ("https://") ? 8 : lower.startsWith ("http://") ? 7 : -1;
    if (schemeEnd < 0)
        return false;

    // RFC 3986's unreserved, reserved and percent characters; nothing a shell or a desktop
    // opener could read as quoting or a second argument.
    static const juce::String allowed (
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!&()*+,;=%");
    if (!address.containsOnly (allowed))
        return false;

    const auto host = address.substring (schemeEnd)
                          .upToFirstOccurrenceOf ("/", false, false)
                          .upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false);
    return host.isNotEmpty() && !host.startsWithChar (':') && !host.containsChar ('@');
}

bool WebLink::open (const juce::String& address)
{
    if (!isSafeWebLink (address))
        return false;

#if JUCE_LINUX || JUCE_BSD
    // The address is one element of the argument vector: no shell sees it.
    const std::string opener ("xdg-open");
    const std::string link (address.toStdString());
    char* const argv[] = { const_cast<char*> (opener.c_str()), const_cast<char*> (link.c_str()), nullptr };

    pid_t child = 0;
    if (posix_spawnp (&child, opener.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;

    // xdg-open hands the address to the browser and ends; it is reaped on a detached thread so that
    // the message thread never waits for it.
    std::thread (
        [child]
        {
            int status = 0;
            waitpid (child, &status, 0);
        })
        .detach();
    return true;
#else
    return juce::URL (address).launchInDefaultBrowser();
#endif
}
