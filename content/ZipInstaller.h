#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Unpacks a content pack (a zip archive from the content service, or one the user dropped into the
// content folder) into a target folder, treating every entry as outside input:
//
// - Each entry name must be a relative path of plain names (ConfinedPath): no absolute paths, drive
//   letters, "." or "..", no escapes. Link entries are refused, and nothing is written through a link
//   or onto a folder already in the target. Any refused entry refuses the whole archive.
// - The archive is unpacked into a temporary folder inside the target first (bounded in entries and
//   bytes against archive bombs). Only when every entry is out does it move into place, file by file,
//   each by a rename over the old file; if a move fails, the files already moved are put back. So a
//   failed or partial install never damages what the target held before.
// - Files are written with the default permissions of new files: nothing unpacked is ever made
//   executable, and nothing unpacked is opened or run here.
//
// Existing files that the archive also holds are replaced; other files in the target stay. A pack
// (installPack) is stricter: it never writes into the folder of the user's own presets ("User"), and
// it replaces only files that it put into its folder at an earlier install (its record of them is
// the file installedFilesName in the pack folder); a file of the same name that came from anywhere
// else is left as it is, and named in the log.
class ZipInstaller
{
public:
    struct Limits
    {
        int maxEntries = 100000;
        juce::int64 maxTotalBytes = juce::int64 (4) << 30; // uncompressed, as actually read
        // When set, every entry must lie inside one pack folder, "Presets/<product>/<pack>" of the
        // target (or be a folder on the way to it), and the archive must hold that folder.
        bool isOnePackFolder = false;
        // Asked between entries and while one is written; when it answers true the install ends,
        // changing nothing, unless it is already moving files into place (that takes moments and is
        // finished, so that the target never holds half a pack). Called on the installing thread.
        std::function<bool()> shouldStop;
    };

    // A content pack unpacked into the user content root: its entries lie only in the pack's own
    // folder "Presets/<product>/<pack>", never beside it (the account, settings, plug-in list, crash
    // log, updates, library files, other packs or products). Any thread; blocks while it unpacks.
    // keptFiles (when given) receives the paths, below the content root, of the files that were left
    // as they were.
    static juce::Result installPack (const juce::File& zipFile, const juce::File& contentRoot,
                                     std::function<bool()> shouldStop = {}, juce::StringArray* keptFiles = nullptr);

    // Any thread; blocks while it unpacks. The target folder is created when missing. An archive
    // with no entries counts as unreadable.
    static juce::Result install (const juce::File& zipFile, const juce::File& targetFolder);
    static juce::Result install (const juce::File& zipFile, const juce::File& targetFolder, const Limits& limits,
                                 juce::StringArray* keptFiles = nullptr);

    // The record of the files a pack installed, in its pack folder: one path below the folder a line.
    static constexpr const char* installedFilesName = ".installed-files";

    // The prefix of the temporary folders made inside the target; one left behind by a crash is
    // removed by a later install once it is a day old.
    static constexpr const char* stagingPrefix = ".pack-install-";
};
