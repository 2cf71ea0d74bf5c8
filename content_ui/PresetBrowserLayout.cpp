/*
 * Shows the preset browser: a search pane with a strip below it that describes the focused item
 * and can load it. A focus change in the search reaches the strip through showItem; the strip's
 * button then loads a preset by name or a clip from its cached file, fetching the clip first when
 * it is not there yet. A successful load hides the browser. Result nodes are shared with the
 * browser's threads, so their properties are read under the results lock. The functions at the end
 * put the browser in a window and register it with the opener.
 */
#include "content_ui/PresetBrowserLayout.h"

#include "content/LibraryManager.h"
#include "content_ui/SearchCols.h"
#include "context/MySharedData.h"
#include "engine/SamplePlayer.h"
#include "frame/InternalPlugin.h"
#include "frame/PresetBrowserOpener.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
// The first key that exists wins, even when its value is empty: with an empty "preset_name" and a
// filled "title" the result is empty. For a shared result node the caller holds the results lock.
juce::String firstOf (const juce::ValueTree& item, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (item.hasProperty (key))
            return item.getProperty (key).toString();
    return {};
}
} // namespace

PropertiesBox::PropertiesBox (InternalPlugin* processorToUse)
    : processor (processorToUse)
{
    loadButton.addListener (this);
    addChildComponent (loadButton);
}

PropertiesBox::~PropertiesBox()
{
    stopTimer();
    loadButton.removeListener (this);
}

void PropertiesBox::setItem (juce::ValueTree newItem)
{
    item = newItem;
    // A pending fetch belongs to the previous item. Left running, the timer would call load when
    // that file arrived and load the new item unasked. The download itself is not cancelled here.
    stopTimer();
    fetchingFile = juce::File();
    bool loadable = false;
    {
        // The item is a node of the browser's results, which its threads rewrite under this lock.
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        loadable = item.isValid() && (item.hasProperty ("preset_name") || item.hasProperty ("presetName") ||
                                      item.hasProperty ("title") || item.hasType ("preset"));
    }
    loadButton.setVisible (loadable);
    resized();
    repaint();
}

// An item with preset_name "Pad", pack "Dusk" and producer "Studio A" gives "Pad     Pack: Dusk
// By: Studio A". Missing parts are left out, and an item without properties gives an empty text,
// for which paint draws no text.
juce::String PropertiesBox::describe() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    if (item.getNumProperties() == 0)
        return {};
    auto text = firstOf (item, { "preset_name", "presetName", "title", "name", "pack_name" });
    auto pack = item.getProperty ("pack").toString();
    if (pack.isEmpty())
    {
        // An item's parent is its pack's list; the list's parent is the pack.
        const auto parent = item.getParent();
        pack = parent.getProperty ("name", parent.getParent().getProperty ("name")).toString();
    }
    if (pack.isNotEmpty())
        text << "     Pack: " << pack;
    const auto author = firstOf (item, { "producer", "artist", "user" });
    if (author.isNotEmpty())
        text << "     By: " << author;
    return text;
}

PropertiesBox::LoadOutcome PropertiesBox::load()
{
    auto* plugin = processor.get();
    if (plugin == nullptr || !item.isValid())
        return LoadOutcome::nothing;
    // Read as it stands now: the browser's threads rewrite the results' nodes under their lock.
    juce::ValueTree current;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        // The copy is private to this call, so the lock is released before any loading starts. It
        // has no parent, so only the item's own properties can be used below.
        current = item.createCopy();
    }
    auto& client = plugin->sharedData->getLibraryManager().apiAdaptor;
    // The client's current search type, not the item, decides which kind of load is tried.
    const auto searchType = client.getSearchQuery().searchType;

    if (searchType == ApiSearchQuery::presetsAndPresetPacks)
    {
        const auto name = firstOf (current, { "preset_name", "presetName", "name" });
        if (name.isEmpty())
            return LoadOutcome::nothing;
        plugin->loadPresetByName (name, false);
        if (onLoaded)
            onLoaded();
        return LoadOutcome::loadedPreset;
    }

    if (searchType == ApiSearchQuery::clipsAndClipPacks &&
        (current.hasProperty ("download_link") || current.hasProperty ("preview_link")))
    {
        // An item without the "owned" property counts as not owned and gets its preview.
        const bool owned = current.getProperty ("owned", false);
        const auto link = juce::URL (current.getProperty (owned ? "download_link" : "preview_link", "").toString());
        const auto file = SearchCols::localFileFor (link);
        if (file.existsAsFile())
        {
            if (loadFile)
                loadFile (file);
            if (onLoaded)
                onLoaded();
            return LoadOutcome::loadedFile;
        }
        // An empty File gives the timer nothing to wait for, so no fetch is started.
        if (file == juce::File())
            return LoadOutcome::nothing;
        // Fetched, then loaded when it arrives: one click is enough, and the strip says what happens.
        client.downloadToCache (link);
        fetchingFile = file;
        fetchStartedMs = juce::Time::getMillisecondCounter();
        startTimer (fetchPollMs);
        repaint();
        return LoadOutcome::fetching;
    }
    return LoadOutcome::nothing;
}

void PropertiesBox::timerCallback()
{
    if (fetchingFile.existsAsFile())
    {
        // The fetch state is cleared before load, which now normally finds the file on disk. If
        // the file has vanished again, load starts a new fetch, and clearing afterwards would wipe
        // that one's state.
        stopTimer();
        fetchingFile = juce::File();
        load();
        return;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps: a start at 4294967290
    // and a reading of 10 give 16. After the time-out the strip drops its "Fetching" text and the
    // user can click again.
    if (juce::Time::getMillisecondCounter() - fetchStartedMs > (juce::uint32) fetchTimeoutMs)
    {
        stopTimer();
        fetchingFile = juce::File();
        repaint();
    }
}

void PropertiesBox::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
        load();
}

void PropertiesBox::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId).brighter (0.04f));
    const auto foreground = findColour (StyleSheet::foregroundColourId);
    g.setColour (foreground.withAlpha (0.2f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());

    auto text = describe();
    if (text.isEmpty())
        return;
    if (isFetching())
        text = "Fetching " + text;
    g.setColour (foreground);
    g.setFont (juce::Font (13.0f));
    // In a strip 600 wide the text ends at x 485, just before the button at 490; without the
    // button it runs to 585.
    const auto width = getWidth() - (loadButton.isVisible() ? 130 : 30);
    g.drawText (text, 15, 0, width, getHeight(), juce::Justification::centredLeft, true);
}

void PropertiesBox::resized()
{
    // The layout gives a hidden strip height 0, which would make the button's height negative
    // without the jmax.
    loadButton.setBounds (getWidth() - 110, 5, 100, juce::jmax (0, getHeight() - 10));
}

//==================================================================================================
PresetBrowserLayout::PresetBrowserLayout (InternalPlugin& processorToUse)
    : processor (&processorToUse)
    , search (processorToUse)
    , properties (&processorToUse)
{
    search.onFocusedChanged = [this] (juce::ValueTree item) { showItem (item); };
    properties.onLoaded = [this] { setVisible (false); };
    search.getColumns().onItemLoaded = [this] { setVisible (false); };
    addAndMakeVisible (search);
    addChildComponent (properties);
    setSize (defaultWidth, defaultHeight);
    setAlwaysOnTop (true);
    startTimer (processorCheckMs);
}

void PresetBrowserLayout::timerCallback()
{
    // The browser can outlive its processor, so it checks regularly and hides itself once the
    // processor is gone.
    if (processor.get() == nullptr)
    {
        stopTimer();
        setVisible (false);
    }
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    stopTimer();
    // Cleared first, so a focus change while the members are torn down cannot call showItem.
    search.onFocusedChanged = nullptr;
}

void PresetBrowserLayout::setFileLoader (std::function<void (const juce::File&)> loader)
{
    // Files can be loaded from the strip and from the search columns, so both need the same
    // loader.
    properties.loadFile = loader;
    search.getColumns().loadFile = loader;
}

void PresetBrowserLayout::showItem (juce::ValueTree item)
{
    if (item.isValid())
        properties.setItem (item);
    properties.setVisible (item.isValid());
    // Showing or hiding the strip does not change the browser's own size, so the space is divided
    // again by hand.
    resized();
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (properties.isVisible())
    {
        // At a height of 600 the search covers y 10 to 550 and the strip 550 to 590, which keeps a
        // margin of 10 below.
        search.setBounds (10, 10, w - 20, h - 60);
        properties.setBounds (10, h - 50, w - 20, 40);
    }
    else
    {
        search.setBounds (10, 10, w - 20, h - 20);
        properties.setBounds (10, h, w - 20, 0);
    }
}

namespace
{
void openBrowser (InternalPlugin& processor, const juce::String& title, float contentScale)
{
    auto* browser = new PresetBrowserLayout (processor);
    if (dynamic_cast<SamplePlayer*> (&processor) != nullptr)
    {
        // The loader may be called after the player is gone. The weak reference then gives null,
        // the cast gives null too, and the file is ignored.
        juce::WeakReference<InternalPlugin> weak (&processor);
        browser->setFileLoader (
            [weak] (const juce::File& file)
            {
                if (auto* player = dynamic_cast<SamplePlayer*> (weak.get()))
                    player->loadChosenFile (file);
            });
    }
    new Screen (new SettingsWindow (title, browser, contentScale, &processor));
}
} // namespace

void PresetBrowserLayout::open (InternalPlugin& processor, float contentScale)
{
    openBrowser (processor, processor.getName() + " Presets", contentScale);
}

void PresetBrowserLayout::openAudioBrowser (SamplePlayer& player)
{
    openBrowser (player, "Browse Audio", 1.25f);
}

void PresetBrowserLayout::install()
{
    // The lambda captures nothing, so it can stay registered however long the program runs. It
    // leaves contentScale at its default.
    PresetBrowserOpener::set ([] (InternalPlugin& processor) { open (processor); });
}
