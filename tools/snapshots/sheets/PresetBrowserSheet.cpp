// The preset browser with local results for a search (pack cards, the selected pack's presets with
// their tags, the properties strip of the selected preset) and a store pack downloading, and the
// preset save panel with a name, tags and comments typed in.

#include "SnapshotSheet.h"

#include "content/LibraryManager.h"
#include "content_ui/PresetBrowserLayout.h"
#include "content_ui/PresetSavePanel.h"
#include "content_ui/SearchLayout.h"
#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "widgets/StyleSheet.h"

namespace juce
{
// Shows the preset browser and the save panel working on one processor whose preset tree is filled
// from a fixed table. The constructor runs the whole sequence: wait for the library, limit the
// search to local presets, add the entries, create the browser, pump messages until the search is
// done, insert a store pack into the results, rebuild the columns and click through them. The
// order matters, as each stage works on what the one before has left. Data shared with the search
// is changed under its lock, and each lock is released before messages are pumped again.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Runs the message loop for a while: the search's results arrive as posted messages.
void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // Empties the queue before sleeping; passing true makes the call return when nothing is
        // pending instead of blocking. The sleep gives other threads time to post more, and the
        // time limit is checked between rounds, so a busy queue can make the wait longer than ms.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (2);
    }
}

// The least a plugin needs to have presets browsed: a stereo input and output, a name, and empty
// audio and editor methods.
class BrowsedProcessor : public InternalPlugin
{
public:
    BrowsedProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }
    // Stops the searcher while this object is still whole. Once the base destructor runs, virtual
    // calls such as getName no longer reach the overrides here.
    ~BrowsedProcessor() override { stopPresetSearcher(); }
    const juce::String getName() const override { return "Snapshot Reverb"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return nullptr; }
};

struct Entry
{
    const char* name;
    const char* pack;
    const char* tags;
    const char* producer;
};

// The position in the table sets the preset's id, counted from 1 to 12, so inserting a row
// renumbers those after it.
const Entry entries[] = {
    { "Cathedral Wash", "Spaces", "hall, long", "Quenmoor" },
    { "Glass Room", "Spaces", "bright, short", "Quenmoor" },
    { "Warm Plate", "Spaces", "plate, \"vocal\"", "Mira Tan" },
    { "Night Drive Hall", "Spaces", "dark, hall", "Quenmoor" },
    { "Tape Chamber", "Spaces", "lofi", "Odd Ferns" },
    { "Spring Tank", "Spaces", "spring", "Odd Ferns" },
    { "Small Booth", "Spaces", "dry, room", "Mira Tan" },
    { "Shimmer Cloud", "Textures", "shimmer, pad", "Quenmoor" },
    { "Frozen Tail", "Textures", "freeze", "Quenmoor" },
    { "Dust Motes", "Textures", "grain, soft", "Odd Ferns" },
    { "Broken Radio", "Lo-Fi Rooms", "lofi, radio", "Odd Ferns" },
    { "My Drum Room", "", "drums", "" },
};

// The store pack "Night Strings" (id 77) downloading, 40 % done.
class SheetPackDownloads final : public SearchCols::PackDownloads
{
public:
    bool isDownloading (int packId) const override { return packId == storePackId; }
    float getProgress() const override { return 0.4f; }
    void start (const juce::String&, int) override {}
    void cancel() override {}

    // Also written as the id of the pack node added to the results, which is what ties the
    // progress to that card.
    static constexpr int storePackId = 77;
};

class PresetBrowserSheet : public juce::Component
{
public:
    PresetBrowserSheet()
    {
        auto& library = processor.sharedData->getLibraryManager();
        library.waitUntilLoaded (10000);
        auto& client = library.apiAdaptor;
        // This is a copy, so the changes take effect when it is handed back with setSearchQuery.
        // That happens before the browser is created, so its search finds the local setting in
        // place.
        auto query = client.getSearchQuery();
        query.searchOnline = false;
        query.searchLocal = true;
        query.search = {};
        client.setSearchQuery (query);
        {
            const juce::ScopedLock sl (library.getLibraryLock());
            // A ValueTree is a handle to shared data, so appending to this local changes the tree
            // it was obtained from.
            auto tree = processor.getPresetsTree();
            int id = 1;
            for (const auto& e : entries)
            {
                juce::ValueTree entry ("Preset");
                entry.setProperty ("name", e.name, nullptr);
                entry.setProperty ("id", id++, nullptr);
                // A preset without a pack or producer gets no such property at all, rather than an
                // empty one.
                if (juce::String (e.pack).isNotEmpty())
                    entry.setProperty ("pack", e.pack, nullptr);
                entry.setProperty ("tags", e.tags, nullptr);
                if (juce::String (e.producer).isNotEmpty())
                    entry.setProperty ("producer", e.producer, nullptr);
                tree.appendChild (entry, nullptr);
            }
        }

        browser = std::make_unique<PresetBrowserLayout> (processor);
        addAndMakeVisible (*browser);
        browserCaption.setText ("Preset browser: all local presets, pack \"Spaces\" and a preset selected",
                                juce::dontSendNotification);
        addAndMakeVisible (browserCaption);

        auto& search = browser->getSearchLayout();
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // Pumps in steps of 10 ms until the search reports its end or ten seconds have passed. The
        // further 50 ms let through messages posted as it finished.
        while (search.isSearching() && juce::Time::getMillisecondCounter() < deadline)
            pumpMessages (10);
        pumpMessages (50);

        // A store pack, not installed, listed after "All" and on its way down.
        auto& columns = search.getColumns();
        columns.setPackDownloads (std::make_unique<SheetPackDownloads>());
        {
            // Holds the results lock just for the insertion; the scope ends before the next
            // pumpMessages.
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            auto packs = search.getResults().getChildWithName ("packs");
            packs.addChild (juce::ValueTree ("pack", { { "name", "Night Strings" },
                                                       { "id", SheetPackDownloads::storePackId },
                                                       { "plugin", processor.getName() },
                                                       { "preset_count", 24 } }),
                            1, nullptr);
        }
        pumpMessages (50);
        // The columns are emptied and rebuilt so that their cards come from the results with the
        // added pack. The card and row lookups below must follow the rebuild.
        columns.clear();

        // Select the pack "Spaces" and its third preset, as two clicks would.
        columns.rebuild();
        auto& packs = columns.getPackColumn();
        // The card is found by name, so its place in the column does not matter. The pack has to
        // be clicked before the preset, because the row is then taken from the preset column as
        // that click left it.
        for (int i = 0; i < packs.getNumCards(); ++i)
            if (packs.getCard (i)->node.getProperty ("name").toString() == "Spaces")
                click (columns, *packs.getCard (i));
        // Row 2 is the third preset; with fewer than three rows no preset is selected.
        if (columns.getPresetColumn().getNumRows() > 2)
            click (columns, *columns.getPresetColumn().getRow (2));
        // Steps the animation by hand to its end, so the cards are shown at rest. The limit of 100
        // steps keeps the constructor from hanging if it does not settle.
        for (int i = 0; i < 100 && packs.isAnimating(); ++i)
            packs.animationStep();
        pumpMessages (50); // the cards' posted refreshes

        savePanel = std::make_unique<PresetSavePanel> (processor);
        savePanel->nameField.setText ("NightDriveHall");
        savePanel->tagsField.setText ("dark, hall");
        savePanel->commentsField.setText ("A long dark hall for slow pads.");
        addAndMakeVisible (*savePanel);
        saveCaption.setText ("Save panel: a name, tags and comments typed in", juce::dontSendNotification);
        addAndMakeVisible (saveCaption);
    }

    // The overlay's dark backdrop, on which both panels are shown.
    void paint (juce::Graphics& g) override
    {
        // Darkens the whole sheet first, then lays the plain panel colour under the browser's
        // bounds.
        g.fillAll (findColour (StyleSheet::panelColourId).darker (0.3f));
        g.setColour (findColour (StyleSheet::panelColourId));
        g.fillRect (browser->getBounds());
    }

    void resized() override
    {
        browserCaption.setBounds (10, 4, PresetBrowserLayout::defaultWidth, 20);
        browser->setBounds (10, 28, PresetBrowserLayout::defaultWidth, PresetBrowserLayout::defaultHeight);
        // The save panel's place follows from the browser's right edge, so the browser must get
        // its bounds first. Captions end at y = 24, 4 above the panels.
        const auto x = browser->getRight() + 20;
        saveCaption.setBounds (x, 4, PresetSavePanel::defaultWidth + 40, 20);
        savePanel->setBounds (x, 28, PresetSavePanel::defaultWidth, PresetSavePanel::defaultHeight);
    }

private:
    // Hands a made-up event straight to the columns' mouseDown, with the target as both event and
    // original component, so the columns can tell which card or row was hit. It is a single click
    // without modifiers, pressed at the point where it happens, so it does not count as a drag.
    static void click (SearchCols& columns, juce::Component& target)
    {
        const juce::Point<float> p (10.0f, 10.0f);
        columns.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, &target, &target, juce::Time::getCurrentTime(), p,
                                             juce::Time::getCurrentTime(), 1, false));
    }

    // Declared first and so destroyed last: the browser and the save panel are built on it.
    BrowsedProcessor processor;
    std::unique_ptr<PresetBrowserLayout> browser;
    std::unique_ptr<PresetSavePanel> savePanel;
    SnapshotCaption browserCaption{ "" }, saveCaption{ "" };
};

// Constructing this object at program start makes the sheet known; the component itself, with its
// waits, is built when the lambda is called.
const SnapshotSheet::Registration sheet ("preset-browser", 920, 640,
                                         [] { return std::make_unique<PresetBrowserSheet>(); });
} // namespace
