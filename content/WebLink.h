#pragma once

#include <juce_core/juce_core.h>

// Web addresses that come from the content service (news actions, product pages) and are handed to
// the user's browser. Only plain http and https addresses are accepted, and they are opened by
// starting the desktop's opener with the address as one argument: never through a shell command
// line, so no character of the address can run anything.
class WebLink
{
public:
    // An http or https address with a host, made only of the characters URLs use (no blanks,
    // quotes, backslashes, control characters, nothing outside ASCII), at most 2048 characters.
    // Pure; any thread.
    static bool isSafeWebLink (const juce::String& address);

    // Opens a safe address in the default browser; false (and nothing started) for any other.
    // Message thread.
    static bool open (const juce::String& address);

    static constexpr int maxLength = 2048;
};
