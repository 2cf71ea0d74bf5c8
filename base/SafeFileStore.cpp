#include "base/SafeFileStore.h"

#include "base/BoundedTreeReader.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    #include <sys/stat.h>
#endif

bool SafeFileStore::createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent == folder || !createFolder (parent))
        return false;
    // Its failure is no answer: another writer may have made the folder just now.
    folder.createDirectory();
    return folder.isDirectory();
}

bool SafeFileStore::writeAtomically (const juce::File& file, const void* data, size_t numBytes, bool ownerOnly)
{
    if (!createFolder (file.getParentDirectory()))
        return false;

    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (!out.openedOk())
            return false;
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // The rename keeps the mode, so the target never exists with wider permissions.
        if (ownerOnly && ::chmod (temp.getFile().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
            return false;
#else
        juce::ignoreUnused (ownerOnly);
#endif
        if (numBytes > 0 && !out.write (data, numBytes))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool SafeFileStore::writeAtomically (const juce::File& file, const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    return writeAtomically (file, utf8, std::strlen (utf8));
}

bool SafeFileStore::writeTree (const juce::File& file, const juce::ValueTree& tree, bool ownerOnly)
{
    juce::MemoryOutputStream bytes;
    tree.writeToStream (bytes);
    return writeAtomically (file, bytes.getData(), bytes.getDataSize(), ownerOnly);
}

juce::ValueTree SafeFileStore::readTree (const juce::File& file, const juce::Identifier& expectedType)
{
    if (!file.existsAsFile() || file.getSize() == 0)
        return {};

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return {};

    // Counts inside a damaged file are checked against its size before JUCE reads it.
    auto tree = BoundedTreeReader::read (bytes.getData(), bytes.getSize());
    // Arbitrary bytes often parse as a tree whose type is the leading text, so the type is checked.
    if (!tree.isValid() || (expectedType.isValid() && !tree.hasType (expectedType)))
    {
        setAside (file);
        return {};
    }
    return tree;
}

juce::File SafeFileStore::setAside (const juce::File& file, const juce::String& label)
{
    const auto stem = file.getFileName() + "." + label + "-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto target = file.getSiblingFile (stem);
    for (int i = 2; target.exists(); ++i)
        target = file.getSiblingFile (stem + "-" + juce::String (i));
    return file.moveFileTo (target) ? target : file;
}
