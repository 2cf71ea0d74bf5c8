#include "hosting/InternalEffectFactory.h"

#include "effects/GainProcessor.h"
#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"

#include <gtest/gtest.h>

namespace
{
class FakeEffect : public InternalPlugin
{
public:
    FakeEffect (juce::String effectName, int type)
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , name (std::move (effectName))
    {
        typeId = type;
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
    for (int id : { 0, 7, 9, 13, 14, 16, 20, 25, 36, 99, -1 })
        EXPECT_EQ (createInternalEffect (id), nullptr) << id;

    for (int id : { 9, 16, 25, 36, -1, 7 })
        EXPECT_FALSE (InternalEffectFactory::registerBuilder (id, [] { return std::make_unique<FakeEffect> ("X", 0); }))
            << id;

    ASSERT_TRUE (InternalEffectFactory::registerBuilder (43, [] { return std::make_unique<FakeEffect> ("Gain", 43); }));
    auto gain = createInternalEffect (43);
    InternalEffectFactory::unregisterBuilder (43);
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->typeId, 43);
    EXPECT_EQ (gain->getParameters().size(), 1); // published to the JUCE processor
    EXPECT_EQ (createInternalEffect (43), nullptr);

    // The real gain effect goes back into the factory for the tests that follow.
    InternalEffectFactory::registerBuilder (43, [] { return std::unique_ptr<InternalPlugin> (new GainProcessor()); });
}

TEST (InternalEffectFactory, ListsTheTwentyOneNativeEffectsInOrder)
{
    juce::KnownPluginList list;
    addNativeEffectDescriptions (list);
    addNativeEffectDescriptions (list);
    const auto types = list.getTypes();
    ASSERT_EQ (types.size(), 21);

    const auto& expected = getNativeEffectList();
    for (int i = 0; i < 21; ++i)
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
    EXPECT_EQ (types.getFirst().name, "AutoFilter");
    EXPECT_EQ (types.getLast().name, "Stereoizer");
}

TEST (InternalEffectFactory, AStoredChainFindsItsEffectsListEntry)
{
    juce::KnownPluginList list;
    addNativeEffectDescriptions (list);
    EXPECT_EQ (countNative (list), 21);

    for (auto [name, id] : { std::pair<const char*, int>{ "Mirebell", 39 }, { "Tarnwell EQ", 6 } })
    {
        auto found = findKnownDescription (list, identifierOfProcessor (name, id));
        ASSERT_NE (found, nullptr) << name;
        EXPECT_EQ (found->name, name);
    }

    // The equaliser names itself differently from its list entry; the type identifier finds it.
    const auto eq = identifierOfProcessor ("MultiBand EQ", 5);
    EXPECT_EQ (list.getTypeForIdentifierString (eq), nullptr);
    auto found = findKnownDescription (list, eq);
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->name, "Multi Band EQ");

    // Effects not offered in the list find nothing.
    EXPECT_EQ (findKnownDescription (list, identifierOfProcessor ("Vocoder", 31)), nullptr);
    EXPECT_EQ (findKnownDescription (list, "VST3-Other-1234-abcd"), nullptr);
}
