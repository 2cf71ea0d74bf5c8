/*
 * Checks what a path names before opening it, and gives each way of failing its own reason.
 */
#include "base/RegularFile.h"

#if !JUCE_WINDOWS
    #include <sys/stat.h>
#endif

bool RegularFile::isRegular (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info;
    // stat follows links, where lstat would describe the link itself; a link to nothing makes it
    // fail and counts as not regular.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

std::unique_ptr<juce::FileInputStream> RegularFile::openForReading (const juce::File& file, juce::String& whyNot)
{
    if (!file.exists())
    {
        whyNot = "the file does not exist.";
        return nullptr;
    }
    if (!isRegular (file))
    {
        whyNot = "it is not a regular file.";
        return nullptr;
    }
    auto stream = file.createInputStream();
    if (stream == nullptr)
        whyNot = "the file cannot be opened.";
    return stream;
}
