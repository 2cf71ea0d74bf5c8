#include "base/UnfinishedReads.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "support/EndedReads.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class UnfinishedReadsFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UnfinishedReads::folder().deleteRecursively();
        ToastMessage::clearRecentTexts();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("<Preset name=\"Default\"><asset/></Preset>"));
    }

    void TearDown() override
    {
        file.getParentDirectory().deleteRecursively();
        UnfinishedReads::folder().deleteRecursively();
        ToastMessage::clearRecentTexts();
    }

    juce::Array<juce::File> notes() const
    {
        return UnfinishedReads::folder().findChildFiles (juce::File::findFiles, false, "*.reading");
    }

    const juce::File file = userPresetsFolder().getChildFile ("Unfinished Reads Test/User/Default.fx");
};

TEST_F (UnfinishedReadsFiles, AFileBeingReadIsNotedUntilTheReadEnds)
{
    {
        const UnfinishedReads::Scope reading (file);
        const auto noted = notes();
        ASSERT_EQ (noted.size(), 1);
        EXPECT_EQ (noted[0].loadFileAsString(), file.getFullPathName());
        // The program's own reads in progress are never set aside.
        EXPECT_TRUE (UnfinishedReads::setAsideUnfinished().isEmpty());
    }
    EXPECT_TRUE (notes().isEmpty());
    EXPECT_TRUE (file.existsAsFile());
}

// A process that ended while it read the file leaves its note behind; the next start sets the file
// aside with a notice, keeping every byte of it, and removes the note.
TEST_F (UnfinishedReadsFiles, AFileWhoseReadEndedAProcessIsSetAsideAtTheNextStart)
{
    const auto text = file.loadFileAsString();
    ASSERT_GT (parvane::test::endAProcessWhileItReads (file), 0);
    ASSERT_EQ (notes().size(), 1);

    const auto aside = UnfinishedReads::setAsideUnfinished();

    ASSERT_EQ (aside.size(), 1);
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (aside[0].getFileName().startsWith ("Default.fx.unfinished-"));
    EXPECT_EQ (aside[0].getParentDirectory(), file.getParentDirectory());
    EXPECT_EQ (aside[0].loadFileAsString(), text);
    EXPECT_TRUE (notes().isEmpty());
    EXPECT_TRUE (ToastMessage::getRecentTexts().joinIntoString ("|").contains ("Default was being read"));
    // Once is enough.
    EXPECT_TRUE (UnfinishedReads::setAsideUnfinished().isEmpty());
}

// Another instance of the program reading a file now is no reason to set it aside.
TEST_F (UnfinishedReadsFiles, ANoteOfAProcessThatStillRunsIsLeftAlone)
{
    const auto note = UnfinishedReads::folder().getChildFile (juce::String ((int) ::getppid()) + "-0123abcd.reading");
    ASSERT_TRUE (note.getParentDirectory().createDirectory());
    ASSERT_TRUE (note.replaceWithText (file.getFullPathName()));

    EXPECT_TRUE (UnfinishedReads::setAsideUnfinished().isEmpty());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (note.existsAsFile());
}

// A note is no licence to move anything: only files inside the program's own folders are set aside.
TEST_F (UnfinishedReadsFiles, ANoteNamingAFileOutsideTheProgramsFoldersMovesNothing)
{
    const auto outside = parvane::test::scratchDirectory().getChildFile ("not-the-programs.txt");
    ASSERT_TRUE (outside.replaceWithText ("kept"));
    ASSERT_GT (parvane::test::endAProcessWhileItReads (outside), 0);

    EXPECT_TRUE (UnfinishedReads::setAsideUnfinished().isEmpty());
    EXPECT_EQ (outside.loadFileAsString(), "kept");
    EXPECT_TRUE (notes().isEmpty());
    outside.deleteFile();
}
} // namespace
