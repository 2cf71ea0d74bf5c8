/*
 * Checks that effects are built by type number only through registered builders, and that the
 * table of native effects is merged into a plug-in list in a fixed order and found there again.
 * The first test works on the builder registry, which is reached through static calls and so
 * outlives the test; it changes the entry for type 43 and must restore it. The other tests each
 * fill a KnownPluginList of their own with addNativeEffectDescriptions. The last one has a small
 * fake effect describe itself and looks up the resulting identifier in such a list.
 */
#include "hosting/InternalEffectFactory.h"

#include "effects/GainProcessor.h"
#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"

#include <gtest/gtest.h>

namespace
{
// A stereo effect that leaves its audio untouched and has no editor. The test picks its name and
// type number, so it can pose as any entry of the table, or as an effect that isn't in it.
class FakeEffect : public InternalPlugin
{
public:
    FakeEffect (juce::String effectName, int type)
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , name (std::move (effectName))
    {
        // Set in the body because typeId belongs to the base class, and a constructor's
        // initialiser list can't name an inherited member.
        typeId = type;
        // The only parameter; the builder test relies on this when it expects exactly one from
        // getParameters.
        addParam (new MidiParam ("Amount", juce::NormalisableRange<float> (0.0f, 1.0f)));
    }
    const juce::String getName() const override { return name; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return nullptr; }

    juce::String name;
};

juce::String identifierOfProcessor (const juce::String& name, int typeId)
{
    FakeEffect effect (name, typeId);
    juce::PluginDescription d;
    // The processor fills in the description itself, so the identifier comes from a live effect
    // and not from the table the lookup is tested against.
    effect.fillInPluginDescription (d);
    return d.createIdentifierString();
}

int countNative (const juce::KnownPluginList& list)
{
    int n = 0;
    for (const auto& d : list.getTypes())
        n += d.category == "Native" ? 1 : 0;
    return n;
}
} // namespace

TEST (InternalEffectFactory, BuildsOnlyRegisteredTableIdentifiers)
{
    for (int id : { 0, 7, 9, 13, 14, 20, 25, 36, 99, -1 })
        EXPECT_EQ (createInternalEffect (id), nullptr) << id;

    // Registration itself refuses these numbers, so the builder passed here is not kept for them.
    for (int id : { 9, 25, 36, -1, 7 })
        EXPECT_FALSE (InternalEffectFactory::registerBuilder (id, [] { return std::make_unique<FakeEffect> ("X", 0); }))
            << id;

    ASSERT_TRUE (InternalEffectFactory::registerBuilder (43, [] { return std::make_unique<FakeEffect> ("Gain", 43); }));
    auto gain = createInternalEffect (43);
    // Unregistered before the fatal check below, which would leave the test at once and keep the
    // fake registered. The effect already built belongs to gain and is unaffected.
    InternalEffectFactory::unregisterBuilder (43);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->typeId, 43);
    EXPECT_EQ (gain->getParameters().size(), 1); // published to the JUCE processor
    EXPECT_EQ (createInternalEffect (43), nullptr);

    // The real gain effect goes back into the factory for the tests that follow.
    InternalEffectFactory::registerBuilder (43, [] { return std::unique_ptr<InternalPlugin> (new GainProcessor()); });
}

TEST (InternalEffectFactory, ListsTheNativeEffectsInOrder)
{
    juce::KnownPluginList list;
    addNativeEffectDescriptions (list);
    // The repeated call must add no duplicates: the count below stays at 28, not 56.
    addNativeEffectDescriptions (list);
    const auto types = list.getTypes();
    // Fatal, because the loop below uses positions in this list as indices into the table.
    ASSERT_EQ (types.size(), 28);

    const auto& expected = getNativeEffectList();
    for (int i = 0; i < types.size(); ++i)
    {
        const auto& d = types.getReference (i);
        SCOPED_TRACE (d.name);
        EXPECT_EQ (d.name, expected[(size_t) i].name);
        EXPECT_EQ (d.descriptiveName, d.name);
        EXPECT_EQ (d.fileOrIdentifier, d.name);
        EXPECT_EQ (d.uniqueId, expected[(size_t) i].typeId);
        EXPECT_EQ (d.pluginFormatName, "custom");
        EXPECT_EQ (d.category, "Native");
        EXPECT_EQ (d.manufacturerName, "Quenmoor Software");
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
        EXPECT_FALSE (d.isInstrument);
    }
    EXPECT_EQ (types[0].name, "AutoFilter");
    EXPECT_EQ (types[20].name, "Stereoizer");
    // The effects offered later follow the first 21 in type order.
    juce::StringArray later;
    // Positions 21 to 27, seven entries, each written as name and type number so that one
    // comparison covers both and their order.
    for (int i = 21; i < types.size(); ++i)
        later.add (types[i].name + " " + juce::String (types[i].uniqueId));
    EXPECT_EQ (later.joinIntoString (", "), "Envelope Follower 1, Multiband Compressor 3, FFT Processor 12, "
                                            "Vellicor 19, AudioVisual 21, Vocoder 31, Chance Gate 32");
}

// A list stored before the later effects were offered (the first 21 and the user's plug-ins, in the
// user's order) gets them right behind its last native entry and keeps the rest of its order.
TEST (InternalEffectFactory, AStoredListKeepsItsOrderAndTakesTheLaterEffectsBehindItsNativeEntries)
{
    const auto external = [] (const char* name, int id)
    {
        juce::PluginDescription d;
        d.name = d.fileOrIdentifier = name;
        d.pluginFormatName = "VST3";
        d.uniqueId = id;
        return d;
    };
    juce::StringArray storedOrder;
    juce::Array<juce::PluginDescription> stored;
    stored.add (external ("Outside A", 7));
    for (size_t i = 0; i < 21; ++i)
        stored.add (getNativeEffectDescription (getNativeEffectList()[i].typeId));
    stored.add (external ("Outside B", 8));
    for (const auto& d : stored)
        storedOrder.add (d.name);

    juce::KnownPluginList list;
    // Going backwards cancels the reversal: "Outside B", the last entry, is added first and pushed
    // to the end, while "Outside A" goes in last and lands in front. The check below confirms
    // this.
    for (int i = stored.size(); --i >= 0;) // JUCE 7 adds at the front
        list.addType (stored.getReference (i));
    ASSERT_EQ (list.getTypes()[0].name, "Outside A");

    addNativeEffectDescriptions (list);
    juce::StringArray names;
    for (const auto& d : list.getTypes())
        names.add (d.name);

    auto expected = storedOrder;
    // "Outside A" is at 0 and the 21 native entries at 1 to 21, so Stereoizer is at 21 and this
    // gives 22, the place of "Outside B".
    const int afterStereoizer = expected.indexOf ("Stereoizer") + 1;
    // Entry 21 goes in at 22 and entry 27 at 28, which moves "Outside B" from 22 to 29.
    for (size_t i = 21; i < getNativeEffectList().size(); ++i)
        expected.insert (afterStereoizer + (int) i - 21, getNativeEffectList()[i].name);
    EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|"));

    // A second pass changes nothing.
    addNativeEffectDescriptions (list);
    names.clear();
    for (const auto& d : list.getTypes())
        names.add (d.name);
    EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|"));
}

TEST (InternalEffectFactory, AStoredChainFindsItsEffectsListEntry)
{
    juce::KnownPluginList list;
    addNativeEffectDescriptions (list);
    EXPECT_EQ (countNative (list), 28);

    // The first pair spells out its type because the list's element type is deduced from it; the
    // bare braces after it offer nothing to deduce from.
    for (auto [name, id] : { std::pair<const char*, int>{ "Mirebell", 39 },
                             { "Tarnwell EQ", 6 },
                             { "Envelope Follower", 1 },
                             { "Multiband Compressor", 3 },
                             { "FFT Processor", 12 },
                             { "Vellicor", 19 },
                             { "AudioVisual", 21 },
                             { "Vocoder", 31 },
                             { "Chance Gate", 32 } })
    {
        auto found = findKnownDescription (list, identifierOfProcessor (name, id));
        ASSERT_NE (found, nullptr) << name;
        EXPECT_EQ (found->name, name);
    }

    // The equaliser names itself differently from its list entry; the type identifier finds it.
    const auto eq = identifierOfProcessor ("MultiBand EQ", 5);
    // JUCE's own lookup misses here, so the match below must come from what findKnownDescription
    // does beyond it.
    EXPECT_EQ (list.getTypeForIdentifierString (eq), nullptr);
    auto found = findKnownDescription (list, eq);
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->name, "Multi Band EQ");

    // Effects and plug-ins not offered in the list find nothing.
    EXPECT_EQ (findKnownDescription (list, identifierOfProcessor ("LFO", 9)), nullptr);
    // An identifier of another format must not fall through to a native entry.
    EXPECT_EQ (findKnownDescription (list, "VST3-Other-1234-abcd"), nullptr);
}
