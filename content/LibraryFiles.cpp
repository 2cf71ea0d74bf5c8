/*
 * Loads and saves single value trees so that a bad file is recognised and a failed save does not
 * damage the old one. read parses only bytes that isWellFormed has accepted and sorts the outcome
 * into missing, unreadable or loaded. write lets its temporary file replace the target only once
 * the stream has been flushed without an error.
 */
#include "content/LibraryFiles.h"

#include "base/BoundedTreeReader.h"

bool LibraryFiles::isWellFormed (const void* data, size_t numBytes)
{
    // A library file is one tree and nothing after it: trailing bytes mean a damaged file.
    return numBytes > 0 &&
           BoundedTreeReader::treeLength (data, numBytes, nullptr, (size_t) maxFileBytes, maxTreeDepth) == numBytes;
}

LibraryFiles::ReadResult LibraryFiles::read (const juce::File& file)
{
    ReadResult result;
    if (!file.existsAsFile())
        return result;

    const auto size = file.getSize();
    if (size == 0)
        return result;

    // From here on there is content that could be lost, so the early returns below report
    // unreadable instead of missing.
    result.status = ReadStatus::unreadable;
    if (size > maxFileBytes)
        return result;

    juce::MemoryBlock data;
    // The length is compared as well, so a file that was cut short or grew after getSize is not
    // parsed.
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
        // The inner scope closes the stream before the rename, since Windows does not replace a
        // file from one that is still open.
        juce::FileOutputStream out (temporary.getFile(), bufferSizeBytes);
        if (!out.openedOk())
            return juce::Result::fail ("Cannot create " + temporary.getFile().getFullPathName());

        tree.writeToStream (out);
        // Flushing first pushes the buffered bytes out, so the status below includes their write
        // errors.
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
