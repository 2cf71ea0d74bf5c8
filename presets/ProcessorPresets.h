#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class InternalPlugin;

// A processor's presets: ".fx" files (see PresetFiles.h), the preset entries of the "presets" tree,
// loading by name, stepping, store requests and the name lists shared with the preset searcher.
// The processor owns one and forwards its preset functions here (their contracts are documented on
// InternalPlugin); the trees, the name lists and their lock stay the processor's, where the preset
// searcher and the editors reach them.
//
// Threads: as documented on the processor's forwarding functions.
class ProcessorPresets
{
public:
    explicit ProcessorPresets (InternalPlugin& ownerToUse);

    juce::StringArray getPresetNames() const;
    juce::StringArray getLibraryPresetNames() const;
    juce::ValueTree getPresetsTree() const;
    void startPresetSearch();
    juce::StringArray getPresetNameList();
    void stopPresetSearcher();
    static juce::String getLastRequestedPreset();
    static void clearLastRequestedPreset();

    juce::ValueTree getPresetEntry (const juce::String& name);
    void addPresetFromFile (const juce::File& file);
    bool savePresetFile();
    void loadPresetByName (const juce::String& requestedName, bool force);
    // Message thread: the store's finished download of the pending preset loads (forced).
    void loadDownloadedPreset (const juce::String& name);
    void requestPresetFromStore (const juce::String& name);
    // The base implementations of the processor's virtual preset steps.
    void reloadCurrentPreset();
    void loadNextPreset();
    void loadPreviousPreset();
    void loadPresetAtIndex (int index);
    void notifyPresetChanged();
    void requestPresetInfo (bool synchronous);
    juce::ValueTree getPacksTree();
    juce::StringArray getPackNames() const;
    juce::StringArray getPackPresetNames (const juce::String& pack) const;
    float getVersion() const;
    juce::String getPresetPluginVersion();

private:
    // loadPresetByName, and with isDownloaded the load of a preset the store has just sent.
    void loadPreset (const juce::String& requestedName, bool force, bool isDownloaded);

    InternalPlugin& owner;

    JUCE_DECLARE_NON_COPYABLE (ProcessorPresets)
};
