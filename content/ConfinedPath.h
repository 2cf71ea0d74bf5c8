#pragma once

#include <juce_core/juce_core.h>

// The one gate for local paths built from names that came from outside (links, pack, product and
// preset names from the content service). Each component is checked on its own and must be a plain
// name: not empty, not "." or "..", free of separators, drive letters, control characters and
// percent escapes (names arrive already decoded, so an escape left over is an attempt to smuggle a
// second decoding). The joined result must then lie inside the root folder.
//
// Pure: it reads and changes nothing on disk. Any thread.
class ConfinedPath
{
public:
    // Joins the components below the root; empty list gives the root itself.
    static ConfinedPath resolve (const juce::File& root, const juce::StringArray& components);

    // Splits a relative path at "/" and "\" and resolves its components. A leading separator (an
    // absolute path) and empty components are refused; empty text gives the root itself.
    static ConfinedPath resolve (const juce::File& root, const juce::String& relativePath);

    // Why a single component is refused, or empty text when it is a plain name.
    static juce::String checkComponent (const juce::String& component);

    bool isValid() const { return error.isEmpty(); }
    const juce::File& getFile() const { return file; }
    const juce::String& getError() const { return error; }

private:
    juce::File file;
    juce::String error;
};
