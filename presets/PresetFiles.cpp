#include "presets/PresetFiles.h"

#include "base/BoundedTreeReader.h"
#include "base/BoundedXmlReader.h"
#include "content/ConfinedPath.h"
#include "content/ServiceDownloadTask.h"
#include "base/DisplayName.h"
#include "frame/InternalPlugin.h"
#include "base/SharedFolders.h"
#include "base/UnfinishedReads.h"

#if JUCE_LINUX
    #include <cerrno>
    #include <cstdio>
    #include <fcntl.h>
#endif

static_assert (maxPresetFileBytes == ServiceDownloadTask::maxPresetBytes,
               "the client downloads no preset larger than the reader reads");
static_assert (maxPresetElements == BoundedTreeReader::maxChildrenPerTree,
               "a preset holds at most as many elements as a state's tree holds children");
static_assert (maxPresetFileBytes == BoundedXmlReader::Limits{}.maxBytes &&
                   maxPresetNesting == BoundedXmlReader::Limits{}.maxDepth &&
                   maxPresetElements == BoundedXmlReader::Limits{}.maxElements &&
                   maxPresetAttributes == BoundedXmlReader::Limits{}.maxAttributes,
               "XML read anywhere else may be as large as a preset, no larger");

namespace
{
constexpr int maxPresetNameLength = 200;

// The folder of a product below a presets root; empty when the product cannot name a folder.
juce::File productFolder (const juce::File& root, const juce::String& product)
{
    const auto folder = ConfinedPath::resolve (root, juce::StringArray{ product });
    return folder.isValid() ? folder.getFile() : juce::File();
}

// The folder of the user's own presets in a product folder of the user presets. Its presets win over
// every pack's of the same name: a pack, installed or bought, never hides one of the user's own.
juce::File ownFolder (const juce::File& userProductFolder)
{
    return userProductFolder == juce::File() ? juce::File() : userProductFolder.getChildFile (userPresetPack);
}

// Whether two file names are the same to the file system (letter case ignored where it ignores it).
bool isSameFileName (const juce::String& a, const juce::String& b)
{
    return juce::File::areFileNamesCaseSensitive() ? a == b : a.equalsIgnoreCase (b);
}

// The preset file of a display name below the folder: of the files called displayName ".fx" (letter
// case as the file system compares it) the newest; when there is none, the newest of those whose
// name turns into it ("SlotsNeg.fx" for "Slots Neg"). The index pass renames files to their display
// form where it may, but a file in a folder it cannot change, or one that arrived since, keeps its
// name, and the preset menu lists it by its display form all the same.
juce::File findNewest (const juce::File& folder, const juce::String& displayName)
{
    if (folder == juce::File() || !folder.isDirectory())
        return {};

    // The exact name is used as a wildcard pattern, which is safe because checkPresetName refuses
    // "*" and "?".
    juce::File exact, displayed;
    juce::Time exactTime, displayedTime;
    const auto fileName = displayName + ".fx";
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto& file = entry.getFile();
        if (isSameFileName (file.getFileName(), fileName))
        {
            if (exact == juce::File() || entry.getModificationTime() > exactTime)
            {
                exact = file;
                exactTime = entry.getModificationTime();
            }
        }
        else if (isSameFileName (makeDisplayName (file.getFileNameWithoutExtension()), displayName))
        {
            if (displayed == juce::File() || entry.getModificationTime() > displayedTime)
            {
                displayed = file;
                displayedTime = entry.getModificationTime();
            }
        }
    }
    return exact != juce::File() ? exact : displayed;
}
} // namespace

juce::String makeNativePath (juce::String path)
{
    const auto separator = juce::File::getSeparatorString();
    if (path.containsChar ('/'))
        path = path.replace ("/", separator);
#if JUCE_WINDOWS
    if (path.startsWith (separator))
        path = "C:" + path;
#endif
    return path;
}

juce::String checkPresetName (const juce::String& name)
{
    if (const auto problem = ConfinedPath::checkComponent (name); problem.isNotEmpty())
        return problem;
    if (name.containsAnyOf ("*?"))
        return "wildcard in name";
    if (name.length() > maxPresetNameLength)
        return "name too long";
    return {};
}

juce::File findPresetFile (const juce::String& product, const juce::String& name)
{
    const auto displayName = makeDisplayName (name);
    if (checkPresetName (displayName).isNotEmpty())
        return {};

    const auto userProduct = productFolder (userPresetsFolder(), product);
    if (auto file = findNewest (ownFolder (userProduct), displayName); file != juce::File())
        return file;
    if (auto file = findNewest (userProduct, displayName); file != juce::File())
        return file;
    return findNewest (productFolder (commonPresetsFolder(), product), displayName);
}

juce::File findPresetFileByName (InternalPlugin* processor, const juce::String& name)
{
    if (processor == nullptr || checkPresetName (name).isNotEmpty())
        return {};

    const auto product = productFolder (userPresetsFolder(), processor->getName());
    for (const auto& folder : { ownFolder (product), product })
    {
        if (folder == juce::File() || !folder.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, name + ".fx", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
            return entry.getFile();
    }
    return {};
}

juce::ValueTree parsePresetTree (const juce::File& file, juce::String& error)
{
    // The reader's own limits are a preset's (asserted above).
    return BoundedXmlReader::readTree (file, &error);
}

juce::File setPresetFileAside (const juce::File& file, const juce::String& reason, const juce::String& label)
{
    const auto stem = file.getFileName() + "." + label + "-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto target = file.getSiblingFile (stem);
    for (int i = 2; target.exists(); ++i)
        target = file.getSiblingFile (stem + "-" + juce::String (i));
    const auto aside = movePresetFileWithoutReplacing (file, target) ? target : file;
    juce::Logger::writeToLog ("Preset file " + file.getFileName() + " " + reason + "; kept as " + aside.getFileName());
    return aside;
}

juce::ValueTree readPresetFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    juce::String error;
    juce::ValueTree tree;
    {
        // A file that ends the process while it is read is set aside at the next start.
        const UnfinishedReads::Scope reading (file);
        tree = parsePresetTree (file, error);
    }
    if (tree.isValid() && tree.getNumChildren() > 0)
        return tree;

    setPresetFileAside (file, !tree.isValid() ? "is unreadable (" + error + ")" : "holds no preset");
    return {};
}

bool movePresetFileWithoutReplacing (const juce::File& source, const juce::File& target)
{
    if (!source.existsAsFile())
        return false;

    const bool isSameFile = !juce::File::areFileNamesCaseSensitive() &&
                            source.getFullPathName().equalsIgnoreCase (target.getFullPathName());
    if (isSameFile)
        return source.moveFileTo (target);

#if JUCE_LINUX
    // Refused by the kernel when the target exists, so no other file is lost even when one appears
    // between a check and the rename.
    if (::renameat2 (AT_FDCWD, source.getFullPathName().toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8(),
                     RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File::moveFileTo deletes an existing target first, so the target is checked here.
    if (target.exists())
        return false;
    return source.moveFileTo (target);
}

juce::String PresetFileIndex::keyOf (const juce::String& fileName)
{
    return juce::File::areFileNamesCaseSensitive() ? fileName : fileName.toLowerCase();
}

void PresetFileIndex::build (const juce::String& product, const std::function<bool()>& shouldStop)
{
    user = {};
    factory = {};
    for (auto* side : { &user, &factory })
    {
        const auto folder = productFolder (side == &user ? userPresetsFolder() : commonPresetsFolder(), product);
        if (folder == juce::File() || !folder.isDirectory())
            continue;
        const auto own = side == &user ? ownFolder (folder) : juce::File();

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.fx", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (shouldStop && shouldStop())
                return;
            // The same rules as findPresetFile: a file of the user's own folder replaces any other and
            // is replaced by none; otherwise a later file replaces an earlier only when strictly newer.
            const auto& file = entry.getFile();
            const Found candidate{ file, entry.getModificationTime(), own != juce::File() && file.isAChildOf (own) };
            const auto keep = [&candidate] (Files& files, const juce::String& key)
            {
                const auto found = files.find (key);
                if (found == files.end() || (candidate.isOwn && !found->second.isOwn) ||
                    (candidate.isOwn == found->second.isOwn && candidate.time > found->second.time))
                    files[key] = candidate;
            };
            keep (side->exact, keyOf (file.getFileName()));
            keep (side->displayed, keyOf (makeDisplayName (file.getFileNameWithoutExtension()) + ".fx"));
        }
    }
}

juce::File PresetFileIndex::find (const juce::String& name) const
{
    const auto displayName = makeDisplayName (name);
    if (checkPresetName (displayName).isNotEmpty())
        return {};

    // As findPresetFile: the user's own folder, the rest of the user's folder, the factory folder;
    // in each, a file of the exact name before one whose name only turns into it.
    const auto key = keyOf (displayName + ".fx");
    const auto lookUp = [&key] (const Files& files) -> const Found*
    {
        const auto found = files.find (key);
        return found != files.end() ? &found->second : nullptr;
    };
    for (const auto* side : { &user, &factory })
    {
        const auto* exact = lookUp (side->exact);
        const auto* displayed = lookUp (side->displayed);
        if (exact != nullptr && (exact->isOwn || displayed == nullptr || !displayed->isOwn))
            return exact->file;
        if (displayed != nullptr)
            return displayed->file;
    }
    return {};
}
