#include "content/DownloadLocations.h"

#include "base/SharedFolders.h"
#include "content/ContentServiceAddress.h"

namespace
{
juce::String parameterOf (const juce::URL& link, const juce::String& name)
{
    const auto index = link.getParameterNames().indexOf (name);
    return index >= 0 ? link.getParameterValues()[index] : juce::String();
}

// One component of a link's path, decoded the way the service encodes file names: escapes first
// ("+" and "%20" are blanks), then "_" and "+" (from "%2B") also read as blanks. Decoding happens per
// component, after splitting, so an encoded separator or ".." stays inside its component where
// ConfinedPath refuses it.
juce::String decodeComponent (const juce::String& component)
{
    // An escaped control character ("%00" above all, which would end the decoded text and so cut the
    // name short) is kept visible as one, so that ConfinedPath refuses the name instead.
    for (int i = component.indexOfChar ('%'); i >= 0; i = component.indexOfChar (i + 1, '%'))
    {
        const auto high = juce::CharacterFunctions::getHexDigitValue (component[i + 1]);
        const auto low = juce::CharacterFunctions::getHexDigitValue (component[i + 2]);
        if (high >= 0 && low >= 0 && (high < 2 || (high == 7 && low == 15)))
            return juce::String::charToString (0x1a);
    }
    return juce::URL::removeEscapeChars (component).replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');
}
} // namespace

ConfinedPath localFileForLink (const juce::URL& link)
{
    const auto presetDownloadAddress = ContentServiceAddress::getBaseAddress() + "presets/download_preset/";

    if (link.toString (false) == presetDownloadAddress)
        return ConfinedPath::resolve (
            userPresetsFolder(),
            juce::StringArray{ parameterOf (link, "product_name"), parameterOf (link, "preset_name") + ".fx" });

    // The service's media folder 5462 is kept locally as folder 1.
    const auto subPath = link.getSubPath (false).replace ("/5462/", "/1/");

    if (subPath.isEmpty())
        return ConfinedPath::resolve (userDownloadsFolder(), juce::StringArray());

    if (subPath.startsWithChar ('/'))
        return ConfinedPath::resolve (userDownloadsFolder(), subPath);

    juce::StringArray components;
    components.addTokens (subPath, "/", "");

    for (auto& component : components)
        component = decodeComponent (component);

    return ConfinedPath::resolve (userDownloadsFolder(), components);
}

juce::String urlToLocalFile (const juce::URL& link)
{
    const auto local = localFileForLink (link);
    return local.isValid() ? local.getFile().getFullPathName() : juce::String();
}
