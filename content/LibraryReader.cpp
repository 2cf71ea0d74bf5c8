#include "content/LibraryReader.h"

#include "content/LibraryFiles.h"
#include "content/LibraryManager.h"

LibraryReader::LibraryReader (LibraryManager& owner)
    : juce::Thread ("Library Reader")
    , manager (owner)
{
}

LibraryReader::~LibraryReader()
{
    stop();
}

void LibraryReader::stop()
{
    signalThreadShouldExit();
    // No time-out: the run checks between files, and a forced kill would leave the lock held.
    waitForThreadToExit (-1);
}

void LibraryReader::run()
{
    const auto& names = LibraryManager::categoryNames();
    const auto folder = manager.getLocations().libraryFolder();

    std::array<juce::ValueTree, 5> trees;
    std::array<bool, 5> writable{};
    bool isComplete = true;

    for (int i = 0; i < names.size(); ++i)
    {
        if (threadShouldExit())
        {
            isComplete = false;
            break;
        }

        const auto file = folder.getChildFile (names[i]);
        auto result = LibraryFiles::read (file);

        switch (result.status)
        {
            case LibraryFiles::ReadStatus::missing:
                writable[(size_t) i] = true;
                break;
            case LibraryFiles::ReadStatus::loaded:
                trees[(size_t) i] = result.tree;
                writable[(size_t) i] = true;
                break;
            case LibraryFiles::ReadStatus::unreadable:
                // Kept for the user (or a newer version) to recover; the category is rebuilt.
                writable[(size_t) i] = LibraryFiles::keepAside (file).exists();
                break;
        }
    }

    if (isComplete)
        manager.finishLoad (trees, writable);
    else
        manager.readerFinished.signal();
}
