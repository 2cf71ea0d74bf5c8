// Ten thousand damaged host states fed to one processor: truncated and bit-flipped blocks, counts
// far beyond the data, non-finite and wrongly typed values, unknown keys and damaged legacy
// sessions. None may crash it (the suite runs under AddressSanitizer), and a good state must load
// afterwards exactly.

#include "frame/InternalPlugin.h"

#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using parvane::test::stateOf;
using parvane::test::StateTestProcessor;
using parvane::test::treeOf;

namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::var hostileValue (juce::Random& random)
{
    switch (random.nextInt (7))
    {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -1.0e300;
        case 3:
            return juce::var (2147483647);
        case 4:
            return juce::var ("not a number");
        case 5:
            return juce::var (juce::MemoryBlock (16));
        default:
            return juce::var (-2147483647 - 1);
    }
}

// A random descendant of tree (tree itself included).
juce::ValueTree anyNode (juce::ValueTree tree, juce::Random& random)
{
    while (tree.getNumChildren() > 0 && random.nextInt (3) != 0)
        tree = tree.getChild (random.nextInt (tree.getNumChildren()));
    return tree;
}

std::vector<int> modulatorTypes (InternalPlugin& p)
{
    std::vector<int> types;
    for (int i = 0; i < p.getNumModulators(); ++i)
        types.push_back (p.getModulator (i)->getModType());
    return types;
}

// Damages the tree's content but keeps it well formed.
juce::MemoryBlock mutateTree (const juce::ValueTree& good, juce::Random& random)
{
    auto tree = good.createCopy();
    auto session = tree.getChild (tree.getNumChildren() - 1);
    for (int edits = 1 + random.nextInt (4); --edits >= 0;)
    {
        // A hostile modulator count is clamped to the list's limit, and building that many
        // modulators is the slowest thing a load does: it comes up less often than the rest.
        switch (random.nextInt (6))
        {
            case 0:
                if (random.nextInt (20) == 0)
                    session.setProperty ("numOfMods", hostileValue (random), nullptr);
                else
                    session.setProperty ("numOfMods", random.nextInt (12) - 2, nullptr);
                break;
            case 1:
            {
                auto node = anyNode (session, random);
                const auto key = node.getNumProperties() > 0 && random.nextBool()
                                     ? node.getPropertyName (random.nextInt (node.getNumProperties()))
                                     : juce::Identifier ("unknown" + juce::String (random.nextInt (5)));
                node.setProperty (key, hostileValue (random), nullptr);
                break;
            }
            case 2:
                anyNode (session, random)
                    .appendChild (juce::ValueTree ("mod" + juce::String (random.nextInt (40))), nullptr);
                break;
            case 3:
            {
                auto node = anyNode (session, random);
                if (node.getNumChildren() > 0)
                    node.removeChild (random.nextInt (node.getNumChildren()), nullptr);
                break;
            }
            case 4:
            {
                // A legacy session in place of the child: sometimes whole, sometimes damaged.
                auto bytes = bytesOf (session);
                if (random.nextBool())
                    bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
                tree.setProperty ("state", juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0),
                                  nullptr);
                if (random.nextBool())
                    tree.removeChild (session, nullptr);
                break;
            }
            default:
                anyNode (session, random).setProperty ("modType", hostileValue (random), nullptr);
                break;
        }
    }
    return bytesOf (tree);
}

// Damages the bytes themselves.
juce::MemoryBlock mutateBytes (const juce::MemoryBlock& good, juce::Random& random)
{
    juce::MemoryBlock bytes (good);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    switch (random.nextInt (4))
    {
        case 0:
            bytes.setSize ((size_t) random.nextInt ((int) good.getSize()));
            break;
        case 1:
            for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                data[random.nextInt ((int) bytes.getSize())] ^= (juce::uint8) (1 << random.nextInt (8));
            break;
        case 2:
        {
            // A four-byte count of about two thousand million anywhere.
            const int at = random.nextInt ((int) bytes.getSize() - 5);
            const juce::uint8 huge[] = { 4, 0xff, 0xff, 0xff, 0x7f };
            std::memcpy (data + at, huge, sizeof (huge));
            break;
        }
        default:
            random.fillBitsRandomly (data + random.nextInt ((int) bytes.getSize()), 1);
            bytes.append ("\x7f\xff", 2);
            break;
    }
    return bytes;
}
// Applies every waiting load at once, without the test's usual pauses.
void applyWaitingLoad (StateTestProcessor& p)
{
    for (int i = 0; i < 6; ++i)
        p.dispatchAudioRequests();
    while (p.isSessionLoadOutstanding() || p.isLoading())
    {
        std::this_thread::yield();
        p.dispatchAudioRequests();
    }
}

void runBlocks (StateTestProcessor& p, int count)
{
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 480);
        p.processBlock (buffer, midi);
    }
}
} // namespace

TEST (InternalPluginStateFuzz, TenThousandDamagedStatesNeitherCrashNorBlockAGoodOne)
{
    StateTestProcessor source ("FuzzProbe");
    source.cutoff->setNormalisedValue (0.3f, false, 0.0);
    // One modulator keeps the blob small (about 2 kB): the suite runs this under the sanitizers.
    source.setModulatorType (0, adsrModulator);
    source.extraColour = "good";
    const auto good = stateOf (source);
    const auto goodTree = treeOf (good);

    // The target plays audio, so a restore waits for its fade instead of starting a pass each time:
    // every twentieth one is applied (and audio runs on the result), the others are replaced unapplied.
    StateTestProcessor target ("FuzzProbe");
    target.gain = 3.0f;
    target.prepareToPlay (48000.0, 480);
    runBlocks (target, 12);

    juce::Random random (20261213);
    for (int i = 0; i < 10000; ++i)
    {
        const auto blob = random.nextBool() ? mutateBytes (good, random) : mutateTree (goodTree, random);
        target.setStateInformation (blob.getData(), (int) blob.getSize());
        if (i % 20 == 19)
        {
            applyWaitingLoad (target);
            runBlocks (target, 8);
        }
    }
    applyWaitingLoad (target);

    for (auto* p : { target.cutoff, target.drive, target.steps })
        EXPECT_TRUE (std::isfinite (p->getCurrentValue()));
    EXPECT_LE (target.getNumModulators(), ModulatorList::maxModulators);

    target.setStateInformation (good.getData(), (int) good.getSize());
    applyWaitingLoad (target);
    EXPECT_EQ (target.extraColour, "good");
    EXPECT_FLOAT_EQ (target.cutoff->getNormalisedValue(), 0.3f);
    EXPECT_FLOAT_EQ (target.drive->getNormalisedValue(), source.drive->getNormalisedValue());
    EXPECT_EQ (modulatorTypes (target), modulatorTypes (source));
}
