#pragma once

#include <juce_core/juce_core.h>

class LibraryManager;

// Loads the library's category files once, on its thread "Library Reader", when a manager is made.
//
// The files are read and checked without the library lock; only the final merge into the manager's
// trees takes it, so lookups on other threads are never held up by disk reads. A file that is not a
// well-formed tree is kept aside under another name (never deleted) and its category starts empty,
// to be rebuilt by scans and the store; if it cannot even be moved aside, the category is not written
// at destruction, so the file stays as it is. A reader asked to stop before the end merges nothing,
// and then no category is written.
class LibraryReader : private juce::Thread
{
public:
    // Any thread; the manager must outlive the reader.
    explicit LibraryReader (LibraryManager& owner);
    // Stops the thread cooperatively and waits for it.
    ~LibraryReader() override;

    // Message thread.
    void start() { startThread(); }
    // Any thread but the reader's: asks the run to end after the current file and waits for it.
    void stop();

private:
    void run() override;

    LibraryManager& manager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryReader)
};
