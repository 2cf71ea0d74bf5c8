#include "content/ZipInstaller.h"

#include "content/ConfinedPath.h"

#include <unordered_set>
#include <vector>

#if !JUCE_WINDOWS
    #include <unistd.h>
#endif

namespace
{
constexpr const char* packsFolderName = "Presets";
// The pack folder of each product that holds the user's own presets.
constexpr const char* userPackName = "User";

juce::Result stopped (const juce::File& zipFile)
{
    return juce::Result::fail ("The install of " + zipFile.getFileName() + " was stopped; nothing was changed.");
}

bool isAskedToStop (const ZipInstaller::Limits& limits)
{
    return limits.shouldStop != nullptr && limits.shouldStop();
}

struct PlannedEntry
{
    int index = 0;
    juce::String relativePath; // plain names joined by "/"
    bool isFolder = false;
    juce::int64 declaredBytes = 0;
};

juce::Result refused (const juce::File& zipFile, const juce::String& why)
{
    return juce::Result::fail ("The pack " + zipFile.getFileName() + " was not installed: " + why);
}

juce::Result planEntries (const juce::File& zipFile, juce::ZipFile& zip, const juce::File& target,
                          const ZipInstaller::Limits& limits, std::vector<PlannedEntry>& plan, juce::String& packFolder)
{
    const int numEntries = zip.getNumEntries();
    juce::StringArray foldersOnTheWay;
    if (numEntries == 0)
        return refused (zipFile, "it is not a readable zip archive.");
    if (numEntries > limits.maxEntries)
        return refused (zipFile, "it holds too many entries.");

    juce::int64 declaredTotal = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto name = entry->filename.replaceCharacter ('\\', '/');

        if (entry->isSymbolicLink)
            return refused (zipFile, "it holds a link (" + name + ").");

        const bool isFolder = name.endsWithChar ('/');
        const auto relative = isFolder ? name.dropLastCharacters (1) : name;
        const auto confined = ConfinedPath::resolve (target, relative);
        if (relative.isEmpty() || !confined.isValid() || confined.getFile() == target)
            return refused (zipFile, "an entry would lie outside its folder (" + name + ").");

        if (limits.isOnePackFolder)
        {
            // A pack brings its own presets only: an entry anywhere else (account, settings, plug-in
            // list, crash log, library index, another pack) would replace what is not the pack's.
            const auto parts = juce::StringArray::fromTokens (relative, "/", "");
            if (parts[0] != packsFolderName)
                return refused (zipFile, "an entry lies outside the pack's folder (" + name + ").");
            if (!isFolder && parts.size() < 4) // a file beside the packs, not in one
                return refused (zipFile, "an entry lies outside the pack's folder (" + name + ").");
            if (parts.size() < 3)
            {
                foldersOnTheWay.add (relative);
                continue; // made on the way to the pack folder anyway
            }
            // The user's own presets are never a pack's to replace, whatever the letter case.
            if (parts[2].equalsIgnoreCase (userPackName))
                return refused (zipFile, "it would write into the folder of your own presets (" + name + ").");
            if (parts.size() == 4 && parts[3] == ZipInstaller::installedFilesName)
                return refused (zipFile, "it holds an entry of the pack's install record (" + name + ").");
            const auto folder = parts[0] + "/" + parts[1] + "/" + parts[2];
            if (packFolder.isEmpty())
                packFolder = folder;
            else if (folder != packFolder)
                return refused (zipFile, "it holds more than one pack (" + name + ").");
        }

        const auto declaredBytes = isFolder ? juce::int64 (0) : entry->uncompressedSize;
        if (declaredBytes < 0)
            return refused (zipFile, "an entry has no valid size (" + name + ").");
        declaredTotal += declaredBytes;
        if (declaredTotal > limits.maxTotalBytes)
            return refused (zipFile, "its contents are too large.");

        plan.push_back ({ i, confined.getFile().getRelativePathFrom (target).replaceCharacter ('\\', '/'), isFolder,
                          declaredBytes });
    }

    if (limits.isOnePackFolder)
    {
        if (packFolder.isEmpty())
            return refused (zipFile, "it holds no pack folder.");
        for (const auto& folder : foldersOnTheWay)
            if (!packFolder.startsWith (folder + "/"))
                return refused (zipFile, "an entry lies outside the pack's folder (" + folder + "/).");
    }
    return juce::Result::ok();
}

// Writes one entry below the staging folder; the bytes read must be exactly the size the archive
// declares (a damaged or lying entry stops the install instead of leaving a short or huge file).
juce::Result extractEntry (const juce::File& zipFile, juce::ZipFile& zip, const PlannedEntry& entry,
                           const juce::File& staging, const ZipInstaller::Limits& limits)
{
    const auto file = staging.getChildFile (entry.relativePath);
    if (entry.isFolder)
        return file.createDirectory();

    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return made;
    if (file.isDirectory())
        return refused (zipFile, "it holds a file and a folder of one name (" + entry.relativePath + ").");
    file.deleteFile(); // a repeated entry replaces the earlier one

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (entry.index));
    if (in == nullptr)
        return refused (zipFile, "an entry cannot be read (" + entry.relativePath + ").");

    juce::FileOutputStream out (file);
    if (!out.openedOk())
        return out.getStatus();

    constexpr int chunkBytes = 65536;
    juce::HeapBlock<char> buffer (chunkBytes);
    juce::int64 written = 0;
    for (;;)
    {
        if (isAskedToStop (limits))
            return stopped (zipFile);
        const int numRead = in->read (buffer.get(), chunkBytes);
        if (numRead <= 0)
            break;
        written += numRead;
        if (written > entry.declaredBytes)
            return refused (zipFile, "an entry is larger than it claims (" + entry.relativePath + ").");
        if (!out.write (buffer.get(), (size_t) numRead))
            return out.getStatus();
    }
    if (written != entry.declaredBytes)
        return refused (zipFile, "an entry is damaged (" + entry.relativePath + ").");

    out.flush();
    return out.getStatus();
}

// Nothing is written through a link or in place of a folder, so no entry can reach outside the
// target by way of what is already there.
juce::Result checkPlace (const juce::File& zipFile, const juce::File& target, const juce::File& place, bool isFolder)
{
    for (auto folder = place.getParentDirectory(); folder.isAChildOf (target); folder = folder.getParentDirectory())
        if (folder.isSymbolicLink() || (folder.exists() && !folder.isDirectory()))
            return refused (zipFile, "the place of " + place.getRelativePathFrom (target) + " is taken.");

    const bool isTaken = place.isSymbolicLink() || (isFolder ? place.existsAsFile() : place.isDirectory());
    if (isTaken)
        return refused (zipFile, "the place of " + place.getRelativePathFrom (target) + " is taken.");
    return juce::Result::ok();
}

// A second name for the old file, so that it can be put back; a hard link where possible, a copy else.
bool keepOldFile (const juce::File& file, const juce::File& backup)
{
    if (backup.getParentDirectory().createDirectory().failed())
        return false;
#if !JUCE_WINDOWS
    if (::link (file.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8()) == 0)
        return true;
#endif
    return file.copyFileTo (backup);
}

// Moves the staged entries into the target; on a failure puts everything back as it was.
class Transaction
{
public:
    Transaction (const juce::File& targetFolder, const juce::File& backupFolder)
        : target (targetFolder)
        , backups (backupFolder)
    {
    }

    bool ensureFolder (const juce::File& folder)
    {
        juce::Array<juce::File> missing;
        for (auto f = folder; f != target && !f.isDirectory(); f = f.getParentDirectory())
            missing.insert (0, f);
        for (const auto& f : missing)
        {
            if (f.createDirectory().failed())
                return false;
            createdFolders.add (f);
        }
        return true;
    }

    bool moveFile (const juce::File& staged, const juce::String& relativePath)
    {
        const auto place = target.getChildFile (relativePath);
        if (!ensureFolder (place.getParentDirectory()))
            return false;

        Move move{ place, {} };
        if (place.existsAsFile())
        {
            move.backup = backups.getChildFile (relativePath);
            if (!keepOldFile (place, move.backup))
                return false;
        }
        // One rename: the place holds the old file or the new one, never neither.
        if (!staged.replaceFileIn (place))
            return false;
        moves.push_back (move);
        return true;
    }

    void rollBack()
    {
        for (auto move = moves.rbegin(); move != moves.rend(); ++move)
        {
            if (move->backup != juce::File())
                move->backup.replaceFileIn (move->place);
            else
                move->place.deleteFile();
        }
        for (int i = createdFolders.size(); --i >= 0;)
            createdFolders.getReference (i).deleteFile(); // only when empty
    }

private:
    struct Move
    {
        juce::File place, backup;
    };

    const juce::File target, backups;
    std::vector<Move> moves;
    juce::Array<juce::File> createdFolders;
};

void removeStaleStagingFolders (const juce::File& target)
{
    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::days (1);
    for (const auto& folder :
         target.findChildFiles (juce::File::findDirectories, false, juce::String (ZipInstaller::stagingPrefix) + "*"))
        if (!folder.isSymbolicLink() && folder.getLastModificationTime() < cutOff)
            folder.deleteRecursively (false);
}

// The files a pack put into its folder at earlier installs, as paths below the pack folder. The
// record is the pack's own file in its folder; a record that cannot be read counts as empty, so
// every file already there counts as not the pack's.
std::unordered_set<juce::String> readInstalledFiles (const juce::File& record)
{
    std::unordered_set<juce::String> paths;
    constexpr juce::int64 maxRecordBytes = 16 * 1024 * 1024;
    if (!record.existsAsFile() || record.isSymbolicLink() || record.getSize() > maxRecordBytes)
        return paths;
    juce::StringArray lines;
    record.readLines (lines);
    for (const auto& line : lines)
        if (line.isNotEmpty())
            paths.insert (line);
    return paths;
}

juce::Result installStaged (const juce::File& zipFile, juce::ZipFile& zip, const std::vector<PlannedEntry>& plan,
                            const juce::File& target, const juce::File& staging, const ZipInstaller::Limits& limits,
                            const juce::String& packFolder, juce::StringArray& keptFiles)
{
    const auto fresh = staging.getChildFile ("new");
    for (const auto& entry : plan)
    {
        if (isAskedToStop (limits))
            return stopped (zipFile);
        if (const auto extracted = extractEntry (zipFile, zip, entry, fresh, limits); extracted.failed())
            return extracted;
    }
    if (isAskedToStop (limits))
        return stopped (zipFile);

    // Each place once, in the order of the archive.
    juce::StringArray places;
    std::unordered_set<juce::String> seen;
    for (const auto& entry : plan)
    {
        if (!seen.insert (entry.relativePath).second)
            continue;
        places.add (entry.relativePath);
        if (const auto checked = checkPlace (zipFile, target, target.getChildFile (entry.relativePath), entry.isFolder);
            checked.failed())
            return checked;
    }

    // A pack replaces only what it put there itself: a file of the same name that the user (or a
    // store download, or another archive) placed in the pack's folder stays as it is.
    const bool isPack = packFolder.isNotEmpty();
    const auto recordPath = packFolder + "/" + ZipInstaller::installedFilesName;
    const auto packPrefix = packFolder + "/";
    auto installedFiles =
        isPack ? readInstalledFiles (target.getChildFile (recordPath)) : std::unordered_set<juce::String>();

    Transaction transaction (target, staging.getChildFile ("old"));
    for (const auto& relativePath : places)
    {
        const auto staged = fresh.getChildFile (relativePath);
        if (!staged.isDirectory() && isPack)
        {
            const auto inPack = relativePath.fromFirstOccurrenceOf (packPrefix, false, false);
            if (target.getChildFile (relativePath).existsAsFile() && installedFiles.count (inPack) == 0)
            {
                keptFiles.add (relativePath);
                continue;
            }
            installedFiles.insert (inPack);
        }
        const bool isMoved = staged.isDirectory() ? transaction.ensureFolder (target.getChildFile (relativePath))
                                                  : transaction.moveFile (staged, relativePath);
        if (!isMoved)
        {
            transaction.rollBack();
            return refused (zipFile, "its files could not be moved into place; nothing was changed.");
        }
    }

    if (isPack)
    {
        juce::StringArray lines;
        for (const auto& path : installedFiles)
            lines.add (path);
        lines.sort (false);
        const auto stagedRecord = fresh.getChildFile (recordPath);
        if (!stagedRecord.replaceWithText (lines.joinIntoString ("\n") + "\n") ||
            !transaction.moveFile (stagedRecord, recordPath))
        {
            transaction.rollBack();
            return refused (zipFile, "its install record could not be written; nothing was changed.");
        }
    }
    return juce::Result::ok();
}
} // namespace

juce::Result ZipInstaller::installPack (const juce::File& zipFile, const juce::File& contentRoot,
                                        std::function<bool()> shouldStop, juce::StringArray* keptFiles)
{
    Limits limits;
    limits.isOnePackFolder = true;
    limits.shouldStop = std::move (shouldStop);
    return install (zipFile, contentRoot, limits, keptFiles);
}

juce::Result ZipInstaller::install (const juce::File& zipFile, const juce::File& targetFolder)
{
    return install (zipFile, targetFolder, Limits());
}

juce::Result ZipInstaller::install (const juce::File& zipFile, const juce::File& targetFolder, const Limits& limits,
                                    juce::StringArray* keptFiles)
{
    if (!zipFile.existsAsFile())
        return refused (zipFile, "it does not exist.");
    {
        juce::FileInputStream probe (zipFile);
        if (!probe.openedOk())
            return refused (zipFile, "it cannot be read.");
    }

    juce::ZipFile zip (zipFile);
    std::vector<PlannedEntry> plan;
    juce::String packFolder;
    if (const auto planned = planEntries (zipFile, zip, targetFolder, limits, plan, packFolder); planned.failed())
        return planned;

    if (const auto made = targetFolder.createDirectory(); made.failed())
        return made;
    removeStaleStagingFolders (targetFolder);

    // Inside the target, so that every move into place is a rename on one file system.
    const auto staging = targetFolder.getChildFile (
        stagingPrefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    if (const auto made = staging.createDirectory(); made.failed())
        return made;

    juce::StringArray kept;
    const auto result = installStaged (zipFile, zip, plan, targetFolder, staging, limits, packFolder, kept);
    staging.deleteRecursively (false);

    if (result.wasOk() && !kept.isEmpty())
        juce::Logger::writeToLog (
            "The pack " + zipFile.getFileName() + " left " + juce::String (kept.size()) +
            " file(s) as they were, since it did not put them there: " + kept.joinIntoString (", "));
    if (keptFiles != nullptr)
        *keptFiles = kept;
    return result;
}
