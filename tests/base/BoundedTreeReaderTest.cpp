#include "base/BoundedTreeReader.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Every kind of value JUCE writes, nested children and arrays in arrays.
juce::ValueTree everyKind()
{
    juce::ValueTree root ("root");
    root.setProperty ("int", 7, nullptr)
        .setProperty ("int64", (juce::int64) 1 << 40, nullptr)
        .setProperty ("double", 0.5, nullptr)
        .setProperty ("yes", true, nullptr)
        .setProperty ("no", false, nullptr)
        .setProperty ("text", "h\xc3\xa9llo", nullptr)
        .setProperty ("empty", juce::var(), nullptr)
        .setProperty ("binary", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    juce::Array<juce::var> inner{ 1, "two" };
    juce::Array<juce::var> outer{ juce::var (inner), 3.0 };
    root.setProperty ("array", juce::var (outer), nullptr);
    juce::ValueTree child ("child");
    child.appendChild (juce::ValueTree ("grandchild").setProperty ("x", 1, nullptr), nullptr);
    root.appendChild (child, nullptr);
    return root;
}

// A stream by hand: type, then the given raw bytes.
juce::MemoryBlock handMade (const char* type, std::initializer_list<int> rest)
{
    juce::MemoryOutputStream out;
    out.writeString (type);
    for (int b : rest)
        out.writeByte ((char) b);
    return out.getMemoryBlock();
}

struct BadCase
{
    const char* name;
    juce::MemoryBlock (*makeBytes)();
};

class BoundedTreeReaderRefuses : public testing::TestWithParam<BadCase>
{
};
} // namespace

TEST (BoundedTreeReader, ReadsEveryKindOfValueAsJuceDoes)
{
    const auto tree = everyKind();
    const auto bytes = bytesOf (tree);
    juce::String problem;
    const auto read = BoundedTreeReader::read (bytes.getData(), bytes.getSize(), &problem);
    EXPECT_TRUE (problem.isEmpty()) << problem;
    EXPECT_TRUE (read.isEquivalentTo (tree));

    const auto hex = juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 2);
    EXPECT_TRUE (BoundedTreeReader::readHex (hex).isEquivalentTo (tree));
}

TEST_P (BoundedTreeReaderRefuses, DamagedOrHostileStreams)
{
    const auto bytes = GetParam().makeBytes();
    juce::String problem;
    EXPECT_FALSE (BoundedTreeReader::read (bytes.getData(), bytes.getSize(), &problem).isValid());
    EXPECT_TRUE (problem.isNotEmpty());
    // A host's block may be far larger than a settings file, but not one of these.
    EXPECT_FALSE (
        BoundedTreeReader::read (bytes.getData(), bytes.getSize(), nullptr, BoundedTreeReader::hostStateLimits)
            .isValid());
}

namespace
{
juce::MemoryBlock truncated()
{
    auto b = bytesOf (everyKind());
    b.setSize (b.getSize() - 3);
    return b;
}

juce::MemoryBlock deeplyNested()
{
    juce::ValueTree root ("n");
    auto node = root;
    for (int i = 0; i < 1000; ++i)
    {
        juce::ValueTree child ("n");
        node.appendChild (child, nullptr);
        node = child;
    }
    return bytesOf (root);
}

// Written by hand, as building such trees through juce::ValueTree is what takes the time: a root
// "t" with rootProps integer properties and numChildren children "c" of propsPerChild each; every
// property name differs from every other.
juce::MemoryBlock wideTree (int rootProps, int numChildren, int propsPerChild)
{
    juce::MemoryOutputStream out;
    int name = 0;
    auto writeTree = [&] (const char* type, int numProps, int children)
    {
        out.writeString (type);
        out.writeCompressedInt (numProps);
        for (int i = 0; i < numProps; ++i)
        {
            out.writeString ("p" + juce::String (name++));
            juce::var (i).writeToStream (out);
        }
        out.writeCompressedInt (children);
    };
    writeTree ("t", rootProps, numChildren);
    for (int i = 0; i < numChildren; ++i)
        writeTree ("c", propsPerChild, 0);
    return out.getMemoryBlock();
}

// A root "t" with numChildren children "c" of propsEach properties, named alike in every child.
juce::MemoryBlock wideTrees (int numChildren, int propsEach)
{
    juce::MemoryOutputStream out;
    out.writeString ("t");
    out.writeCompressedInt (0);
    out.writeCompressedInt (numChildren);
    for (int c = 0; c < numChildren; ++c)
    {
        out.writeString ("c");
        out.writeCompressedInt (propsEach);
        for (int i = 0; i < propsEach; ++i)
        {
            out.writeString ("p" + juce::String (i));
            juce::var (i).writeToStream (out);
        }
        out.writeCompressedInt (0);
    }
    return out.getMemoryBlock();
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Cases, BoundedTreeReaderRefuses,
    testing::Values (BadCase{ "Empty", [] { return juce::MemoryBlock(); } }, BadCase{ "Truncated", truncated },
                     // 0x7f000000 properties in a few bytes.
                     BadCase{ "HugePropertyCount",
                              [] {
                                  return handMade ("t", { 4, 0, 0, 0, 0x7f });
                              } },
                     BadCase{ "HugeChildCount",
                              [] {
                                  return handMade ("t", { 0, 4, 0, 0, 0, 0x7f });
                              } },
                     BadCase{ "NegativeChildCount",
                              [] {
                                  return handMade ("t", { 0, 0x81, 5 });
                              } },
                     // A binary value claiming 2 GB.
                     BadCase{ "HugeBinary",
                              [] {
                                  return handMade ("t", { 1, 1, 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 0 });
                              } },
                     // An array claiming 2^30 elements inside a ten-byte value.
                     BadCase{ "HugeArray",
                              [] {
                                  return handMade ("t", { 1, 1, 'p', 0, 1, 10, 7, 4, 0, 0, 0, 0x40, 0, 0, 0, 0, 0 });
                              } },
                     BadCase{ "MalformedCount", [] { return handMade ("t", { 9 }); } },
                     BadCase{ "TextWithoutEnd", [] { return juce::MemoryBlock ("abc", 3); } },
                     BadCase{ "DeeplyNested", deeplyNested },
                     BadCase{ "TooManyPropertiesInOneTree",
                              [] { return wideTree (BoundedTreeReader::maxPropertiesPerTree + 1, 0, 0); } },
                     BadCase{ "TooManyChildrenInOneTree",
                              [] { return wideTree (0, BoundedTreeReader::maxChildrenPerTree + 1, 0); } },
                     // Each tree within its limit, 16,500 different names in all.
                     BadCase{ "TooManyDifferentNames", [] { return wideTree (0, 5, 3300); } },
                     // Each tree within its limit and few names, but building them all would take
                     // JUCE seconds (a host state of hundreds of children of thousands of properties).
                     BadCase{ "ManyTreesOfManyProperties", [] { return wideTrees (20, 3000); } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (BoundedTreeReader, CountsUpToTheLimitsAreRead)
{
    for (const auto& bytes :
         { wideTree (BoundedTreeReader::maxPropertiesPerTree, 2, BoundedTreeReader::maxPropertiesPerTree),
           wideTree (0, BoundedTreeReader::maxChildrenPerTree, 0) })
    {
        juce::String problem;
        EXPECT_TRUE (BoundedTreeReader::read (bytes.getData(), bytes.getSize(), &problem).isValid()) << problem;
    }
}

TEST (BoundedTreeReader, HexWithOtherCharactersIsRefused)
{
    const auto bytes = bytesOf (everyKind());
    auto hex = juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
    EXPECT_TRUE (BoundedTreeReader::readHex (hex).isValid());
    EXPECT_FALSE (BoundedTreeReader::readHex (hex.replaceSection (4, 1, "g")).isValid());
}

TEST (BoundedTreeReader, BlocksBeyondTheLimitAreRefused)
{
    const auto bytes = bytesOf (everyKind());
    EXPECT_FALSE (BoundedTreeReader::read (bytes.getData(), bytes.getSize(), nullptr, bytes.getSize() - 1).isValid());
    EXPECT_TRUE (BoundedTreeReader::read (bytes.getData(), bytes.getSize(), nullptr, bytes.getSize()).isValid());
}

// The texts and blocks of values (a hosted plug-in's state among them) count towards the whole
// only; everything else towards the structure, which costs JUCE a node per few bytes. Each tree at
// exactly its limits reads, one byte less of either is refused.
TEST (BoundedTreeReader, TextsAndBlocksCountTowardsTheWholeOnly)
{
    const auto text = juce::String::repeatedString ("0a ", 1000); // 3001 bytes with its terminator
    for (const auto& value : { juce::var (text), juce::var (juce::MemoryBlock (3001, true)),
                               juce::var (juce::Array<juce::var>{ 1, text }) })
    {
        juce::ValueTree tree ("t");
        tree.setProperty ("p", value, nullptr).appendChild (juce::ValueTree ("c"), nullptr);
        const auto bytes = bytesOf (tree);
        const auto whole = bytes.getSize();
        const auto structure = whole - 3001;
        juce::String problem;
        EXPECT_TRUE (BoundedTreeReader::read (bytes.getData(), whole, &problem, { whole, structure, 128 }).isValid())
            << problem;
        EXPECT_FALSE (
            BoundedTreeReader::read (bytes.getData(), whole, nullptr, { whole, structure - 1, 128 }).isValid());
        EXPECT_FALSE (BoundedTreeReader::read (bytes.getData(), whole, nullptr, { whole - 1, whole, 128 }).isValid());
    }
}

namespace
{
// A root "t" of numParents children of childrenEach empty children each: four bytes a tree, of
// which JUCE makes a node of a hundred bytes and more.
juce::MemoryBlock manyEmptyTrees (int numParents, int childrenEach)
{
    // As juce::ValueTree::writeToStream writes them: type, property count, child count.
    const auto parent = handMade ("c", { 0, 4, childrenEach & 0xff, (childrenEach >> 8) & 0xff,
                                         (childrenEach >> 16) & 0xff, (childrenEach >> 24) & 0xff });
    const char child[] = { 'c', 0, 0, 0 };
    juce::MemoryBlock children ((size_t) childrenEach * sizeof (child));
    for (size_t c = 0; c < children.getSize(); c += sizeof (child))
        children.copyFrom (child, (int) c, sizeof (child));
    juce::MemoryOutputStream out;
    out.write (handMade ("t", { 0, 4, numParents & 0xff, (numParents >> 8) & 0xff, 0, 0 }).getData(), 8);
    for (int p = 0; p < numParents; ++p)
    {
        out.write (parent.getData(), parent.getSize());
        out.write (children.getData(), children.getSize());
    }
    return out.getMemoryBlock();
}

juce::ValueTree withText (int length)
{
    return juce::ValueTree ("t").setProperty ("state", juce::String::repeatedString ("0", length), nullptr);
}

struct HostStateCase
{
    const char* name;
    juce::MemoryBlock (*makeBytes)();
    bool readsAsHostState;
    bool readsAsSettings;
};

class BoundedTreeReaderHostState : public testing::TestWithParam<HostStateCase>
{
};
} // namespace

// A host's block holds the hosted plug-ins' states as long texts: those read back whatever their
// length, while the rest of the tree stays within what any other tree may hold.
TEST_P (BoundedTreeReaderHostState, TextsReadBackStructureStaysBounded)
{
    const auto bytes = GetParam().makeBytes();
    juce::String problem;
    const auto tree =
        BoundedTreeReader::read (bytes.getData(), bytes.getSize(), &problem, BoundedTreeReader::hostStateLimits);
    EXPECT_EQ (tree.isValid(), GetParam().readsAsHostState) << problem;
    if (tree.isValid())
        EXPECT_TRUE (tree.isEquivalentTo (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize())));
    EXPECT_EQ (BoundedTreeReader::read (bytes.getData(), bytes.getSize()).isValid(), GetParam().readsAsSettings);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, BoundedTreeReaderHostState,
    testing::Values (
        // A plug-in state of 16 MB as PluginEffect writes it, three characters a byte.
        HostStateCase{ "FortyEightMegabytesOfText", [] { return bytesOf (withText (48 * 1000 * 1000)); }, true, false },
        HostStateCase{ "TextJustWithinTheDefault",
                       [] { return bytesOf (withText ((int) BoundedTreeReader::defaultMaxBytes - 32)); }, true, true },
        // 36 MB of empty trees, each of which JUCE would build: gigabytes.
        HostStateCase{ "NineMillionEmptyTrees", [] { return manyEmptyTrees (100, 90000); }, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });
