#pragma once

#include "content/LibraryManager.h"
#include "content/LoopbackContentService.h"
#include "frame/InternalPlugin.h"
#include "base/SharedFolders.h"
#include "support/MessageLoop.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_events/juce_events.h>

namespace parvane::test
{
// Every test takes a product name of its own, so folders and library entries never mix between
// tests of one run.
inline juce::String uniqueProductName (const juce::String& stem = "Preset Test")
{
    static int counter = 0;
    return stem + " " + juce::String (++counter);
}

// A processor with one parameter, named as the test asks.
class PresetProcessor : public InternalPlugin
{
public:
    explicit PresetProcessor (juce::String productName)
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , name (std::move (productName))
    {
        gain = new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f));
        params.add (gain);
    }

    // The load pass calls this class's overrides, so it ends before this class's members go.
    ~PresetProcessor() override
    {
        stopPresetSearcher();
        stopLoadSaveThread();
    }

    const juce::String getName() const override { return name; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return new ColorShiftingComponent(); }

    MidiParam* gain = nullptr;

private:
    juce::String name;
};

inline juce::File productFolder (const juce::File& root, const juce::String& product)
{
    return root.getChildFile (product);
}

// The text of a preset file of the processor with the given gain, as the processor writes one.
inline juce::String presetText (const juce::String& product, const juce::String& name, float gainValue,
                                const juce::String& pack = "User")
{
    juce::ValueTree preset ("Preset");
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    preset.setProperty ("product_name", product, nullptr);
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("preset_name", name, nullptr);
    preset.setProperty ("pack", pack, nullptr);
    preset.setProperty ("product_version", "9.16", nullptr);
    juce::ValueTree session (
        product.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"));
    session.setProperty ("loaded_preset", name, nullptr);
    juce::ValueTree gainState ("Gain");
    gainState.setProperty ("value", gainValue, nullptr);
    session.appendChild (gainState, nullptr);
    preset.appendChild (preset.getChild (0).createCopy(), nullptr);
    preset.appendChild (session, nullptr);
    return preset.createXml()->toString();
}

inline juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

inline juce::File writePreset (const juce::File& root, const juce::String& product, const juce::String& pack,
                               const juce::String& fileName, float gainValue = 0.5f)
{
    return writeFile (root.getChildFile (product).getChildFile (pack).getChildFile (fileName + ".fx"),
                      presetText (product, fileName, gainValue, pack));
}

inline LibraryManager& loadedLibrary (InternalPlugin& processor)
{
    auto& library = processor.sharedData->getLibraryManager();
    library.waitUntilLoaded (10000);
    return library;
}
} // namespace parvane::test
