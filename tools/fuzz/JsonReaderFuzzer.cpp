// libFuzzer target of BoundedJsonReader. Whatever the bytes, the reader ends without a fault and
// refuses only with a reason; every text in a value it gives is UTF-8 (so a state that keeps it
// reads back); a text it accepts is one JUCE's parser reads into the very value
// (types of numbers and every bit of them included), but for escaped surrogate pairs, which the
// reader joins and JUCE's parser does not.
//
// JUCE's parser is asked only about short texts, so that its recursion stays shallow, and only about
// numbers its conversion can read.

#include "base/BoundedJsonReader.h"
#include "support/ReaderAnswers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using parvane::test::pictureOf;

[[noreturn]] void report (const juce::String& what)
{
    std::fprintf (stderr, "JSON reader fuzzer: %s\n", what.toRawUTF8());
    std::abort();
}

// JUCE's conversion of a number reads its exponent into an int: ten digits or more overflow it
// (undefined behaviour, which the reader keeps clear of).
bool hasLongExponent (const std::string& text)
{
    int digits = -1;
    for (const auto c : text)
    {
        if (c == 'e' || c == 'E')
            digits = 0;
        else if (digits >= 0 && c >= '0' && c <= '9')
        {
            if ((digits > 0 || c != '0') && ++digits > 9)
                return true;
        }
        else if (!(digits == 0 && (c == '+' || c == '-')))
            digits = -1;
    }
    return false;
}

bool hasEscapedSurrogate (const std::string& text)
{
    for (auto at = text.find ("\\u"); at != std::string::npos; at = text.find ("\\u", at + 1))
        if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
            std::string ("89abAB").find (text[at + 3]) != std::string::npos)
            return true;
    return false;
}

// JUCE's string functions step past the end of a text on a damaged sequence: only UTF-8 (no overlong
// forms, surrogates or characters past U+10FFFF) without a null character is given to JUCE's parser.
bool isPlainUtf8 (const std::string& text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i++];
        if (lead == 0)
            return false;
        if (lead < 0x80)
            continue;
        const int following = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : -1;
        if (following < 0 || i + (std::size_t) following > text.size())
            return false;
        std::uint32_t c = lead & (following == 1 ? 0x1fu : following == 2 ? 0x0fu : 0x07u);
        for (int k = 0; k < following; ++k)
        {
            const auto next = (unsigned char) text[i++];
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3fu);
        }
        const std::uint32_t smallest = following == 1 ? 0x80 : following == 2 ? 0x800 : 0x10000;
        if (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
    }
    return true;
}
// Every string and key of the value.
bool holdsOnlyUtf8 (const juce::var& v)
{
    if (v.isString())
        return isPlainUtf8 (v.toString().toStdString());
    if (const auto* array = v.getArray())
    {
        for (const auto& item : *array)
            if (!holdsOnlyUtf8 (item))
                return false;
        return true;
    }
    if (auto* object = v.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (!isPlainUtf8 (property.name.toString().toStdString()) || !holdsOnlyUtf8 (property.value))
                return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    BoundedJsonReader::Options shallow;
    shallow.maxDepth = 4;
    shallow.emptyKeyName = "_";
    for (const auto& options : { shallow, BoundedJsonReader::Options() })
    {
        juce::var value;
        juce::String problem;
        const bool isRead = BoundedJsonReader::read (text, value, &problem, options);
        if (!isRead && problem.isEmpty())
            report ("refused without a reason");
        if (isRead && !holdsOnlyUtf8 (value))
            report ("a text that is not UTF-8 in the value");
    }

    const std::string bytes (reinterpret_cast<const char*> (data), size);
    if (size <= 2048 && isPlainUtf8 (bytes) && !hasLongExponent (bytes))
    {
        juce::var value, expected;
        juce::String problem;
        const bool isRead = BoundedJsonReader::read (text, value, &problem);
        const bool isReadByJuce = juce::JSON::parse (text, expected).wasOk();
        if (isRead && !isReadByJuce)
            report ("accepted what JUCE's parser refuses");
        if (isRead && !hasEscapedSurrogate (bytes) && pictureOf (value) != pictureOf (expected))
            report ("a value other than JUCE's parser's: " + pictureOf (value) + " against " + pictureOf (expected));
    }
    return 0;
}
