#include "content/LibraryFiles.h"

#include <cstring>

namespace
{
// Markers of JUCE's var stream form (juce_Variant.cpp); the payload sizes are fixed for the scalars.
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

// A bounds-checked walk over the bytes that mirrors ValueTree::readFromStream and var::readFromStream
// without allocating anything.
struct Cursor
{
    const juce::uint8* position;
    const juce::uint8* end;

    size_t remaining() const { return static_cast<size_t> (end - position); }

    bool readCompressedInt (int& value)
    {
        if (position >= end)
            return false;

        const juce::uint8 sizeByte = *position++;
        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }

        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < static_cast<size_t> (numBytes))
            return false;

        juce::uint32 magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= static_cast<juce::uint32> (position[i]) << (8 * i);
        position += numBytes;

        // Counts and sizes are never negative or above INT_MAX in a file we wrote.
        if ((sizeByte & 0x80) != 0 || magnitude > 0x7fffffffu)
            return false;

        value = static_cast<int> (magnitude);
        return true;
    }

    // A zero-terminated string; isEmpty tells whether it had no characters.
    bool skipString (bool& isEmpty)
    {
        const auto* terminator = static_cast<const juce::uint8*> (std::memchr (position, 0, remaining()));
        if (terminator == nullptr)
            return false;
        isEmpty = terminator == position;
        position = terminator + 1;
        return true;
    }

    bool skipVar (int depth)
    {
        int numBytes = 0;
        if (!readCompressedInt (numBytes))
            return false;
        if (numBytes == 0)
            return true; // a void var
        if (remaining() < static_cast<size_t> (numBytes) || depth > LibraryFiles::maxTreeDepth)
            return false;

        Cursor payload{ position + 1, position + numBytes };
        const juce::uint8 marker = *position;
        position += numBytes;

        switch (marker)
        {
            case markerInt:
                return payload.remaining() == 4;
            case markerInt64:
            case markerDouble:
                return payload.remaining() == 8;
            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined:
                return payload.remaining() == 0;
            case markerString:
            case markerBinary:
                return true;
            case markerArray:
            {
                int count = 0;
                if (!payload.readCompressedInt (count) || static_cast<size_t> (count) > payload.remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (!payload.skipVar (depth + 1))
                        return false;
                return payload.position == payload.end;
            }
            default:
                return false;
        }
    }

    bool skipTree (int depth)
    {
        if (depth > LibraryFiles::maxTreeDepth)
            return false;

        bool isEmpty = true;
        if (!skipString (isEmpty) || isEmpty)
            return false;

        int numProperties = 0;
        // Every property takes at least two bytes (a name and a void value).
        if (!readCompressedInt (numProperties) || static_cast<size_t> (numProperties) > remaining() / 2)
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            if (!skipString (isEmpty) || isEmpty || !skipVar (depth + 1))
                return false;
        }

        int numChildren = 0;
        // Every child takes at least three bytes (a one-letter type and two zero counts).
        if (!readCompressedInt (numChildren) || static_cast<size_t> (numChildren) > remaining() / 3)
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (!skipTree (depth + 1))
                return false;

        return true;
    }
};
} // namespace

bool LibraryFiles::isWellFormed (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    Cursor cursor{ bytes, bytes + numBytes };
    return cursor.skipTree (0) && cursor.position == cursor.end;
}

LibraryFiles::ReadResult LibraryFiles::read (const juce::File& file)
{
    ReadResult result;
    if (!file.existsAsFile())
        return result;

    const auto size = file.getSize();
    if (size == 0)
        return result;

    result.status = ReadStatus::unreadable;
    if (size > maxFileBytes)
        return result;

    juce::MemoryBlock data;
    if (!file.loadFileAsData (data) || data.getSize() != static_cast<size_t> (size))
        return result;

    if (!isWellFormed (data.getData(), data.getSize()))
        return result;

    result.tree = juce::ValueTree::readFromData (data.getData(), data.getSize());
    if (result.tree.isValid())
        result.status = ReadStatus::loaded;
    return result;
}

juce::Result LibraryFiles::write (const juce::File& target, const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return juce::Result::fail ("No tree to write");

    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return created;
    }

    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), bufferSizeBytes);
        if (!out.openedOk())
            return juce::Result::fail ("Cannot create " + temporary.getFile().getFullPathName());

        tree.writeToStream (out);
        out.flush();
        if (out.getStatus().failed())
            return out.getStatus();
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName());

    return juce::Result::ok();
}

juce::File LibraryFiles::keepAside (const juce::File& file)
{
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling (false);
    return file.moveFileTo (aside) ? aside : juce::File();
}
