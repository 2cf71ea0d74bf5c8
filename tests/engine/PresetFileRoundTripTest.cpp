// The preset files the program writes keep their exact trees when read: for the busy session of the
// top processor and for every internal effect, the preset that the processor saves is read into the
// very tree (byte for byte in the tree's binary form) and the very element that JUCE's reader made of
// it, and so is the store's preset file.

#include "base/BoundedXmlReader.h"
#include "base/SharedFolders.h"
#include "hosting/InternalEffectFactory.h"
#include "presets/PresetFiles.h"
#include "support/FullSession.h"
#include "support/ReaderAnswers.h"
#include "support/TestEnvironment.h"
#include "support/TopProcessor.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::bytesOf;

void expectTheTreesJucesReaderMade (const juce::File& file)
{
    SCOPED_TRACE (file.getFullPathName());
    const auto expected = juce::XmlDocument::parse (file);
    ASSERT_NE (expected, nullptr);

    juce::String error;
    const auto tree = parsePresetTree (file, error);
    ASSERT_TRUE (tree.isValid()) << error;
    EXPECT_GT (tree.getNumChildren(), 0);
    EXPECT_TRUE (bytesOf (tree) == bytesOf (juce::ValueTree::fromXml (*expected)));

    const auto element = BoundedXmlReader::readElement (file, &error);
    ASSERT_NE (element, nullptr) << error;
    EXPECT_TRUE (element->isEquivalentTo (expected.get(), false));
}

// Saves the processor's preset as the user would, with store keys in its descriptive data, and
// returns the file.
juce::File savePreset (InternalPlugin& processor)
{
    const auto name = "Round Trip " + processor.getName();
    processor.metaTree.setProperty ("name", name, nullptr);
    processor.metaTree.setProperty ("id", 101, nullptr);
    processor.metaTree.setProperty ("price", 2.5, nullptr);
    processor.metaTree.setProperty ("tags", "pad & \"dark\" <wide>\tline\r\nbreak", nullptr);
    processor.metaTree.getOrCreateChildWithName ("asset", nullptr)
        .setProperty ("download_link", "API/Media/5462/a b.wav?x=1&y=2", nullptr);
    if (!processor.savePresetFile())
        return {};
    return findPresetFile (processor.getName(), name);
}

TEST (FactoryPresets, TheTopProcessorsBusySessionKeepsItsExactTree)
{
    auto p = parvane::test::makeTopProcessor (44100.0, 512);
    ASSERT_EQ (parvane::test::FullSession::build (*p, 44100.0, 512), juce::String());
    const auto file = savePreset (*p);
    ASSERT_TRUE (file.existsAsFile());
    expectTheTreesJucesReaderMade (file);
}

TEST (FactoryPresets, EveryInternalEffectsPresetKeepsItsExactTree)
{
    int numEffects = 0;
    for (int type = 0; type < 64; ++type)
    {
        if (!InternalEffectFactory::isFactoryType (type))
            continue;
        auto effect = createInternalEffect (type);
        if (effect == nullptr)
            continue;
        ++numEffects;
        const auto file = savePreset (*effect);
        ASSERT_TRUE (file.existsAsFile()) << effect->getName();
        expectTheTreesJucesReaderMade (file);
    }
    EXPECT_GE (numEffects, 25);
}

TEST (FactoryPresets, TheStoresPresetFileKeepsItsExactTree)
{
    expectTheTreesJucesReaderMade (
        parvane::test::sourceRoot().getChildFile ("tools/content_service/fixtures/files/presets/Dark Pad.fx"));
}
} // namespace
