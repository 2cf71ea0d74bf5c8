#include "base/BoundedJsonReader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// JUCE's parser reads an integer's digits into an int64 (wrapping past 64 bits) and makes an int of
// it when the magnitude fits in 31 bits, an int64 otherwise; a minus sign negates the result.
juce::var juceInteger (bool isNegative, std::uint64_t magnitude)
{
    const auto value = static_cast<juce::int64> (magnitude);
    const auto corrected = static_cast<juce::int64> (isNegative ? 0 - magnitude : magnitude);
    return (value >> 31) != 0 ? juce::var (corrected) : juce::var (static_cast<int> (corrected));
}

// The number of digits of a number's exponent, leading zeros left out.
size_t exponentDigits (const std::string& number)
{
    const auto e = number.find_first_of ("eE");
    if (e == std::string::npos)
        return 0;
    const auto first = number.find_first_not_of ("+-0", e + 1);
    return first == std::string::npos ? 0 : number.size() - first;
}

// Builds the value from the reader's events. A container joins its parent when it closes, complete,
// as JUCE's parser adds it: a key given twice then takes its last value (set into its first place),
// whatever the earlier one was.
class VarBuilder
{
public:
    using Json = nlohmann::json;

    explicit VarBuilder (const BoundedJsonReader::Options& optionsToApply)
        : options (optionsToApply)
    {
    }

    bool null() { return add (juce::var()); }
    bool boolean (bool value) { return add (juce::var (value)); }

    bool number_integer (Json::number_integer_t value)
    {
        return value < 0 ? add (juceInteger (true, 0 - static_cast<std::uint64_t> (value)))
                         : add (juceInteger (false, static_cast<std::uint64_t> (value)));
    }

    bool number_unsigned (Json::number_unsigned_t value) { return add (juceInteger (false, value)); }

    bool number_float (Json::number_float_t value, const std::string& text)
    {
        const bool isNegative = !text.empty() && text[0] == '-';
        const auto* digits = text.c_str() + (isNegative ? 1 : 0);

        // An integer too long for 64 bits arrives here; JUCE's parser wrapped it.
        if (text.find_first_of (".eE") == std::string::npos)
        {
            std::uint64_t magnitude = 0;
            for (const auto* c = digits; *c != 0; ++c)
                magnitude = magnitude * 10 + static_cast<std::uint64_t> (*c - '0');
            return add (juceInteger (isNegative, magnitude));
        }

        // An exponent of ten digits or more overflows JUCE's conversion (an int); its value is zero
        // (one past the largest double is refused by the reader as it reads).
        if (exponentDigits (text) > 9)
            return add (juce::var (value));

        // JUCE's own conversion, which rounds long mantissas its own way.
        juce::CharPointer_UTF8 position (digits);
        const auto converted = juce::CharacterFunctions::readDoubleValue (position);
        return add (juce::var (isNegative ? -converted : converted));
    }

    bool string (std::string& text)
    {
        juce::String value;
        return toJuceString (text, value) && add (juce::var (value));
    }

    bool binary (Json::binary_t&) { return fail ("binary data"); }

    bool key (std::string& text)
    {
        auto& top = stack.back();
        if (++top.numKeys > options.maxKeysPerObject)
            return fail ("an object of more than " + juce::String (options.maxKeysPerObject) + " keys");
        keySearches += top.numKeys - 1;
        if (keySearches > options.maxKeySearches)
            return fail ("objects of too many keys each");

        if (const auto found = keys.find (text); found != keys.end())
        {
            top.key = found->second;
            return true;
        }
        if ((int) keys.size() >= options.maxDistinctKeys)
            return fail ("more than " + juce::String (options.maxDistinctKeys) + " different keys");
        juce::String name;
        if (!toJuceString (text, name))
            return false;
        if (name.isEmpty())
        {
            if (options.emptyKeyName.isEmpty())
                return fail ("an empty key");
            name = options.emptyKeyName;
        }
        top.key = keys.emplace (text, juce::Identifier (name)).first->second;
        return true;
    }

    bool start_object (std::size_t)
    {
        auto* object = new juce::DynamicObject();
        return open (juce::var (object), object, nullptr);
    }

    bool start_array (std::size_t)
    {
        juce::var array (juce::Array<juce::var>{});
        return open (array, nullptr, array.getArray());
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        return fail (error.what());
    }

    juce::String problem;
    juce::var result;
    bool isComplete = false;

private:
    struct Frame
    {
        juce::var container;
        juce::DynamicObject* object = nullptr;
        juce::Array<juce::var>* array = nullptr;
        juce::Identifier key;
        juce::int64 numKeys = 0;
    };

    bool fail (const juce::String& why)
    {
        if (problem.isEmpty())
            problem = why;
        return false;
    }

    bool toJuceString (const std::string& text, juce::String& value)
    {
        // JUCE's parser ends a string at "\u0000" and refuses the text.
        if (text.find ('\0') != std::string::npos)
            return fail ("a string holding a null character");
        value = juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
        return true;
    }

    bool add (const juce::var& value)
    {
        if (stack.empty())
            return fail ("a value outside an object or array");
        auto& top = stack.back();
        if (top.object != nullptr)
            top.object->setProperty (top.key, value);
        else
            top.array->add (value);
        return true;
    }

    bool open (const juce::var& container, juce::DynamicObject* object, juce::Array<juce::var>* array)
    {
        if (static_cast<int> (stack.size()) >= options.maxDepth)
            return fail ("nested deeper than " + juce::String (options.maxDepth));
        stack.push_back ({ container, object, array, {}, 0 });
        return true;
    }

    bool close()
    {
        auto container = std::move (stack.back().container);
        stack.pop_back();
        if (!stack.empty())
            return add (container);
        result = std::move (container);
        isComplete = true;
        return true;
    }

    const BoundedJsonReader::Options& options;
    std::vector<Frame> stack;
    juce::int64 keySearches = 0;
    // Every key met, by its text: each is made an identifier once.
    std::unordered_map<std::string, juce::Identifier> keys;
};
} // namespace

bool BoundedJsonReader::read (const juce::String& text, juce::var& result, juce::String* problem,
                              const Options& options)
{
    const auto report = [problem] (const juce::String& why)
    {
        if (problem != nullptr)
            *problem = why;
        return false;
    };

    // The bytes as they are: JUCE's string functions take their text for valid UTF-8, and some step
    // past its end on a damaged sequence. The reader checks what it reads.
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    if (numBytes > options.maxBytes)
        return report (juce::String ((juce::int64) numBytes) + " bytes, more than the " +
                       juce::String ((juce::int64) options.maxBytes) + " allowed");

    // As JUCE's parser: white space, then an object or an array, or nothing.
    const auto* first = bytes;
    while (*first == ' ' || (*first >= '\t' && *first <= '\r'))
        ++first;
    if (*first == 0)
    {
        result = juce::var();
        return true;
    }
    if (*first != '{' && *first != '[')
        return report ("neither an object nor an array");

    const auto* last = bytes + numBytes;
    VarBuilder builder (options);
    // Not strict: whatever follows the top-level value is left unread, as JUCE's parser leaves it.
    nlohmann::json::sax_parse (first, last, &builder, nlohmann::json::input_format_t::json, false);
    if (!builder.isComplete)
        return report (builder.problem.isNotEmpty() ? builder.problem : juce::String ("an incomplete value"));

    result = std::move (builder.result);
    return true;
}
