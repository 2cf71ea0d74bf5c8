/*
 * Chooses the base address of the content service: a non-empty environment variable comes before
 * the configured address, and the default stands in when the candidate is empty or refused. The
 * configured text is stored unchecked and judged on each getBaseAddress() call, so an unacceptable
 * one shows up there, as a log line. One lock guards it between setter and getter.
 */
#include "content/ContentServiceAddress.h"

#include <cstdlib>

namespace
{
// Built on first use, so a call made during another file's static initialisation still finds a
// live lock.
juce::CriticalSection& configuredAddressLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::String& configuredAddress()
{
    static juce::String address;
    return address;
}

juce::String withTrailingSlash (const juce::String& address)
{
    return address.endsWithChar ('/') ? address : address + "/";
}

// Host of an address without JUCE's help, so that bracketed IPv6 literals and ports are handled alike.
juce::String hostOf (const juce::String& address)
{
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    rest = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    // The path is already cut off, so an "@" in it cannot be taken for the end of the user info.
    rest = rest.fromLastOccurrenceOf ("@", false, false);

    // "[::1]:8080" gives "[::1]"; cutting at the first colon would leave only "[".
    if (rest.startsWithChar ('['))
        return rest.upToFirstOccurrenceOf ("]", true, false);

    return rest.upToFirstOccurrenceOf (":", false, false);
}
} // namespace

bool ContentServiceAddress::isLoopbackHost (const juce::String& host)
{
    const auto name = host.toLowerCase();

    if (name == "localhost" || name == "::1" || name == "[::1]")
        return true;

    // Any 127.x.y.z literal.
    const auto parts = juce::StringArray::fromTokens (name, ".", "");

    // "127.0.0.1.example.com" splits into six parts, so a name that merely begins like the literal
    // is refused.
    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || !part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

bool ContentServiceAddress::isAcceptable (const juce::URL& address)
{
    const auto text = address.toString (false);
    const auto scheme = text.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    const auto host = hostOf (text);

    if (host.isEmpty())
        return false;

    if (scheme == "https")
        return true;

    return scheme == "http" && isLoopbackHost (host);
}

void ContentServiceAddress::setConfiguredAddress (const juce::String& address)
{
    const juce::ScopedLock sl (configuredAddressLock());
    configuredAddress() = address.trim();
}

juce::String ContentServiceAddress::getBaseAddress()
{
    juce::String candidate;

    // A variable holding only blanks still takes this branch: it trims to empty and gives the
    // default, not the configured address.
    if (const char* fromEnvironment = std::getenv (environmentVariable);
        fromEnvironment != nullptr && *fromEnvironment != 0)
    {
        candidate = juce::String::fromUTF8 (fromEnvironment).trim();
    }
    else
    {
        const juce::ScopedLock sl (configuredAddressLock());
        candidate = configuredAddress();
    }

    if (candidate.isEmpty())
        return defaultAddress;

    if (!isAcceptable (juce::URL (candidate)))
    {
        // The address carries no secrets, but it is still not echoed: the log says which rule failed.
        juce::Logger::writeToLog ("Content service address refused (it must use https, or http to a loopback "
                                  "host); using the default address.");
        return defaultAddress;
    }

    return withTrailingSlash (candidate);
}
