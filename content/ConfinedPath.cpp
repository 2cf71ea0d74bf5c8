#include "content/ConfinedPath.h"

juce::String ConfinedPath::checkComponent (const juce::String& component)
{
    if (component.isEmpty())
        return "empty path component";

    // Some file systems drop trailing dots and blanks, which would turn "..." or ". ." into "..".
    if (component.containsOnly (". "))
        return "relative path component";

    for (auto p = component.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < 0x20 || c == 0x7f)
            return "control character in path component";

        if (c == '/' || c == '\\')
            return "separator inside path component";

        if (c == ':')
            return "drive or stream marker in path component";
    }

    // "%2e", "%2F", "%00" and the like: names arrive decoded, so a second layer of escapes is refused.
    for (int i = component.indexOfChar ('%'); i >= 0; i = component.indexOfChar (i + 1, '%'))
        if (juce::CharacterFunctions::getHexDigitValue (component[i + 1]) >= 0 &&
            juce::CharacterFunctions::getHexDigitValue (component[i + 2]) >= 0)
            return "percent-encoded path component";

    return {};
}

ConfinedPath ConfinedPath::resolve (const juce::File& root, const juce::StringArray& components)
{
    ConfinedPath result;
    auto file = root;

    for (const auto& component : components)
    {
        if (const auto problem = checkComponent (component); problem.isNotEmpty())
        {
            result.error = "Refused a local path that could leave its folder: " + problem + ".";
            return result;
        }

        file = file.getChildFile (component);
    }

    // Belt and braces: whatever the checks above missed, the result must still lie inside the root.
    if (file != root && !file.isAChildOf (root))
    {
        result.error = "Refused a local path outside its folder.";
        return result;
    }

    result.file = file;
    return result;
}

ConfinedPath ConfinedPath::resolve (const juce::File& root, const juce::String& relativePath)
{
    if (relativePath.isEmpty())
        return resolve (root, juce::StringArray());

    if (relativePath.startsWithChar ('/') || relativePath.startsWithChar ('\\'))
    {
        ConfinedPath result;
        result.error = "Refused a local path that could leave its folder: absolute path.";
        return result;
    }

    juce::StringArray components;
    components.addTokens (relativePath, "/\\", "");
    return resolve (root, components);
}
