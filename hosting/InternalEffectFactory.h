#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class InternalPlugin;

// The fixed number of every internal effect: the factory key, the uniqueId of the effect's own
// plug-in description and of its "Native" entry in the known-plug-in list, and the key stored in
// saved chains. The numbers are stored in files: never renumber.
enum InternalEffectType
{
    envelopeFollowerEffectType = 1,
    autoFilterEffectType = 2,
    multibandCompressorEffectType = 3,
    delayEffectType = 4,
    multiBandEQEffectType = 5,
    tarnwellEQEffectType = 6,
    flangerEffectType = 8,
    waveGenEffectType = 9, // embedded only; the factory does not build it
    reverbEffectType = 10,
    glitchEffectType = 11,
    fftEffectType = 12,
    chorusEffectType = 15,
    limiterEffectType = 16,
    bitCrusherEffectType = 17,
    overdriveEffectType = 18,
    vellicorEffectType = 19,
    audioVisualEffectType = 21,
    topProcessorType = 25, // made only by the plug-in entry
    vocoderEffectType = 31,
    chanceGateEffectType = 32,
    ringModEffectType = 35,
    convolutionEffectType = 36, // embedded only; the factory does not build it
    tremoloEffectType = 37,
    vibratoEffectType = 38,
    mirebellEffectType = 39,
    compressorEffectType = 40,
    scorchaEffectType = 41,
    graphicEQEffectType = 42,
    gainEffectType = 43,
    stutterEffectType = 52,
    stereoizerEffectType = 54,
    noEffectType = -1 // sample players and the base default
};

// The factory of internal effects. The effect classes register their builders (each effect's
// unit does so once, before any chain asks for it); identifiers without a registered builder
// build nothing.
class InternalEffectFactory
{
public:
    using Builder = std::function<std::unique_ptr<InternalPlugin>()>;

    // Any thread (normally during start-up). Identifiers the factory must never build (25, 36,
    // 9, -1) and identifiers outside the table are refused (false). A later registration of
    // the same identifier replaces the earlier one.
    static bool registerBuilder (int typeId, Builder builder);
    // Any thread (tests).
    static void unregisterBuilder (int typeId);
    // Any thread (tests that borrow an identifier put back what was there): the registered
    // builder, empty when there is none.
    static Builder getBuilder (int typeId);

    // Whether the identifier belongs to the factory's table (a class exists for it).
    static bool isFactoryType (int typeId) noexcept;
};

// Message thread (or the slot loader with the message lock). A new processor of the class that
// builds typeId, with its parameters published as registerParametersAndUser does, or null when no
// class builds that identifier. The caller owns the result.
std::unique_ptr<InternalPlugin> createInternalEffect (int typeId);

// Message thread. Adds the "Native" descriptions: an entry the list already holds (same name and
// identifier) is replaced in place; a missing one goes right behind the entry before it in list
// order (the first to the front), so a stored list keeps its order.
void addNativeEffectDescriptions (juce::KnownPluginList& list);

// The "Native" description of the list entry for typeId, as addNativeEffectDescriptions adds it;
// an empty description (uniqueId 0) for identifiers that are not listed.
juce::PluginDescription getNativeEffectDescription (int typeId);

// The names of the listed effects in list order, with their identifiers: the 21 first offered, then
// the effects offered since, in type order.
struct NativeEffectListEntry
{
    const char* name;
    int typeId;
};
constexpr size_t numNativeEffectListEntries = 28;
const std::array<NativeEffectListEntry, numNativeEffectListEntries>& getNativeEffectList();

// Message thread. The known-list entry for a stored identifier string: an exact match when there
// is one; otherwise, for a "custom" (internal effect) identifier, the "Native" entry with the same
// type identifier. Internal effects whose own name differs from their list name ("MultiBand EQ"
// against "Multi Band EQ") are thereby still found. Null when nothing matches.
std::unique_ptr<juce::PluginDescription> findKnownDescription (const juce::KnownPluginList& list,
                                                               const juce::String& identifierString);
