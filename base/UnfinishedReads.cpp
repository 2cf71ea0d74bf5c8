#include "base/UnfinishedReads.h"

#include "base/SafeFileStore.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"

#include <mutex>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    #include <cerrno>
    #include <csignal>
    #include <unistd.h>
#endif

namespace
{
constexpr const char* noteExtension = ".reading";

struct Notes
{
    std::mutex lock;
    // Full paths, one entry per open scope (a file read twice at once is listed twice).
    juce::StringArray reading;
};

Notes& notes()
{
    static Notes instance;
    return instance;
}

int thisProcessId()
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    return (int) ::getpid();
#else
    return 0;
#endif
}

// Tells this process from an earlier one that had the same process id.
const juce::String& thisProcessToken()
{
    static const juce::String token =
        juce::String::toHexString (juce::Random::getSystemRandom().nextInt64() ^ juce::Time::currentTimeMillis());
    return token;
}

juce::File noteOfThisProcess()
{
    return UnfinishedReads::folder().getChildFile (juce::String (thisProcessId()) + "-" + thisProcessToken() +
                                                   noteExtension);
}

// Called with the notes' lock held, so two threads never write the note at once.
void writeNote (const juce::StringArray& reading)
{
    const auto note = noteOfThisProcess();
    if (reading.isEmpty())
        note.deleteFile();
    else if (!SafeFileStore::writeAtomically (note, reading.joinIntoString ("\n")))
        juce::Logger::writeToLog ("Could not note the files being read in " + note.getFullPathName());
}

bool isRunning (int processId)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    return processId > 0 && (::kill ((pid_t) processId, 0) == 0 || errno == EPERM);
#else
    // No way to ask here: a note of another process counts as left behind.
    juce::ignoreUnused (processId);
    return false;
#endif
}

// Only files inside the program's own folders are ever set aside, whatever a note names.
bool isProgramFile (const juce::File& file)
{
    return file.isAChildOf (userRootFolder()) || file.isAChildOf (commonRootFolder());
}
} // namespace

UnfinishedReads::Scope::Scope (const juce::File& fileBeingRead)
    : file (fileBeingRead)
{
    auto& n = notes();
    const std::lock_guard<std::mutex> guard (n.lock);
    n.reading.add (file.getFullPathName());
    writeNote (n.reading);
}

UnfinishedReads::Scope::~Scope()
{
    auto& n = notes();
    const std::lock_guard<std::mutex> guard (n.lock);
    n.reading.remove (n.reading.indexOf (file.getFullPathName()));
    writeNote (n.reading);
}

juce::File UnfinishedReads::folder()
{
    return userSettingsFolder().getChildFile ("Unfinished Reads");
}

juce::Array<juce::File> UnfinishedReads::setAsideUnfinished()
{
    juce::Array<juce::File> setAside;
    const auto ownNote = noteOfThisProcess();
    for (const auto& note : folder().findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                     juce::String ("*") + noteExtension))
    {
        const auto stem = note.getFileNameWithoutExtension();
        const auto processId = stem.upToFirstOccurrenceOf ("-", false, false);
        if (note == ownNote || processId.isEmpty() || !processId.containsOnly ("0123456789"))
            continue;
        // A process of another id that still runs is another instance, reading now. One of this
        // process's id with another token was an earlier process, ended.
        const int id = processId.getIntValue();
        if (id != thisProcessId() && isRunning (id))
            continue;

        for (const auto& path : juce::StringArray::fromLines (note.loadFileAsString()))
        {
            if (!juce::File::isAbsolutePath (path))
                continue;
            const juce::File file (path);
            if (!file.existsAsFile() || !isProgramFile (file))
                continue;
            const auto aside = SafeFileStore::setAside (file, "unfinished");
            if (aside == file)
            {
                juce::Logger::writeToLog ("Could not set aside " + file.getFullPathName() +
                                          ", which was being read when the program last ended");
                continue;
            }
            setAside.add (aside);
            const auto text = file.getFileNameWithoutExtension() +
                              " was being read when the program last ended; it was set aside as " +
                              aside.getFileName() + ".";
            juce::Logger::writeToLog (text + " (" + aside.getFullPathName() + ")");
            showToastMessage (text);
        }
        note.deleteFile();
    }
    return setAside;
}
