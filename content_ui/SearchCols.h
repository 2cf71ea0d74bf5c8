#pragma once

#include "content/ApiSearchQuery.h"
#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class API_Adaptor;
class InternalPlugin;
class LibraryManager;
class MySharedData;
class SearchLayout;

// Whether a file holds a whole PNG (ends with its "IEND" chunk) or JPEG (ends with FF D9) image, so
// a half-downloaded picture is never handed to the image decoders. Files of any other kind pass.
// A file whose ending cannot be read does not pass. Any thread but the audio thread (file I/O).
bool isCompleteImageFile (const juce::File& file);

// The result area of the browser: a column of pack cards (left, 40 %) and a column of rows for the
// selected pack's presets or clips (right, 60 %). Both are views of the search layout's results
// tree: cards and rows point at its nodes and never copy them. The layout's worker threads change
// that tree, so its change callbacks only post the work to the message thread (a burst of added
// nodes as one rebuild), and the message thread reads the tree, every node included, only under the
// results lock.
//
// Cards are made ten at a time as the pack column scrolls to its end; once all are shown, the end
// of either column asks the store for the next page (only while the client is idle).
//
// Buying: the rightmost 20 pixels of a row fetch the item when it is not yet local; buying an item
// or a pack always asks the user first (askToBuy), never on a single click.
//
// Threads: message thread only (the tree callbacks post).
class SearchCols : public ColorShiftingComponent, public juce::ScrollBar::Listener, public juce::ValueTree::Listener
{
public:
    class PackColumn;
    class PresetColumn;
    class PackDownloads;

    explicit SearchCols (InternalPlugin& processor);
    ~SearchCols() override;

    // The layout hands over its results tree (and listens for the columns).
    void setResults (juce::ValueTree resultsTree);
    // Removes every card and row and resets the selection (a new search starts).
    void clear();
    // Re-applies the whole results tree.
    void rebuild();
    // Asks for more rows when the selected pack lists fewer than it holds and all rows fit.
    void fillPresetColumn();
    // Fetches a row's item into its local file when it is not there yet; the browser hands the file
    // to its processor once it has arrived (takeFetchedFile).
    void cacheItemFile (const juce::ValueTree& node);
    // True when the finished file is one that cacheItemFile asked for, which is then forgotten. The
    // library and every browser share one client: each takes only the files it fetched itself (a
    // pack's archive is the library's to install).
    bool takeFetchedFile (const juce::File& file);
    // A node's item address: its "preview_link", else its asset's "download_link" or "preview_link".
    static juce::URL getItemUrl (const juce::ValueTree& node);
    // Whether a scroll bar counts as at its end (content above 30 px, within 15 px of the end).
    static bool isAtEnd (double rangeEnd, double visibleEnd) noexcept;

    PackColumn& getPackColumn() noexcept { return *packColumn; }
    PresetColumn& getPresetColumn() noexcept { return *presetColumn; }
    juce::Viewport& getPackViewport() noexcept { return packViewport; }
    juce::Viewport& getPresetViewport() noexcept { return presetViewport; }

    // Asks the user before an item or a pack is bought; calls buy only when the user agrees. The
    // standard form shows an OK/Cancel box.
    std::function<void (const juce::String& what, std::function<void()> buy)> askToBuy;
    // Loads a file into the processor (samples and clips); the standard form asks the processor.
    std::function<void (const juce::File&)> loadFile;
    // Called after a double-click loaded an item (the browser panel hides).
    std::function<void()> onItemLoaded;

    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeRedirected (juce::ValueTree& node) override;

    // The local file of an item address (the mirror of store downloads).
    static juce::File localFileFor (const juce::URL& url);

    // The whole-pack downloads the cards show and start; the standard one is the library manager's.
    PackDownloads& getPackDownloads() noexcept { return *packDownloads; }
    void setPackDownloads (std::unique_ptr<PackDownloads> downloads);
    LibraryManager& getLibrary() const;
    API_Adaptor& getClient() const noexcept { return client; }
    // The product whose presets the browser shows (the processor's name; empty once it is gone).
    juce::String getProductName() const;
    // The browser's search record (see SearchLayout::getQuery), or the client's without a browser.
    ApiSearchQuery getQuery() const;
    void setQuery (const ApiSearchQuery& query);

private:
    void handleScrollEnd (juce::ScrollBar* bar);
    SearchLayout* findLayout() const;
    // Asks the client for the next page of this browser's query.
    void nextPage();
    void publishFocus();
    void buy (const juce::ValueTree& node);

    std::shared_ptr<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor;
    API_Adaptor& client;
    juce::ValueTree results;
    std::unique_ptr<PackColumn> packColumn;
    std::unique_ptr<PresetColumn> presetColumn;
    std::unique_ptr<PackDownloads> packDownloads;
    juce::Viewport packViewport, presetViewport;
    std::atomic<bool> rebuildPosted{ false };
    // The final names of the files cacheItemFile asked for and no reply has brought yet, newest last.
    juce::StringArray fetchedFiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};

//==================================================================================================
// Downloads of whole store packs, one at a time. Message thread, except the two questions (any).
class SearchCols::PackDownloads
{
public:
    virtual ~PackDownloads() = default;
    virtual bool isDownloading (int packId) const = 0;
    // 0 to 1 of the running (or last) download.
    virtual float getProgress() const = 0;
    virtual void start (const juce::String& productName, int packId) = 0;
    virtual void cancel() = 0;
};

//==================================================================================================
class SearchCols::PackColumn : public ColorShiftingComponent, private juce::Timer
{
public:
    class PackItem;

    explicit PackColumn (SearchCols& owner);
    ~PackColumn() override;

    // Makes cards for the named children of the "packs" node, up to cardLimit; a name already shown
    // counts but gets no second card.
    void addPacks (const juce::ValueTree& packs);
    void setSelected (juce::ValueTree pack);
    void clear();

    juce::ValueTree selectedPack;
    int cardLimit = 10;
    static constexpr int cardsPerStep = 10;

    int getNumCards() const noexcept { return cards.size(); }
    PackItem* getCard (int index) const noexcept { return cards[index]; }
    int indexOf (const juce::Component* card) const;
    bool isAnimating() const noexcept { return isTimerRunning(); }
    // One animation step (the 16 ms timer's work).
    void animationStep();

    void resized() override;

private:
    void timerCallback() override { animationStep(); }

    SearchCols& owner;
    juce::OwnedArray<PackItem> cards;
};

//==================================================================================================
// The rows of one list (a pack's "presets" or "clips"). A list may hold thousands of nodes, so only
// the rows inside the viewport's visible area exist: a small pool of row components is pointed at
// the nodes in view as the column scrolls, and a new list or a cleared column reuses the pool
// instead of deleting and making thousands of components.
class SearchCols::PresetColumn : public ColorShiftingComponent
{
public:
    class PresetItem;

    PresetColumn() = default;
    ~PresetColumn() override;

    void setList (const juce::ValueTree& list);
    void addRow (const juce::ValueTree& node);
    void clear();
    // Marks the node as the selected row (its row shows it while in view).
    void setSelectedRow (const juce::ValueTree& node);

    juce::ValueTree listNode;
    juce::ValueTree selectedRow;
    static constexpr int rowHeight = 20;

    // The listed nodes, in view or not.
    int getNumRows() const noexcept { return items.size(); }
    juce::ValueTree getNode (int index) const { return items[index]; }
    // The row component showing a listed node; null while that node is out of view.
    PresetItem* getRow (int index) const noexcept;
    // The listed index a row component shows, or -1 for any other component.
    int indexOf (const juce::Component* row) const;
    // Row components made so far (they are reused, never deleted until the column goes).
    int getNumRowComponents() const noexcept { return rows.size(); }

    void resized() override;
    // The viewport scrolls the column by moving it.
    void moved() override { updateShownRows(); }

private:
    void updateShownRows();

    juce::Array<juce::ValueTree> items;
    juce::OwnedArray<PresetItem> rows;
    int firstShown = 0;
    int numShown = 0;
};

//==================================================================================================
// One pack card: its artwork (or a placeholder telling whether the pack is installed), name and
// preset count, a progress bar while the whole pack downloads and, on the selected card, the buttons
// to explore, buy and download the pack.
//
// The artwork arrives through the client's download thread into the local mirror; the card polls for
// the file, decodes it once (refresh, never paint) and keeps the image. Paint reads only what the
// last refresh stored, so it never touches files, the library or the downloads.
class SearchCols::PackColumn::PackItem : public ColorShiftingComponent, private juce::Timer
{
public:
    PackItem (const juce::ValueTree& packNode, SearchCols& owner);
    ~PackItem() override;

    // Posts a refresh (layout and repaint) to the message thread.
    void refreshUI();
    // The refresh's own work: download state, artwork, installed state, layout. Message thread.
    void refreshNow();
    // Lists the pack's contents from the store.
    void explore();
    // The pseudo-packs "All" and "User" have no buttons and no count.
    bool isPseudoPack() const;
    // "N presets": "preset_count", or the number of listed items when that is 0.
    juce::String countText() const;
    // Whether the pack's presets or clips are present locally (folders and library). Reads folders:
    // message thread, never from paint.
    bool isInstalled() const;

    juce::ValueTree node;
    float cardHeight = 100.0f;
    bool selected = false;
    juce::DrawableButton viewButton{ "view", juce::DrawableButton::ImageFitted };
    juce::DrawableButton buyButton{ "buy", juce::DrawableButton::ImageFitted };
    juce::DrawableButton downloadButton{ "download", juce::DrawableButton::ImageFitted };
    // Buying asks first (set by the columns).
    std::function<void (const juce::String& what, std::function<void()> buy)> askToBuy;

    // What the last refresh found (tests read it).
    const juce::Image& getArtwork() const noexcept { return artwork; }
    const juce::String& getArtworkPath() const noexcept { return artworkPath; }
    bool showsInstalled() const noexcept { return installed; }
    bool showsDownload() const noexcept { return downloading; }
    float getShownProgress() const noexcept { return progress; }
    int getArtworkFetches() const noexcept { return artworkFetches; }
    // The progress bar's filled part for a progress (empty while no download runs).
    juce::Rectangle<float> progressBarFill (float p) const;

    // A picture that never decodes is fetched again at most this many times.
    static constexpr int maxArtworkFetches = 3;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // One poll of the card's timer: the download's state and the awaited artwork.
    void timerCallback() override;

private:
    // The pack node's "id" (-1 without one), read under the results lock.
    int packId() const;
    juce::String packName() const;
    juce::URL artworkLink() const;
    void refreshArtwork();
    juce::File findLocalPictureFolder() const;

    SearchCols& owner;
    API_Adaptor& client;
    juce::String artworkPath;
    juce::Image artwork;
    bool artworkRequested = false;
    int artworkFetches = 0;
    bool installed = false;
    bool downloading = false;
    float progress = 0.0f;
};

//==================================================================================================
// One 20-pixel row: the item's name, its tags as pills at the right, hover and selection shades. A
// drag of more than 9 pixels drags its file path (or its address) out.
class SearchCols::PresetColumn::PresetItem : public ColorShiftingComponent,
                                             private juce::Timer,
                                             public juce::DragAndDropContainer
{
public:
    explicit PresetItem (const juce::ValueTree& rowNode);
    ~PresetItem() override;

    // The first non-empty of "path", "download_link" and "preview_link".
    static juce::String dragDescription (const juce::ValueTree& node);
    // The tag pills of a row width, right to left, stopping before x 120.
    static juce::Array<juce::Rectangle<int>> tagPills (const juce::StringArray& tags, int width, int height);
    static juce::StringArray splitTags (const juce::String& tags);
    static constexpr int dragThreshold = 9;

    juce::ValueTree node;
    bool selected = false;
    int fadeCounter = 100;
    // Set when a drag was started (tests read it).
    juce::String lastDragDescription;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDrag (const juce::MouseEvent& event) override;

private:
    void timerCallback() override;
};
