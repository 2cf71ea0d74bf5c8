/*
 * Tests the binary files that hold library trees: writing and reading back, the check of raw bytes
 * before they are parsed, and the renaming of files that can't be used. sampleTree() supplies a
 * tree with many kinds of value and bytesOf() its valid encoding, which the tests cut short or
 * lengthen. The crafted cases hand damaged bytes straight to isWellFormed(), with no file
 * involved.
 */
#include "content/LibraryFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree sampleTree()
{
    juce::ValueTree tree ("Samples");
    juce::ValueTree node ("Sample", { { "path", "/a/b.wav" }, { "length", 1.5 }, { "owned", 1 } });
    // The cast comes before the shift because 1 << 40 does not fit a 32-bit int; the value
    // therefore has to travel as a 64-bit integer.
    node.setProperty ("big", juce::int64 (1) << 40, nullptr);
    node.setProperty ("flag", true, nullptr);
    node.setProperty ("list", juce::Array<juce::var>{ 1, "two", 3.0 }, nullptr);
    node.setProperty ("blob", juce::var (juce::MemoryBlock ("xyz", 3)), nullptr);
    node.appendChild (juce::ValueTree ("presets", {}, { juce::ValueTree ("preset", { { "name", "P" } }) }), nullptr);
    tree.appendChild (node, nullptr);
    tree.appendChild (juce::ValueTree ("sample", { { "id", 7 } }), nullptr);
    return tree;
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

class LibraryFilesTest : public ::testing::Test
{
protected:
    // getNonexistentChildFile only picks an unused name and creates nothing, so each test that
    // needs the folder on disk has to create it first.
    void SetUp() override { folder = parvane::test::scratchDirectory().getNonexistentChildFile ("library-files", ""); }
    void TearDown() override { folder.deleteRecursively (false); }
    juce::File folder;
};

TEST_F (LibraryFilesTest, WritesThroughATemporaryFileAndReadsBackTheSameTree)
{
    const auto target = folder.getChildFile ("Samples");
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    // With a file already in place, the write has to replace existing content, not just create a
    // new file.
    ASSERT_TRUE (target.replaceWithText ("old content"));

    ASSERT_TRUE (LibraryFiles::write (target, sampleTree()).wasOk());

    const auto result = LibraryFiles::read (target);
    ASSERT_EQ (result.status, LibraryFiles::ReadStatus::loaded);
    EXPECT_TRUE (result.tree.isEquivalentTo (sampleTree()));
    // No temporary file is left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    // This count leaves out ignoreHiddenFiles, so a leftover temporary file with a hidden name
    // would show up as a second entry.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (LibraryFilesTest, EveryTruncationOrTrailingGarbageIsRefused)
{
    const auto bytes = bytesOf (sampleTree());
    ASSERT_TRUE (LibraryFiles::isWellFormed (bytes.getData(), bytes.getSize()));

    // The loop stops one byte short of the full size, since the complete buffer was accepted just
    // above. Every shorter prefix from one byte up has to fail.
    for (size_t length = 1; length < bytes.getSize(); ++length)
        EXPECT_FALSE (LibraryFiles::isWellFormed (bytes.getData(), length)) << "prefix of " << length << " bytes";

    auto longer = bytes;
    // A single extra zero byte is enough for refusal: the tree must use up the whole buffer, not
    // merely start it.
    longer.append ("\0", 1);
    EXPECT_FALSE (LibraryFiles::isWellFormed (longer.getData(), longer.getSize()));
}

struct CraftedCase
{
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // and made of letters, digits or underscores.
    const char* name;
    // A vector keeps its own size, so zero bytes inside the data count like any others.
    std::vector<juce::uint8> bytes;
};

class CraftedLibraryBytes : public ::testing::TestWithParam<CraftedCase>
{
};

// Counts that JUCE's parser would trust: each of these would make it allocate or loop without bound.
TEST_P (CraftedLibraryBytes, AreRefusedWithoutParsing)
{
    const auto& bytes = GetParam().bytes;
    EXPECT_FALSE (LibraryFiles::isWellFormed (bytes.data(), bytes.size()));
}

INSTANTIATE_TEST_SUITE_P (Corrupt, CraftedLibraryBytes,
                          ::testing::Values (
                              // "T", no properties, 0x7fffffff children.
                              CraftedCase{ "hugeChildCount", { 'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f } },
                              // "T", 0x7fffffff properties.
                              CraftedCase{ "hugePropertyCount", { 'T', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 } },
                              // A negative child count.
                              CraftedCase{ "negativeCount", { 'T', 0, 0, 0x81, 1 } },
                              // A property whose value claims more bytes than there are.
                              CraftedCase{ "valueTooLong", { 'T', 0, 1, 'a', 0, 2, 0x10, 0x27, 5, 'x', 0 } },
                              // An int value of the wrong size.
                              CraftedCase{ "intOfThreeBytes", { 'T', 0, 1, 'a', 0, 1, 4, 1, 1, 2, 3, 0 } },
                              // A child with an empty type.
                              CraftedCase{ "emptyChildType", { 'T', 0, 0, 1, 1, 0, 0, 0 } },
                              // A compressed int of more than four bytes.
                              CraftedCase{ "fiveByteCount", { 'T', 0, 5, 1, 0, 0, 0, 0, 0 } }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (LibraryFilesTest, NestingDeeperThanTheLimitIsRefused)
{
    juce::ValueTree deep ("n");
    // A ValueTree is a handle to a shared node. Moving tip to the new child copies nothing, and
    // each append through it makes the tree under deep one level longer.
    auto tip = deep;
    // The loop adds maxTreeDepth + 5 levels below the root, so the result does not hinge on
    // whether the root itself counts as a level.
    for (int i = 0; i < LibraryFiles::maxTreeDepth + 5; ++i)
    {
        juce::ValueTree child ("n");
        tip.appendChild (child, nullptr);
        tip = child;
    }
    const auto bytes = bytesOf (deep);
    EXPECT_FALSE (LibraryFiles::isWellFormed (bytes.getData(), bytes.getSize()));
}

TEST_F (LibraryFilesTest, KeepAsideNeverOverwritesAnEarlierCopy)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Tracks");
    ASSERT_TRUE (file.replaceWithText ("first"));
    const auto firstAside = LibraryFiles::keepAside (file);
    ASSERT_TRUE (file.replaceWithText ("second"));
    const auto secondAside = LibraryFiles::keepAside (file);

    // The second call has moved the file away, not copied it. The first copy holds the plain
    // ".unreadable" name by then, so the second must land under another one; only its content is
    // checked.
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (firstAside.getFileName(), "Tracks.unreadable");
    EXPECT_EQ (firstAside.loadFileAsString(), "first");
    EXPECT_EQ (secondAside.loadFileAsString(), "second");
}
} // namespace
