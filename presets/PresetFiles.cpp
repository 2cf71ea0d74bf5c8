#include "presets/PresetFiles.h"

#include "base/BoundedTreeReader.h"
#include "content/ConfinedPath.h"
#include "content/ServiceDownloadTask.h"
#include "base/DisplayName.h"
#include "frame/InternalPlugin.h"
#include "base/SharedFolders.h"

#include <string_view>
#include <unordered_set>

#if JUCE_LINUX
    #include <cerrno>
    #include <cstdio>
    #include <fcntl.h>
#endif

static_assert (maxPresetFileBytes == ServiceDownloadTask::maxPresetBytes,
               "the client downloads no preset larger than the reader reads");
static_assert (maxPresetElements == BoundedTreeReader::maxChildrenPerTree,
               "a preset holds at most as many elements as a state's tree holds children");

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

// The deepest element nesting of an XML text and the number of its elements, counted as JUCE's
// reader will meet them, in one pass over the bytes: comments, processing instructions and
// declarations are skipped whole, a CDATA section counts as an element (the reader makes a text
// element of each, an empty one too) and its content is skipped, and a quoted attribute value may
// hold any character but its quote. So nothing inside them ("</" most of all, which would hide a
// nesting) is taken for a tag. Stops counting once above either limit, so JUCE's recursive parser
// never meets a nesting that could exhaust the stack, and a text of millions of tiny elements or
// sections is refused before any of them is built.
struct RoughShape
{
    int deepest = 0;
    juce::int64 elements = 0;
};

RoughShape roughShape (const juce::String& text, int depthLimit, juce::int64 elementLimit)
{
    // Every delimiter is ASCII, and no byte of a longer UTF-8 character is.
    const std::string_view xml (text.toRawUTF8(), text.getNumBytesAsUTF8());
    constexpr auto end = std::string_view::npos;
    const auto startsAt = [&xml] (size_t at, std::string_view prefix)
    { return xml.compare (at, prefix.size(), prefix) == 0; };
    const auto past = [&xml] (size_t from, std::string_view terminator)
    {
        const auto at = xml.find (terminator, from);
        return at == end ? xml.size() : at + terminator.size();
    };

    RoughShape shape;
    int depth = 0;
    for (auto p = xml.find ('<'); p != end; p = xml.find ('<', p))
    {
        if (startsAt (p, "<!--"))
        {
            p = past (p + 4, "-->");
            continue;
        }
        if (startsAt (p, "<![CDATA["))
        {
            if (++shape.elements > elementLimit)
                return shape;
            p = past (p + 9, "]]>");
            continue;
        }
        if (startsAt (p, "<?") || startsAt (p, "<!"))
        {
            p = past (p + 2, startsAt (p, "<?") ? "?>" : ">");
            continue;
        }
        if (startsAt (p, "</"))
        {
            --depth;
            p = past (p + 2, ">");
            continue;
        }

        ++depth;
        shape.deepest = juce::jmax (shape.deepest, depth);
        if (shape.deepest > depthLimit || ++shape.elements > elementLimit)
            return shape;

        // The tag runs to its ">"; an element closed in its own tag ("<x/>") does not nest. A "<"
        // before the ">" is looked at as a tag of its own (the reader refuses such a text anyway).
        auto q = p + 1;
        char previous = 0;
        while (q < xml.size() && xml[q] != '>' && xml[q] != '<')
        {
            if (xml[q] == '=')
            {
                const auto value = xml.find_first_not_of (" \t\r\n", q + 1);
                if (value != end && (xml[value] == '"' || xml[value] == '\''))
                {
                    const auto closing = xml.find (xml[value], value + 1);
                    q = closing == end ? xml.size() : closing + 1;
                    previous = 0;
                    continue;
                }
            }
            previous = xml[q++];
        }
        if (q < xml.size() && xml[q] == '>')
        {
            if (previous == '/')
                --depth;
            ++q;
        }
        p = q;
    }
    return shape;
}

// Names that JUCE's XML reader could make out of the text: every run of name characters that is
// followed (after white space) by "=" or "<" (an attribute's name, perhaps with a comment before its
// "="), or preceded by "<" or ">" (an element's name, perhaps after a comment). The reader puts
// every name it meets into one process-wide pool, sorting each new one in, so many different names
// cost time in square before any tree exists; this bound is counted on the text, in one pass,
// before the reader runs. It counts more than the reader would make, never less. Bytes beyond ASCII
// count as name characters, as the reader takes letters of every script.
juce::String checkXmlNames (const juce::String& text)
{
    const auto* const begin = text.toRawUTF8();
    const auto* const end = begin + text.getNumBytesAsUTF8();
    const auto isNameByte = [] (juce::uint8 c)
    {
        return c >= 0x80 || juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '_' || c == '-' || c == ':' ||
               c == '.';
    };
    const auto isSpace = [] (char c) { return c == ' ' || (c >= 9 && c <= 13); };

    std::unordered_set<std::string_view> names;
    juce::int64 equalsSigns = 0;
    for (const auto* p = begin; p < end;)
    {
        if (*p == '=')
            ++equalsSigns;
        if (!isNameByte ((juce::uint8) *p))
        {
            ++p;
            continue;
        }

        const auto* runStart = p;
        while (p < end && isNameByte ((juce::uint8) *p))
            ++p;

        const auto* before = runStart;
        while (before > begin && isSpace (before[-1]))
            --before;
        const auto* after = p;
        while (after < end && isSpace (*after))
            ++after;
        const bool isTagName = before > begin && (before[-1] == '<' || before[-1] == '>');
        const bool isAttributeName = after < end && (*after == '=' || *after == '<');
        if (!isTagName && !isAttributeName)
            continue;

        const std::string_view name (runStart, (size_t) (p - runStart));
        names.insert (name);
        // A "base64:" attribute is stored under the rest of its name as well.
        if (name.size() > 7 && name.substr (0, 7) == "base64:")
            names.insert (name.substr (7));
        if (names.size() > (size_t) BoundedTreeReader::maxDistinctNames)
            return "more than " + juce::String (BoundedTreeReader::maxDistinctNames) + " different names";
    }

    // Every attribute the reader makes needs an "=" of its own.
    if (equalsSigns > maxPresetAttributes)
        return "more than " + juce::String (maxPresetAttributes) + " attributes";
    return {};
}

// Why a preset tree holds an element of more properties than a state may (see BoundedTreeReader),
// or empty text. One look at each tree: the tree's properties are an array.
juce::String checkPropertyCounts (const juce::ValueTree& tree)
{
    if (tree.getNumProperties() > BoundedTreeReader::maxPropertiesPerTree)
        return "an element of " + juce::String (tree.getNumProperties()) + " attributes";
    for (const auto& child : tree)
        if (auto problem = checkPropertyCounts (child); problem.isNotEmpty())
            return problem;
    return {};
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
    if (!file.existsAsFile())
    {
        error = "no such file";
        return {};
    }
    if (file.getSize() > maxPresetFileBytes)
    {
        error = "file too large";
        return {};
    }

    const auto text = file.loadFileAsString();
    const auto shape = roughShape (text, maxPresetNesting, maxPresetElements);
    if (shape.deepest > maxPresetNesting)
    {
        error = "elements nested too deeply";
        return {};
    }
    // Each element costs the reader and the tree hundreds of bytes, whatever its few bytes of text.
    if (shape.elements > maxPresetElements)
    {
        error = "more than " + juce::String (maxPresetElements) + " elements";
        return {};
    }
    // JUCE's reader expands the entities a document type declares, one inside another, without a
    // bound; presets never declare any.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
    {
        error = "a document type declaration";
        return {};
    }
    if (const auto problem = checkXmlNames (text); problem.isNotEmpty())
    {
        error = problem;
        return {};
    }

    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
    {
        error = document.getLastParseError().isNotEmpty() ? document.getLastParseError() : "not XML";
        return {};
    }

    // A tree is built from the elements in one pass; their attributes are counted in it (the
    // element's own list of them is read by index from its start, which takes time in square).
    auto tree = juce::ValueTree::fromXml (*xml);
    if (const auto problem = checkPropertyCounts (tree); problem.isNotEmpty())
    {
        error = problem;
        return {};
    }
    return tree;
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
    auto tree = parsePresetTree (file, error);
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
