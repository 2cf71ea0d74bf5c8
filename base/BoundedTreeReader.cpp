#include "base/BoundedTreeReader.h"

#include <limits>
#include <string_view>
#include <unordered_set>

namespace
{
// The markers of juce::var's binary form.
enum VarMarker : juce::uint8
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

// Walks the bytes the way juce::ValueTree::readFromStream reads them, refusing anything that would
// make that reader run past the data, allocate more than the data could describe, or recurse deeper
// than the limit.
class Walker
{
public:
    Walker (const juce::uint8* bytesToWalk, size_t sizeOfBytes, int maxDepthToAllow)
        : bytes (bytesToWalk)
        , size (sizeOfBytes)
        , maxDepth (maxDepthToAllow)
    {
    }

    size_t bytesWalked() const noexcept { return position; }
    // Of those, the bytes of the texts and binary blocks that values carry.
    size_t valueBytesWalked() const noexcept { return valueBytes; }

    bool walkTree (int depth)
    {
        if (depth > maxDepth)
            return fail ("nested deeper than " + juce::String (maxDepth));

        size_t typeLength = 0;
        if (!readString (typeLength))
            return false;
        if (typeLength == 0)
            return fail ("a tree without a type");
        if (!countName (typeLength))
            return false;

        juce::int64 numProps = 0;
        if (!readCompressedInt (numProps))
            return false;
        // A property takes at least a one-character name, its terminator and a one-byte value.
        if (numProps < 0 || (size_t) numProps > remaining() / 3)
            return fail ("a property count of " + juce::String (numProps) + " with " + juce::String (remaining()) +
                         " bytes left");
        if (numProps > BoundedTreeReader::maxPropertiesPerTree)
            return fail ("a tree of " + juce::String (numProps) + " properties, more than the " +
                         juce::String (BoundedTreeReader::maxPropertiesPerTree) + " allowed");
        propertySearches += numProps * (numProps - 1) / 2;
        if (propertySearches > BoundedTreeReader::maxPropertySearches)
            return fail ("more properties in its trees together than can be read in time");

        for (juce::int64 i = 0; i < numProps; ++i)
        {
            size_t nameLength = 0;
            if (!readString (nameLength))
                return false;
            if (nameLength == 0)
                return fail ("a property without a name");
            if (!countName (nameLength))
                return false;
            if (!walkVar (depth))
                return false;
        }

        juce::int64 numChildren = 0;
        if (!readCompressedInt (numChildren))
            return false;
        // A child takes at least a one-character type, its terminator and two counts.
        if (numChildren < 0 || (size_t) numChildren > remaining() / 4)
            return fail ("a child count of " + juce::String (numChildren) + " with " + juce::String (remaining()) +
                         " bytes left");
        if (numChildren > BoundedTreeReader::maxChildrenPerTree)
            return fail ("a tree of " + juce::String (numChildren) + " children, more than the " +
                         juce::String (BoundedTreeReader::maxChildrenPerTree) + " allowed");

        for (juce::int64 i = 0; i < numChildren; ++i)
            if (!walkTree (depth + 1))
                return false;
        return true;
    }

    juce::String problem;

private:
    size_t remaining() const noexcept { return size - position; }

    // The name that readString has just passed (length bytes and its terminator).
    bool countName (size_t length)
    {
        // Looked up before inserting: most names repeat, and emplace would make (and free) a node for
        // every one of them.
        const std::string_view name (reinterpret_cast<const char*> (bytes + position - length - 1), length);
        if (names.find (name) != names.end())
            return true;
        if (names.size() >= (size_t) BoundedTreeReader::maxDistinctNames)
            return fail ("more than " + juce::String (BoundedTreeReader::maxDistinctNames) + " different names");
        names.insert (name);
        return true;
    }

    bool fail (const juce::String& what)
    {
        if (problem.isEmpty())
            problem = what + " at byte " + juce::String ((juce::int64) position);
        return false;
    }

    bool readByte (juce::uint8& b)
    {
        if (position >= size)
            return fail ("the data ends early");
        b = bytes[position++];
        return true;
    }

    // juce::OutputStream::writeCompressedInt: a size byte (count of value bytes, top bit = sign),
    // then up to four little-endian bytes.
    bool readCompressedInt (juce::int64& value)
    {
        juce::uint8 sizeByte = 0;
        if (!readByte (sizeByte))
            return false;
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4)
            return fail ("a malformed count");
        if ((size_t) numBytes > remaining())
            return fail ("the data ends early");
        juce::uint32 magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) bytes[position++] << (8 * i);
        // JUCE reads the magnitude as a signed int before applying the sign.
        const auto asInt = (juce::int64) (juce::int32) magnitude;
        value = (sizeByte & 0x80) != 0 ? -asInt : asInt;
        return true;
    }

    bool readString (size_t& length)
    {
        const auto* start = bytes + position;
        const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));
        if (end == nullptr)
            return fail ("a text without its end");
        length = (size_t) (end - start);
        if (!isValidText (start, length))
            return fail ("a text that is not UTF-8");
        position += length + 1;
        return true;
    }

    // JUCE's string functions assume valid UTF-8; some of them (tokenising among them) read out of
    // bounds on a damaged sequence.
    // Checked up to every terminator inside, too: JUCE keeps the bytes after one in the string.
    static bool isValidText (const juce::uint8* text, size_t length)
    {
        if (length >= (size_t) std::numeric_limits<int>::max())
            return false;
        size_t start = 0;
        while (start < length)
        {
            if (!juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (text + start),
                                                        (int) (length - start)))
                return false;
            const auto* terminator = std::memchr (text + start, 0, length - start);
            if (terminator == nullptr)
                break;
            start = (size_t) (static_cast<const juce::uint8*> (terminator) - text) + 1;
        }
        return true;
    }

    bool walkVar (int depth)
    {
        if (depth > maxDepth)
            return fail ("nested deeper than " + juce::String (maxDepth));

        juce::int64 numBytes = 0;
        if (!readCompressedInt (numBytes))
            return false;
        if (numBytes == 0)
            return true; // a void value
        if (numBytes < 0 || (size_t) numBytes > remaining())
            return fail ("a value of " + juce::String (numBytes) + " bytes with " + juce::String (remaining()) +
                         " bytes left");

        const size_t end = position + (size_t) numBytes;
        juce::uint8 marker = 0;
        readByte (marker);
        const auto payload = (size_t) numBytes - 1;

        switch (marker)
        {
            case markerInt:
                if (payload != 4)
                    return fail ("a malformed integer");
                break;
            case markerInt64:
            case markerDouble:
                if (payload != 8)
                    return fail ("a malformed number");
                break;
            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined:
                if (payload != 0)
                    return fail ("a malformed value");
                break;
            case markerArray:
            {
                juce::int64 count = 0;
                if (!readCompressedInt (count))
                    return false;
                if (count < 0 || position > end || (size_t) count > end - position)
                    return fail ("an array of " + juce::String (count) + " elements in " + juce::String (payload) +
                                 " bytes");
                // The elements must fill the value exactly, or JUCE's reader would lose its place.
                const auto outer = size;
                size = end;
                for (juce::int64 i = 0; i < count; ++i)
                    if (!walkVar (depth + 1))
                    {
                        size = outer;
                        return false;
                    }
                size = outer;
                if (position != end)
                    return fail ("an array that does not fill its value");
                break;
            }
            case markerString:
                if (!isValidText (bytes + position, payload))
                    return fail ("a text that is not UTF-8");
                valueBytes += payload;
                break;
            case markerBinary:
            default:
                // Texts and blocks are read for exactly their length; unknown kinds are skipped.
                valueBytes += payload;
                break;
        }
        position = end;
        return true;
    }

    const juce::uint8* bytes;
    size_t size;
    size_t position = 0;
    const int maxDepth;
    juce::int64 propertySearches = 0;
    size_t valueBytes = 0;
    // Views into bytes.
    std::unordered_set<std::string_view> names;
};

// The length of the root tree, or 0 with the reason in problem.
size_t measure (const void* data, size_t numBytes, juce::String* problem, const BoundedTreeReader::Limits& limits)
{
    auto report = [problem] (const juce::String& what)
    {
        if (problem != nullptr)
            *problem = what;
        return size_t (0);
    };

    if (data == nullptr || numBytes == 0)
        return report ("no data");
    if (numBytes > limits.maxBytes)
        return report (juce::String ((juce::int64) numBytes) + " bytes, more than the " +
                       juce::String ((juce::int64) limits.maxBytes) + " allowed");

    Walker walker (static_cast<const juce::uint8*> (data), numBytes, limits.maxDepth);
    if (!walker.walkTree (0))
        return report (walker.problem);
    const auto structure = walker.bytesWalked() - walker.valueBytesWalked();
    if (structure > limits.maxStructureBytes)
        return report (juce::String ((juce::int64) structure) + " bytes besides texts and blocks, more than the " +
                       juce::String ((juce::int64) limits.maxStructureBytes) + " allowed");
    return walker.bytesWalked();
}

BoundedTreeReader::Limits wholeWithin (size_t maxBytes, int maxDepth)
{
    return { maxBytes, maxBytes, maxDepth };
}
} // namespace

size_t BoundedTreeReader::treeLength (const void* data, size_t numBytes, juce::String* problem, size_t maxBytes,
                                      int maxDepth)
{
    return measure (data, numBytes, problem, wholeWithin (maxBytes, maxDepth));
}

bool BoundedTreeReader::isWellFormed (const void* data, size_t numBytes, juce::String* problem, size_t maxBytes,
                                      int maxDepth)
{
    return treeLength (data, numBytes, problem, maxBytes, maxDepth) > 0;
}

juce::ValueTree BoundedTreeReader::read (const void* data, size_t numBytes, juce::String* problem, size_t maxBytes,
                                         int maxDepth)
{
    return read (data, numBytes, problem, wholeWithin (maxBytes, maxDepth));
}

juce::ValueTree BoundedTreeReader::read (const void* data, size_t numBytes, juce::String* problem, const Limits& limits)
{
    if (measure (data, numBytes, problem, limits) == 0)
        return {};
    return juce::ValueTree::readFromData (data, numBytes);
}

juce::ValueTree BoundedTreeReader::readHex (const juce::String& hexText, juce::String* problem, size_t maxBytes)
{
    return readHex (hexText, problem, wholeWithin (maxBytes, defaultMaxDepth));
}

juce::ValueTree BoundedTreeReader::readHex (const juce::String& hexText, juce::String* problem, const Limits& limits)
{
    auto report = [problem] (const juce::String& what)
    {
        if (problem != nullptr)
            *problem = what;
        return juce::ValueTree();
    };

    if ((size_t) hexText.length() > 2 * limits.maxBytes + 1024)
        return report ("hexadecimal text longer than allowed");

    // loadFromHexString skips anything that is not a digit, so damaged text would silently decode
    // into different bytes; only digits and white space are accepted.
    for (auto p = hexText.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (!juce::CharacterFunctions::isWhitespace (c) && juce::CharacterFunctions::getHexDigitValue (c) < 0)
            return report ("hexadecimal text with other characters");
    }

    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hexText);
    return read (bytes.getData(), bytes.getSize(), problem, limits);
}
