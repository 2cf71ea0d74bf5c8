/*
 * Finds the built plug-in modules through paths fixed at compile time and turns them into prepared
 * instances by way of JUCE's VST3 host. Loading goes from probing a file for its description,
 * through creating the instance and setting its buses, to preparing it. Other helpers reach past
 * JUCE's interface, to the module's exported functions, the hosted state format and the plug-in's
 * VST3 interfaces. Failures to load are recorded as test failures and also returned as null or
 * empty values, so callers still have to check the result.
 */
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace parvane::test
{
juce::File testGainPluginFile()
{
    return juce::File (PARVANE_TEST_GAIN_VST3);
}

juce::File crashingPluginFile()
{
    return juce::File (PARVANE_CRASHING_VST3);
}

juce::File hangingPluginFile()
{
    return juce::File (PARVANE_HANGING_VST3);
}

juce::File parvanePluginFile()
{
#ifdef PARVANE_PLUGIN_VST3
    return juce::File (PARVANE_PLUGIN_VST3);
#else
    // An empty File never exists, so callers can test for the plug-in with existsAsFile or exists
    // in either configuration.
    return {};
#endif
}

juce::File parvaneStandaloneFile()
{
#ifdef PARVANE_STANDALONE
    return juce::File (PARVANE_STANDALONE);
#else
    return {};
#endif
}

juce::File parvaneBuildDirectory()
{
#ifdef PARVANE_BUILD_DIR
    return juce::File (PARVANE_BUILD_DIR);
#else
    return {};
#endif
}

juce::String cmakeCommand()
{
#ifdef PARVANE_CMAKE_COMMAND
    return PARVANE_CMAKE_COMMAND;
#else
    return {};
#endif
}

juce::PluginDescription testGainDescription()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, testGainPluginFile().getFullPathName());

    // Both no type (the file is missing or did not load) and several types are refused, because
    // callers rely on there being a single description.
    if (found.size() != 1)
    {
        ADD_FAILURE() << "the test plug-in gave " << found.size() << " types";
        return {};
    }

    // Returned as a copy, since the array deletes its descriptions on leaving this function.
    return *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadTestGainPlugin (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (testGainDescription(), sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        ADD_FAILURE() << "cannot load the test plug-in: " << error;
        return nullptr;
    }

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout comes before prepareToPlay because JUCE's VST3 host refuses bus changes on an
    // active instance. A refusal fails the test, yet the instance is still prepared and returned.
    EXPECT_TRUE (instance->setBusesLayout (stereo));

    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

TestGainModule::TestGainModule()
{
    // The module's binary inside the bundle (Contents/<architecture>-linux), where a VST3 host opens it.
    juce::File binary;
    // The search is recursive, so the architecture folder need not be spelled out: a bundle called
    // Name.vst3 is searched for Name.so. If several match, the last one found is used.
    for (const auto& entry : juce::RangedDirectoryIterator (testGainPluginFile().getChildFile ("Contents"), true,
                                                            testGainPluginFile().getFileNameWithoutExtension() + ".so"))
        binary = entry.getFile();
    if (!library.open (binary.getFullPathName()))
    {
        ADD_FAILURE() << "the test plug-in's module did not open: " << binary.getFullPathName();
        return;
    }
    // The casts must match the exported signatures exactly, as the compiler cannot check them. The
    // pointers are usable only while the library member keeps the module open.
    readsFunction = reinterpret_cast<long long (*)()> (library.getFunction ("parvaneTestGainStateReads"));
    paddingFunction = reinterpret_cast<void (*) (long long)> (library.getFunction ("parvaneTestGainSetStatePadding"));
    reportFunction = reinterpret_cast<int (*)()> (library.getFunction ("parvaneTestGainReportOwnChange"));
    if (readsFunction == nullptr || paddingFunction == nullptr || reportFunction == nullptr)
        ADD_FAILURE() << "the test plug-in's module lacks its test functions";
}

long long TestGainModule::stateReads() const
{
    // Zero can also mean that the function is missing, which the constructor has already reported
    // as a failure.
    return readsFunction != nullptr ? readsFunction() : 0;
}

void TestGainModule::setStatePadding (long long bytes) const
{
    if (paddingFunction != nullptr)
        paddingFunction (bytes);
}

int TestGainModule::reportOwnChange() const
{
    return reportFunction != nullptr ? reportFunction() : 0;
}

std::unique_ptr<juce::AudioPluginInstance> loadParvane (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, parvanePluginFile().getFullPathName());
    if (found.size() != 1)
    {
        ADD_FAILURE() << "Parvane.vst3 gave " << found.size() << " types";
        return nullptr;
    }
    EXPECT_EQ (found[0]->name, "Parvane");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        ADD_FAILURE() << "cannot load Parvane.vst3: " << error;
        return nullptr;
    }

    juce::AudioProcessor::BusesLayout layout;
    // Each add call appends two stereo buses, giving 4 input and 4 output channels in total, so a
    // buffer passed to processBlock needs 4 channels.
    layout.inputBuses.add (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->setBusesLayout (layout));
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::MemoryBlock asVst3State (const juce::MemoryBlock& processorState)
{
    juce::XmlElement state ("VST3PluginState");
    // This is JUCE's own base64 form, which starts with the byte count and a dot (three bytes
    // begin with "3."). Only MemoryBlock's fromBase64Encoding reads it back; a standard decoder
    // would not.
    state.createNewChildElement ("IComponent")->addTextElement (processorState.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    return wrapped;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    // Data without JUCE's binary XML header gives null here, and the block then stays empty, just
    // as it does when the child element is absent.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (const auto* child = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr)
        component.fromBase64Encoding (child->getAllSubText());
    return component;
}

Steinberg::Vst::IUnitInfo* unitInfoOf (juce::AudioPluginInstance& plugin)
{
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        // Called back during getExtensions only if the instance is a VST3 one; otherwise the
        // pointer stays null. The component is borrowed, so it is not released here.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    plugin.getExtensions (finder);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful queryInterface adds a reference, and that is the one the caller has to release.
    if (finder.component == nullptr ||
        finder.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk)
        return nullptr;
    return units;
}
} // namespace parvane::test
