#include "hosting/InternalEffectFactory.h"

#include "frame/InternalPlugin.h"

#include <map>
#include <mutex>
#include <vector>

namespace
{
// Identifiers with a class in the factory's table.
constexpr int factoryTypes[] = { 1,  2,  3,  4,  5,  6,  8,  10, 11, 12, 15, 16, 17, 18,
                                 19, 21, 31, 32, 35, 37, 38, 39, 40, 41, 42, 43, 52, 54 };

struct Registry
{
    std::mutex lock;
    std::map<int, InternalEffectFactory::Builder> builders;
};

Registry& registry()
{
    static Registry r;
    return r;
}

constexpr const char* nativeManufacturer = "Quenmoor Software";
constexpr const char* nativeFormat = "custom";
constexpr const char* nativeCategory = "Native";
} // namespace

bool InternalEffectFactory::isFactoryType (int typeId) noexcept
{
    for (auto t : factoryTypes)
        if (t == typeId)
            return true;
    return false;
}

bool InternalEffectFactory::registerBuilder (int typeId, Builder builder)
{
    if (!isFactoryType (typeId) || builder == nullptr)
        return false;
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.builders[typeId] = std::move (builder);
    return true;
}

void InternalEffectFactory::unregisterBuilder (int typeId)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.builders.erase (typeId);
}

InternalEffectFactory::Builder InternalEffectFactory::getBuilder (int typeId)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    const auto it = r.builders.find (typeId);
    return it != r.builders.end() ? it->second : Builder();
}

std::unique_ptr<InternalPlugin> createInternalEffect (int typeId)
{
    InternalEffectFactory::Builder builder;
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);
        const auto it = r.builders.find (typeId);
        if (it == r.builders.end())
            return nullptr;
        builder = it->second;
    }

    auto processor = builder();
    if (processor != nullptr)
        processor->registerParametersAndUser();
    return processor;
}

const std::array<NativeEffectListEntry, numNativeEffectListEntries>& getNativeEffectList()
{
    static const std::array<NativeEffectListEntry, numNativeEffectListEntries> list{ {
        { "AutoFilter", 2 },
        { "Multi Band EQ", 5 },
        { "Compressor", 40 },
        { "Reverb", 10 },
        { "Flanger", 8 },
        { "Tremolo", 37 },
        { "Vibrato", 38 },
        { "Mirebell", 39 },
        { "BitCrusher", 17 },
        { "Chorus", 15 },
        { "Limiter", 16 },
        { "Delay", 4 },
        { "Glitch Machine", 11 },
        { "RingMod", 35 },
        { "Overdrive 5", 18 },
        { "Gain", 43 },
        { "Graphic Equalizer", 42 },
        { "Tarnwell EQ", 6 },
        { "Scorcha", 41 },
        { "Stutter", 52 },
        { "Stereoizer", 54 },
        // Offered later than the first 21, so they follow them in type order; each is listed under
        // the name the effect gives itself, which a stored chain's identifier carries.
        { "Envelope Follower", 1 },
        { "Multiband Compressor", 3 },
        { "FFT Processor", 12 },
        { "Vellicor", 19 },
        { "AudioVisual", 21 },
        { "Vocoder", 31 },
        { "Chance Gate", 32 },
    } };
    return list;
}

juce::PluginDescription getNativeEffectDescription (int typeId)
{
    juce::PluginDescription d;
    for (const auto& entry : getNativeEffectList())
    {
        if (entry.typeId != typeId)
            continue;
        d.name = entry.name;
        d.descriptiveName = entry.name;
        d.fileOrIdentifier = entry.name;
        d.pluginFormatName = nativeFormat;
        d.category = nativeCategory;
        d.manufacturerName = nativeManufacturer;
        d.uniqueId = entry.typeId;
        d.isInstrument = false;
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
        break;
    }
    return d;
}

void addNativeEffectDescriptions (juce::KnownPluginList& list)
{
    const auto& entries = getNativeEffectList();
    const auto isListed = [] (const juce::Array<juce::PluginDescription>& types, const juce::PluginDescription& d)
    {
        for (int i = 0; i < types.size(); ++i)
            if (types.getReference (i).isDuplicateOf (d))
                return i;
        return -1;
    };

    // Entries the list holds are replaced in place; the others are placed afterwards.
    std::vector<juce::PluginDescription> missing;
    {
        const auto types = list.getTypes();
        for (const auto& entry : entries)
        {
            const auto d = getNativeEffectDescription (entry.typeId);
            if (isListed (types, d) >= 0)
                list.addType (d);
            else
                missing.push_back (d);
        }
    }
    if (missing.empty())
        return;

    // A missing entry goes right behind the entry that comes before it in list order, or to the
    // front when it is the first: a stored list then keeps its own order, and entries offered later
    // than the ones it holds follow them.
    auto ordered = list.getTypes();
    for (const auto& d : missing)
    {
        int predecessor = -1;
        for (size_t k = 1; k < entries.size(); ++k)
            if (entries[k].typeId == d.uniqueId)
                predecessor = isListed (ordered, getNativeEffectDescription (entries[k - 1].typeId));
        ordered.insert (predecessor + 1, d);
    }

    // JUCE 7's addType inserts new entries at the front. When the missing entries form the front of
    // the new order they are added in reverse; otherwise the list is rebuilt in reverse, which happens
    // once, when a list stored before some entries were offered is first read.
    bool missingLeadTheOrder = true;
    for (size_t i = 0; i < missing.size(); ++i)
        missingLeadTheOrder = missingLeadTheOrder && ordered.getReference ((int) i).isDuplicateOf (missing[i]);

    if (missingLeadTheOrder)
    {
        for (auto it = missing.rbegin(); it != missing.rend(); ++it)
            list.addType (*it);
        return;
    }
    list.clear();
    for (int i = ordered.size(); --i >= 0;)
        list.addType (ordered.getReference (i));
}

std::unique_ptr<juce::PluginDescription> findKnownDescription (const juce::KnownPluginList& list,
                                                               const juce::String& identifierString)
{
    if (auto exact = list.getTypeForIdentifierString (identifierString))
        return exact;

    // "custom-<name>-<hash of name>-<hex type identifier>"
    if (!identifierString.startsWith (juce::String (nativeFormat) + "-"))
        return nullptr;
    const auto hex = identifierString.fromLastOccurrenceOf ("-", false, false);
    if (hex.isEmpty() || !hex.containsOnly ("0123456789abcdefABCDEF"))
        return nullptr;
    const int typeId = hex.getHexValue32();

    for (const auto& d : list.getTypes())
        if (d.pluginFormatName == nativeFormat && d.category == nativeCategory && d.uniqueId == typeId)
            return std::make_unique<juce::PluginDescription> (d);
    return nullptr;
}
