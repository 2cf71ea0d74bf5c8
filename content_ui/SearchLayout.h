#pragma once

#include "content/API_Adaptor.h"
#include "content_ui/SearchBox.h"
#include "content_ui/SearchCols.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

class InternalPlugin;
class LibraryManager;
class MySharedData;

// The engine and frame of the preset and clip browser: the search box, the "Local" and "Online"
// toggles and the shared results tree the columns show. It runs two searches for one processor: a
// local pass over the processor's preset index and packs on the thread "Preset Search", and the
// store's search through the library's client, whose replies are merged on the thread
// "Online Results Parser". Both merge into the one results tree under the process-wide results lock.
//
// The results tree: "results" ("searchtype" = "clips" once clips came) / "packs" / "pack" (the pack
// "All", "id" -1, holds every result; one "pack" per pack name) / "presets" / items (deep copies of
// the presets, clips or local entries found).
//
// Merging. A result meets an existing one when both carry the same "id"; when either lacks an
// "id", it meets one of the same "path" or, without paths, of the same "name" in the same pack. So
// two distinct presets that share a name, or two local entries without ids, never collapse into one.
// The lookups are indexed: a merge costs the same however many results are shown.
//
// Threads. Typing only requests work: the message thread never copies, matches or waits for the
// library. A local pass copies the processor's presets under the library lock (briefly, without the
// results lock), matches without any lock and merges in short batches under the results lock; a
// newer request or a cleared search ends an older pass before its next batch, so stale results never
// reach a cleared tree. Both workers stop cooperatively at destruction (signal, wake, wait): they are
// never killed while holding a lock.
//
// Owned by its parent panel. The processor may go first: the panel then does nothing more with it.
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     private juce::Timer
{
public:
    // Message thread.
    explicit SearchLayout (InternalPlugin& processor);
    ~SearchLayout() override;

    // The process-wide results lock (re-entrant). Every change of a results tree holds it; readers
    // on the message thread take it for short reads.
    static juce::CriticalSection& getResultsLock();

    //------------------------------------------------------------------------------------------------
    // Searches

    // Message thread. Runs a search with the client's current query; clear empties the results and
    // ends a pass in progress first.
    void startSearch (bool clear);
    // Any thread but the search thread: requests a local pass (the search thread serves the newest).
    void localSearch();
    // True while a local pass is requested or runs, or online replies wait to be merged. Any thread.
    bool isSearching() const;

    // The parser thread (tests call it directly): merges one reply and posts its paging update.
    void parseResponseBackground (const ApiReply& reply);
    // Merges the presets, clips or packs of a search reply and asks for the next page (up to page 3).
    void parseSearchReply (const juce::ValueTree& reply);

    // Any thread; they take the results lock.
    void addPresetResult (const juce::String& packName, const juce::ValueTree& item, bool overwrite);
    void addClipResults (const juce::ValueTree& clips);
    void addPackResult (const juce::ValueTree& pack);
    void updatePackInfo (juce::ValueTree pack);
    // Marks every node of the tree with that "id" as owned and asks the store for its details.
    void markOwned (juce::ValueTree tree, int id);

    //------------------------------------------------------------------------------------------------
    // Rules (pure, any thread)

    // Whether a local entry matches a search text: "name", "pack", "title", "tags" or "producer"
    // contains it, ignoring case; the empty text matches everything.
    static bool entryMatches (const juce::ValueTree& entry, const juce::String& searchText);
    static bool packMatches (const juce::ValueTree& pack, const juce::String& searchText);
    // The pack a local entry is listed under, or empty text when the entry is left out (its file lies
    // in the user root but is gone). Inside the user root the folders name the pack: below "API" /
    // "Media" the folder two levels down (the file itself one level down), elsewhere the folder that
    // holds the file.
    static juce::String localPackName (const juce::ValueTree& entry, const juce::File& userRoot);
    // 0 (clips) for the processor named exactly "Sample Player", else 2 (presets).
    static int searchTypeFor (const juce::String& processorName);
    // Whether a reply's pagination asks for another page: only pages 2 and 3 are fetched.
    static bool wantsNextPage (int page, int pages) noexcept { return page < pages && page < 3; }
    // The numbers of store items, as replies give them (a number, or a number as text). An "id" is
    // a whole number from 0 to the largest int, else -1 (none); a count is a whole number from 0,
    // capped at maxItemCount, else the fallback. Nothing from the network is converted unchecked.
    static int itemId (const juce::var& value) noexcept;
    static int itemCount (const juce::var& value, int fallback) noexcept;
    static constexpr int maxItemCount = 1000000;
    // The kind of a reply's address.
    enum class ReplyKind
    {
        search,
        pack,
        purchase,
        download,
        other
    };
    static ReplyKind classifyReply (const ApiReply& reply);

    //------------------------------------------------------------------------------------------------
    // Views

    // The results tree (read it under the results lock off the message thread).
    juce::ValueTree getResults() const { return results; }
    // The item the user selected (a node of the results tree), or invalid.
    juce::ValueTree getFocused() const { return focused; }
    void setFocused (juce::ValueTree item);
    // Called on the message thread when the focused item changes (the browser panel shows it).
    std::function<void (juce::ValueTree)> onFocusedChanged;
    // Called on the message thread after results were cleared or merged (the columns refresh).
    std::function<void()> onResultsChanged;

    SearchBox& getSearchBox() noexcept { return searchBox; }
    juce::Button& getLocalButton() noexcept { return localButton; }
    juce::Button& getOnlineButton() noexcept { return onlineButton; }
    API_Adaptor& getClient() noexcept { return client; }
    // The processor, or null once it is gone (the browser then closes; see PresetBrowserLayout).
    InternalPlugin* getProcessor() const noexcept { return processor.get(); }
    SearchCols& getColumns() noexcept { return columns; }

    // The browser's search record. Every browser of the process shares the library's client and its
    // one current query: getQuery gives the client's query while it is this browser's (or nobody's),
    // else the one this browser set last; setQuery marks a query as this browser's and makes it the
    // client's. Any thread.
    ApiSearchQuery getQuery() const;
    void setQuery (ApiSearchQuery query);
    // The owner this browser's current search gives its requests (see ApiTransport::addRequest): the
    // browser's own number above, the count of its cleared searches below. Replies of another owner
    // are never merged here. Any thread.
    juce::int64 getSearchOwner() const noexcept { return searchOwner.load(); }

    // Message thread. Takes a new copy of the processor's packs for the local passes (done at
    // construction and on the processor's and library's change messages).
    void refreshPacksSnapshot();

    //------------------------------------------------------------------------------------------------
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    static constexpr int spinnerIntervalMs = 33;

private:
    class SearchThread;
    class OnlineResultsParser;
    struct ListIndex;
    struct Indexes;

    void timerCallback() override;
    // The search thread: one local pass.
    void runLocalPass();
    bool passShouldEnd (std::uint64_t generation) const;
    void clearResults();
    // What a local pass reads, in short: a change of it starts another pass (message thread).
    juce::String localContentSignature();
    juce::ValueTree packsNode();
    juce::ValueTree findOrMakePack (const juce::String& name, bool withAllId, bool& made);
    void mergeInto (juce::ValueTree pack, const juce::String& packName, const juce::ValueTree& item, bool overwrite,
                    bool byIdOnly);
    void postResultsChanged();
    void postPaging (const ApiReply& reply);

    std::shared_ptr<MySharedData> sharedData;
    LibraryManager& library;
    API_Adaptor& client;
    // Held weakly: the message thread checks it before each use. The workers never touch the
    // processor: they use its name, taken at construction, and the handle of its presets tree, taken
    // on the message thread with each request.
    juce::WeakReference<InternalPlugin> processor;
    const juce::String productName;

    juce::ValueTree focused;
    juce::ValueTree results{ "results" };
    SearchBox searchBox;
    SearchCols columns;
    juce::DrawableButton localButton{ "Local", juce::DrawableButton::ImageFitted };
    juce::DrawableButton onlineButton{ "Online", juce::DrawableButton::ImageFitted };

    // Which replies are this browser's (see getSearchOwner); the count moves under the results lock.
    const juce::int64 asker;
    std::atomic<juce::int64> searchOwner;
    mutable juce::CriticalSection queryLock;
    ApiSearchQuery ownQuery; // under queryLock

    std::atomic<int> searchRequested{ 0 };
    std::atomic<bool> passRunning{ false };
    // Bumped (under the results lock) by every cleared search: a pass that started earlier ends.
    std::atomic<std::uint64_t> resultsGeneration{ 0 };
    std::atomic<bool> resultsChangePosted{ false };
    int lastRoutedReplyId = 0;
    juce::String lastPassSignature;
    juce::ValueTree lastPassPresets;
    int presetsTreeChanges = 0;

    juce::CriticalSection packsSnapshotLock;
    juce::ValueTree packsSnapshot{ "packs" };
    juce::ValueTree presetsHandle;

    std::unique_ptr<Indexes> indexes; // under the results lock
    std::unique_ptr<SearchThread> searchThread;
    std::unique_ptr<OnlineResultsParser> parser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
