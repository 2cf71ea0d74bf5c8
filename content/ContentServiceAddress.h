#pragma once

#include <juce_core/juce_core.h>

// Where the content service lives. The address is a setting: the program may configure it (from its
// settings), and the environment variable PARVANE_CONTENT_SERVICE_URL overrides both the setting and
// the default, so tests and demo runs can point every client at the loopback content service.
//
// Account requests carry passwords and e-mail addresses as form fields, so an address is accepted
// only over https (certificate checks stay on), or over plain http to a loopback host. A refused
// address falls back to the default.
class ContentServiceAddress
{
public:
    static constexpr const char* defaultAddress = "https://content.quenmoor.example/api/";
    static constexpr const char* environmentVariable = "PARVANE_CONTENT_SERVICE_URL";

    // The base address every request path is appended to; always ends with "/". Any thread.
    static juce::String getBaseAddress();

    // Sets the configured address (empty clears it). Any thread.
    static void setConfiguredAddress (const juce::String& address);

    // True for https addresses and for http addresses whose host is loopback. Any thread.
    static bool isAcceptable (const juce::URL& address);

    // True when the host names the local machine's loopback interface. Any thread.
    static bool isLoopbackHost (const juce::String& host);
};
