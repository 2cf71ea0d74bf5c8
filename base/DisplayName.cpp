/*
 * Builds the display name in one pass over the characters, with a flag that a separator raises and
 * the next ordinary character lowers.
 */
#include "base/DisplayName.h"

juce::String makeDisplayName (const juce::String& name)
{
    juce::String result;
    bool startsWord = true;
    bool isFirstCharacter = true;

    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto last = result.getLastCharacter();

        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (last))
            result << ' ';

        if (juce::CharacterFunctions::isWhitespace (c) || c == '_')
        {
            startsWord = true;
        }
        else if (startsWord)
        {
            // At the "N" of "my_Name" the case test above has already added a blank, so the end of
            // the result is read again to avoid a second.
            if (!isFirstCharacter && !juce::CharacterFunctions::isWhitespace (result.getLastCharacter()))
                result << ' ';

            result << juce::CharacterFunctions::toUpperCase (c);
            startsWord = false;
        }
        else
        {
            result << c;
        }

        isFirstCharacter = false;
    }

    return result;
}
