#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Steinberg::Vst
{
class IUnitInfo;
} // namespace Steinberg::Vst

namespace parvane::test
{
// The VST3 modules that the test build makes (tests/test_plugin): a small gain plug-in, and two
// broken modules that crash or hang whoever loads them (only a scan worker may).
juce::File testGainPluginFile();
juce::File crashingPluginFile();
juce::File hangingPluginFile();

// Parvane's own VST3 and standalone program, in a configuration that builds them
// (PARVANE_HAVE_DELIVERABLES); otherwise files that do not exist.
juce::File parvanePluginFile();
juce::File parvaneStandaloneFile();
// The build folder those came from and the CMake that configured it (for "cmake --install").
juce::File parvaneBuildDirectory();
juce::String cmakeCommand();

// Message thread. The description of the test gain plug-in, probed in this process.
juce::PluginDescription testGainDescription();

// Message thread. A new instance of the test gain plug-in with stereo buses, prepared at the rate
// and block size; fails the current test and returns null when it cannot be created.
std::unique_ptr<juce::AudioPluginInstance> loadTestGainPlugin (double sampleRate = 48000.0, int blockSize = 256);

// The test gain plug-in's module, opened in this process (the instances a host makes of it share
// the one copy), and what its exported functions tell and do to every instance
// (test_plugin/TestGainControl.h). Holding it keeps the module loaded. Fails the current test when
// the module or a function is missing; the calls then do nothing.
class TestGainModule
{
public:
    TestGainModule();

    // Any thread: how many times an instance was asked for its state so far.
    long long stateReads() const;
    // Any thread: the zero bytes every state written from now on ends with.
    void setStatePadding (long long bytes) const;
    // Message thread: every instance reports a change of its own to its host; how many did.
    int reportOwnChange() const;

private:
    juce::DynamicLibrary library;
    long long (*readsFunction)() = nullptr;
    void (*paddingFunction) (long long) = nullptr;
    int (*reportFunction)() = nullptr;
};

// Message thread. A new instance of Parvane.vst3 with both stereo inputs ("Left In", "Right In") and
// both stereo outputs, prepared at the rate and block size; fails the current test and returns null
// when it cannot be created.
std::unique_ptr<juce::AudioPluginInstance> loadParvane (double sampleRate = 44100.0, int blockSize = 512);

// A processor state as a VST3 host hands it to the plug-in: the component state inside JUCE's hosting
// wrapper ("IComponent"); and back, the component state of such a host state (empty when it has none).
juce::MemoryBlock asVst3State (const juce::MemoryBlock& processorState);
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

// The plug-in's unit and program-list information, which its edit controller answers; null where the
// hosted plug-in gives none. The caller releases it.
Steinberg::Vst::IUnitInfo* unitInfoOf (juce::AudioPluginInstance& plugin);
} // namespace parvane::test
