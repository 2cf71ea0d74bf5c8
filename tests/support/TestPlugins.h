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
