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
