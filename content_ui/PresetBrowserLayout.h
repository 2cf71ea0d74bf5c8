#pragma once

#include "content_ui/SearchLayout.h"
#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class InternalPlugin;
class SamplePlayer;

// The strip below the browser that shows the selected item (title, pack, author) and offers "Load"
// for presets and clips. A clip that is not local yet is fetched, and loaded when it arrives; the
// strip says so meanwhile.
//
// Message thread.
class PropertiesBox : public ColorShiftingComponent, public juce::Button::Listener, private juce::Timer
{
public:
    explicit PropertiesBox (InternalPlugin* processor);
    ~PropertiesBox() override;

    void setItem (juce::ValueTree item);
    juce::ValueTree getItem() const { return item; }

    // The text line shown: the title, "     Pack: …" and "     By: …".
    juce::String describe() const;
    // What a "Load" did: a loaded preset or file, a fetch started, or nothing.
    enum class LoadOutcome
    {
        nothing,
        loadedPreset,
        loadedFile,
        fetching
    };
    LoadOutcome load();
    bool isFetching() const noexcept { return fetchingFile != juce::File(); }

    // Loads a local file into the processor (the sample player's clip); set by the opener.
    std::function<void (const juce::File&)> loadFile;
    // Called after a successful load (the browser hides).
    std::function<void()> onLoaded;

    juce::TextButton loadButton{ "Load" };
    static constexpr int fetchPollMs = 250;
    static constexpr int fetchTimeoutMs = 60000;

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    juce::WeakReference<InternalPlugin> processor;
    juce::ValueTree item;
    juce::File fetchingFile;
    juce::uint32 fetchStartedMs = 0;
};

// The browser panel: the search engine with its columns on top and the properties strip below.
// Owned by whatever shows it (the settings overlay); it is not deleted at shutdown on its own, so it
// can never be deleted twice.
//
// Message thread. The processor may go first (an effect unloaded from its slot): the panel then
// hides itself, which closes its overlay.
class PresetBrowserLayout : public ColorShiftingComponent, private juce::Timer
{
public:
    explicit PresetBrowserLayout (InternalPlugin& processor);
    ~PresetBrowserLayout() override;

    // Shows the item in the properties strip; an invalid item hides the strip.
    void showItem (juce::ValueTree item);

    SearchLayout& getSearchLayout() noexcept { return search; }
    PropertiesBox& getPropertiesBox() noexcept { return properties; }
    // Loads a local file into the processor (clips); passed on to the strip and the columns.
    void setFileLoader (std::function<void (const juce::File&)> loader);

    // Opens a browser for the processor in a settings overlay titled "<name> Presets", its content
    // drawn at the scale (the effect rack's small panels open it at 1).
    static void open (InternalPlugin& processor, float contentScale = 1.25f);
    // Opens the browser of a sample player's audio in a settings overlay titled "Browse Audio" at
    // 1.25 times: a clip chosen there loads into the player.
    static void openAudioBrowser (SamplePlayer& player);
    // Lets the rooms below open the browser (see PresetBrowserOpener).
    static void install();

    static constexpr int defaultWidth = 550;
    static constexpr int defaultHeight = 600;

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    static constexpr int processorCheckMs = 200;

private:
    void timerCallback() override;

    juce::WeakReference<InternalPlugin> processor;
    SearchLayout search;
    PropertiesBox properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
