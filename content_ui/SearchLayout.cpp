/*
 * Searches the local presets and packs and the online store, and merges what both find into one
 * results tree that the columns display. A search starts on the message thread, which wakes a
 * search thread for the local pass and asks the client for the online one; the client's replies
 * come back through its change broadcasts and are queued for a parser thread. Both workers merge
 * through the same hash indexes under the results lock, then post a notice to the message thread.
 * Clearing the results raises a generation number and an owner tag, by which late passes and late
 * replies recognise that they are stale. Where locks nest here, the results lock is the outer one
 * and the library or query lock the inner one.
 */
#include "content_ui/SearchLayout.h"

#include "content/LibraryManager.h"
#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "presets/PresetFiles.h"
#include "widgets/StyleSheet.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
// Hasher for the maps below that are keyed by juce::String. A collision costs only time, since the
// maps still compare the strings themselves.
struct StringHash
{
    size_t operator() (const juce::String& text) const noexcept { return (size_t) text.hashCode64(); }
};

// These are compared with the whole of replyPath's result, so the closing slash is part of the
// match and a longer path under one of them does not count.
constexpr const char* searchPaths[] = { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/",
                                        "presets/search_packs/" };
constexpr const char* packPaths[] = { "presets/get_pack/", "clip/get_pack_info/" };
constexpr const char* purchasePaths[] = { "customer/get_purchases/", "presets/purchase/", "clip/purchase/" };

// Local results are merged in batches so the results lock is held only briefly at a time.
constexpr size_t mergeBatchSize = 128;

// The part of a reply's address after the base address, without its GET parameters. An address
// that does not start with the base gives an empty string, which classifyReply turns into "other".
juce::String replyPath (const ApiReply& reply)
{
    const auto address = reply.url.toString (false);
    const auto base = ApiTransport::getBaseAddress();
    return address.startsWith (base) ? address.substring (base.length()) : juce::String();
}

bool containsIgnoringCase (const juce::var& value, const juce::String& text)
{
    return value.toString().containsIgnoreCase (text);
}

// The caller owns the icon. The constructor can let its icons go out of scope after setImages
// because the button keeps copies of its own.
std::unique_ptr<juce::Drawable> toggleIcon (int iconId, bool on)
{
    auto icon = StyleSheet::copyDefaultIcon (iconId);
    if (icon == nullptr || icon->getPath().isEmpty())
    {
        // Without a style sheet: a plain disc, filled when on.
        auto disc = std::make_unique<juce::DrawablePath>();
        juce::Path path;
        path.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
        disc->setPath (path);
        disc->setFill (on ? juce::Colours::white.withAlpha (0.8f) : juce::Colours::transparentBlack);
        disc->setStrokeFill (juce::Colours::grey);
        disc->setStrokeType (juce::PathStrokeType (1.0f));
        return disc;
    }
    const auto colour = on ? juce::Colour (0xffe0e0e0) : juce::Colour (0xff707070);
    icon->setStrokeFill (colour);
    if (on)
        icon->setFill (colour.withAlpha (0.25f));
    return icon;
}

// A reply's number, or nothing for values that are not numbers (objects, booleans, words).
std::optional<double> replyNumber (const juce::var& value)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        number = static_cast<double> (value);
    }
    else if (value.isString())
    {
        // getDoubleValue reads whatever number a text starts with, so "12 presets" would give 12;
        // the character test turns such text away first.
        const auto text = value.toString().trim();
        if (text.isEmpty() || !text.containsOnly ("0123456789+-.eE"))
            return std::nullopt;
        number = text.getDoubleValue();
    }
    else
    {
        return std::nullopt;
    }
    // A NaN fails every comparison, so it would pass straight through the clamps in pageNumber and
    // itemCount and reach their conversion to int, which is undefined for it.
    if (!std::isfinite (number))
        return std::nullopt;
    return number;
}

// A paging number of a reply, clamped so that a number beyond int's range is never converted as
// it stands; anything unreadable gives the fallback.
int pageNumber (const juce::var& value, int fallback)
{
    // Fractions are cut off and large values clamped: "2.9" gives 2 and 5e9 gives 1000000.
    // Negative numbers pass, so callers may receive one.
    const auto number = replyNumber (value);
    return number.has_value() ? static_cast<int> (juce::jlimit (-1.0e6, 1.0e6, *number)) : fallback;
}

// Numbers the layouts of this process from 1 upwards. Zero is never handed out first, which leaves
// an owner tag of 0 free to mean "no particular browser".
juce::int64 nextAsker()
{
    static std::atomic<juce::int64> count{ 0 };
    return ++count;
}
} // namespace

//==================================================================================================
struct SearchLayout::ListIndex
{
    std::unordered_map<juce::String, juce::ValueTree, StringHash> byId;
    std::unordered_map<juce::String, std::vector<juce::ValueTree>, StringHash> byName;
};

// The lookup side of the results tree, with both maps keyed by pack name. Use it only under the
// results lock, and enter whatever is added to the tree here too: a node missing from it would be
// added a second time by the next merge.
struct SearchLayout::Indexes
{
    std::unordered_map<juce::String, juce::ValueTree, StringHash> packs;
    std::unordered_map<juce::String, ListIndex, StringHash> lists;
};

//==================================================================================================
class SearchLayout::SearchThread : public juce::Thread
{
public:
    explicit SearchThread (SearchLayout& ownerToUse)
        : juce::Thread ("Preset Search")
        , owner (ownerToUse)
    {
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            // Raised before the request is taken, so isSearching never finds both flags down
            // between the moment the request is cleared and the start of the pass.
            owner.passRunning = true;
            if (owner.searchRequested.exchange (0) != 0)
            {
                owner.runLocalPass();
                owner.passRunning = false;
            }
            else
            {
                owner.passRunning = false;
                // A request made since the exchange has already signalled the event.
                wait (-1);
            }
        }
    }

private:
    SearchLayout& owner;
};

//==================================================================================================
// Lives as long as its panel and sleeps while its queue is empty, so a reply queued at any moment is
// merged without restarting a thread that may be just ending.
class SearchLayout::OnlineResultsParser : public juce::Thread
{
public:
    explicit OnlineResultsParser (SearchLayout& ownerToUse)
        : juce::Thread ("Online Results Parser")
        , owner (ownerToUse)
    {
    }

    // The queue lock is released before the notify, so the woken parser does not run straight into
    // it. The notify is remembered if the parser is not waiting yet, so a reply queued just before
    // its wait is still picked up.
    void add (const ApiReply& reply)
    {
        {
            const juce::ScopedLock sl (queueLock);
            queue.add (reply);
        }
        notify();
    }

    bool isBusy() const
    {
        const juce::ScopedLock sl (queueLock);
        return parsing || !queue.isEmpty();
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            ApiReply reply;
            bool have = false;
            {
                const juce::ScopedLock sl (queueLock);
                if (!queue.isEmpty())
                {
                    reply = queue.removeAndReturn (0);
                    have = true;
                    // Set in the same lock hold that removes the reply. Otherwise isBusy could see
                    // an empty queue and no parsing while the last reply is still waiting to be
                    // merged.
                    parsing = true;
                }
            }
            if (!have)
            {
                wait (-1);
                continue;
            }
            // Called without the queue lock, so the message thread can go on queueing replies
            // during a long merge.
            owner.parseResponseBackground (reply);
            const juce::ScopedLock sl (queueLock);
            parsing = false;
        }
    }

private:
    SearchLayout& owner;
    juce::CriticalSection queueLock;
    juce::Array<ApiReply> queue;
    bool parsing = false;
};

//==================================================================================================
juce::CriticalSection& SearchLayout::getResultsLock()
{
    // One lock for all browsers in the process. It is re-entrant, and the merges rely on that:
    // addPresetResult holds it while calling updatePackInfo, which takes it again, and markOwned
    // takes it at every level of its recursion.
    static juce::CriticalSection browserResultsLock;
    return browserResultsLock;
}

// The order matters: the columns get the results tree and the first packs snapshot is taken before
// the workers start, and the first search comes last, when everything it wakes is in place.
SearchLayout::SearchLayout (InternalPlugin& processorToUse)
    : sharedData (processorToUse.sharedData)
    , library (sharedData->getLibraryManager())
    , client (library.apiAdaptor)
    , processor (&processorToUse)
    , productName (processorToUse.getName())
    , columns (processorToUse)
    , asker (nextAsker())
    , searchOwner (asker << 32)
    , indexes (std::make_unique<Indexes>())
{
    for (auto* button : { &localButton, &onlineButton })
    {
        const auto iconId = button == &localButton ? StyleSheet::folderIcon : StyleSheet::cloudIcon;
        const auto off = toggleIcon (iconId, false);
        const auto on = toggleIcon (iconId, true);
        button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        button->setTooltip (button == &localButton ? "Search local" : "Search online");
        button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setClickingTogglesState (true);
        // Both sources start switched on. No notification is sent, since a click notice would
        // start a search before the layout is complete.
        button->setToggleState (true, juce::dontSendNotification);
        button->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
        button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        button->addListener (this);
    }

    searchThread = std::make_unique<SearchThread> (*this);
    parser = std::make_unique<OnlineResultsParser> (*this);

    setName ("search layout");
    setColour (StyleSheet::insetColourId, juce::Colours::transparentBlack);

    // A second browser starts from the settings the first one left in the client.
    auto query = client.getSearchQuery();
    // The product and the search type belong to this processor, so they replace what another
    // product's browser may have left in the shared record.
    query.productName = productName;
    query.searchType = searchTypeFor (productName);
    setQuery (query);

    addAndMakeVisible (columns);
    columns.setResults (results);
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);
    addAndMakeVisible (localButton);
    addAndMakeVisible (onlineButton);

    client.addChangeListener (this);
    processorToUse.addChangeListener (this);
    library.addChangeListener (this);

    refreshPacksSnapshot();
    searchThread->startThread();
    parser->startThread();

    setAlwaysOnTop (true);
    startSearch (true);
}

SearchLayout::~SearchLayout()
{
    // The timer and the broadcasters are cut off first, so nothing can queue new work for the
    // workers while they are being stopped. Both workers are then told to exit before either is
    // waited for, which lets them wind down side by side.
    stopTimer();
    library.removeChangeListener (this);
    client.removeChangeListener (this);
    if (auto* p = processor.get())
        p->removeChangeListener (this);

    // Cooperative stops: each worker checks for the exit request between entries and replies, so
    // waiting without a time-out never leaves one killed while it holds the results or library lock.
    parser->signalThreadShouldExit();
    parser->notify();
    searchThread->signalThreadShouldExit();
    searchThread->notify();
    parser->stopThread (-1);
    searchThread->stopThread (-1);

    // Only now: the workers' changes call the trees' listeners on the workers' threads.
    focused.removeListener (this);
    results.removeListener (&columns);
}

//==================================================================================================
// Rules

bool SearchLayout::entryMatches (const juce::ValueTree& entry, const juce::String& searchText)
{
    // The text is looked for as a whole, ignoring case, in one property at a time: "warm pad" does
    // not match an entry named "Warm" with the tag "pad". A missing property reads as empty text
    // and matches nothing, while an empty search matches every entry.
    if (searchText.isEmpty())
        return true;
    for (const auto* key : { "name", "pack", "title", "tags", "producer" })
        if (containsIgnoringCase (entry.getProperty (key), searchText))
            return true;
    return false;
}

bool SearchLayout::packMatches (const juce::ValueTree& pack, const juce::String& searchText)
{
    if (searchText.isEmpty())
        return true;
    for (const auto* key : { "name", "pack_name", "producer" })
        if (containsIgnoringCase (pack.getProperty (key), searchText))
            return true;
    return false;
}

// Decides which pack a local entry is listed under. The "pack" property ("User" when empty) holds
// unless the entry has an absolute path inside the user root, where the folders decide instead. An
// empty result means that the file is gone, and runLocalPass then leaves the entry out.
juce::String SearchLayout::localPackName (const juce::ValueTree& entry, const juce::File& userRoot)
{
    auto packName = entry.getProperty ("pack").toString();
    if (packName.isEmpty())
        packName = "User";
    if (!entry.hasProperty ("path"))
        return packName;

    const auto nativePath = makeNativePath (entry.getProperty ("path").toString());
    // A juce::File must be built from an absolute path, so anything else, such as a relative path,
    // stops here and keeps the "pack" name.
    if (!juce::File::isAbsolutePath (nativePath))
        return packName;
    const juce::File file (nativePath);
    if (!file.isAChildOf (userRoot))
        return packName;
    if (!file.existsAsFile())
        return {};

    // Downloaded media: <root>/…/API/Media/<number>/<pack>/…; the pack is the folder two levels
    // below "Media" (or the file itself when it lies directly in the numbered folder).
    for (auto folder = file.getParentDirectory(); folder.isAChildOf (userRoot); folder = folder.getParentDirectory())
    {
        if (folder.getFileName() == "Media" && folder.getParentDirectory().getFileName() == "API")
        {
            // Climbs from the file until the item lies two levels below "Media". For
            // Media/12/Strings/Soft/a.wav it goes from a.wav to Soft to Strings, whose grandparent
            // is Media, and returns "Strings"; for Media/12/a.wav it stops at once and returns
            // "a.wav". The second condition ends the climb at the root of the file system, which
            // is its own parent.
            auto item = file;
            while (item.getParentDirectory().getParentDirectory() != folder &&
                   item.getParentDirectory() != item.getParentDirectory().getParentDirectory())
                item = item.getParentDirectory();
            return item.getFileName();
        }
    }
    // Outside the media mirror the folder that directly holds the file names the pack, even when
    // the entry's "pack" property says something else.
    return file.getParentDirectory().getFileName();
}

int SearchLayout::searchTypeFor (const juce::String& processorName)
{
    return processorName == "Sample Player" ? ApiSearchQuery::clipsAndClipPacks : ApiSearchQuery::presetsAndPresetPacks;
}

// Accepts whole numbers from 0 to the largest int, written as a number or as text: 12, 12.0 and
// "12" all give 12. Values such as 12.5, "abc" or 3000000000 give -1, the same value that marks a
// pack without a store id.
int SearchLayout::itemId (const juce::var& value) noexcept
{
    const auto number = replyNumber (value);
    if (!number.has_value() || *number < 0.0 || *number > (double) std::numeric_limits<int>::max() ||
        std::floor (*number) != *number)
        return -1;
    return static_cast<int> (*number);
}

// Cuts fractions off (2.7 gives 2) and applies the upper limit before the conversion, so a huge
// count cannot overflow int. A negative or unreadable count gives the fallback, not 0.
int SearchLayout::itemCount (const juce::var& value, int fallback) noexcept
{
    const auto number = replyNumber (value);
    if (!number.has_value() || *number < 0.0)
        return fallback;
    return static_cast<int> (std::floor (juce::jmin (*number, (double) maxItemCount)));
}

SearchLayout::ReplyKind SearchLayout::classifyReply (const ApiReply& reply)
{
    // Tested before the paths, because a download may come from any address, including one outside
    // the base address that would otherwise end as "other".
    if (reply.isDownload || reply.url.toString (false).startsWith ("file"))
        return ReplyKind::download;
    const auto path = replyPath (reply);
    if (path.isEmpty())
        return ReplyKind::other;
    for (const auto* candidate : searchPaths)
        if (path == candidate)
            return ReplyKind::search;
    for (const auto* candidate : packPaths)
        if (path == candidate)
            return ReplyKind::pack;
    for (const auto* candidate : purchasePaths)
        if (path == candidate)
            return ReplyKind::purchase;
    return ReplyKind::other;
}

//==================================================================================================
// Searches

void SearchLayout::startSearch (bool clear)
{
    // Clearing comes before the query is stamped further down: it makes a new owner tag, and the
    // online request has to carry that tag for its replies to be accepted. Without clearing, the
    // tag stays as it is and new results join those already shown.
    if (clear)
    {
        clearResults();
        setFocused ({});
    }
    if (auto* p = processor.get())
    {
        // The index pass replaces the presets tree; a search always reads the current one.
        const auto presets = p->getPresetsTree();
        const juce::ScopedLock sl (packsSnapshotLock);
        presetsHandle = presets;
    }
    auto query = getQuery();
    query.owner = searchOwner.load();
    setQuery (query);
    // Recorded before the pass starts, so that a later library broadcast is compared with the
    // content this search is about to read.
    lastPassSignature = localContentSignature();
    if (query.searchLocal)
        localSearch();
    if (query.searchOnline)
        client.runSearch (query, clear);
    resized();
    startTimer (spinnerIntervalMs);
}

// The generation, the owner tag, the tree and the indexes change in one hold of the results lock,
// so a worker sees either the old search or the new one. The tag keeps the asker in its upper 32
// bits and a search count in the lower ones: for asker 3 it goes from 3<<32 to 3<<32 | 1. The
// count wraps within its own half and cannot alter the asker.
void SearchLayout::clearResults()
{
    {
        const juce::ScopedLock sl (getResultsLock());
        ++resultsGeneration;
        // Replies to the searches before this one are no longer wanted: a reply to an older query
        // must never land in the newer one's results.
        searchOwner = (asker << 32) | (juce::int64) (juce::uint32) ((searchOwner.load() & 0xffffffff) + 1);
        results.removeAllChildren (nullptr);
        results.removeAllProperties (nullptr);
        // The indexes must go together with the tree. A pack left in them would be found by the
        // next merge, which would then add its results to a node that is no longer shown.
        indexes = std::make_unique<Indexes>();
    }
    columns.clear();
    if (onResultsChanged)
        onResultsChanged();
}

// The client's record is shared by all browsers. When its owner tag shows that another browser
// wrote it last, this browser's own copy is returned; an untagged record, or one of its own, is
// taken from the client.
ApiSearchQuery SearchLayout::getQuery() const
{
    const juce::ScopedLock sl (queryLock);
    auto query = client.getSearchQuery();
    if (query.owner != 0 && ApiTransport::askerOf (query.owner) != asker)
        return ownQuery;
    return query;
}

// Replaces whatever owner the caller's query carried with the current one. Both copies are written
// under the lock, so getQuery on a worker thread cannot find them half updated.
void SearchLayout::setQuery (ApiSearchQuery query)
{
    query.owner = searchOwner.load();
    const juce::ScopedLock sl (queryLock);
    ownQuery = query;
    client.setSearchQuery (query);
}

// The flag is set before the wake-up, since the thread goes back to sleep if it finds no request.
// Several requests made before the thread looks become one pass, and a pass already running ends
// early when it sees the flag.
void SearchLayout::localSearch()
{
    searchRequested.exchange (1);
    searchThread->notify();
}

bool SearchLayout::isSearching() const
{
    return searchRequested.load() != 0 || passRunning.load() || parser->isBusy();
}

// Asked between entries so that a pass gives way quickly to a newer request, to shutdown or to a
// clear. Results merged by then stay in the tree; the next pass finds them through the indexes and
// does not add them twice.
bool SearchLayout::passShouldEnd (std::uint64_t generation) const
{
    return searchRequested.load() != 0 || searchThread->threadShouldExit() || resultsGeneration.load() != generation;
}

// Copies the packs on the message thread, so that the search thread never reads the processor's
// own tree. For the presets it keeps only a reference; runLocalPass copies them itself under the
// library lock.
void SearchLayout::refreshPacksSnapshot()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;
    auto copy = p->getPacksTree().createCopy();
    const auto presets = p->getPresetsTree();
    const juce::ScopedLock sl (packsSnapshotLock);
    packsSnapshot = copy;
    presetsHandle = presets;
}

// Puts what a local pass depends on into one comparable text: 120 presets and the packs Bass and
// Keys give "120:2:Bass:Keys". It also remembers the presets tree it saw, so calling it is not
// free of side effects. The snapshot lock is released before the library lock is taken, and the
// two are never held together.
juce::String SearchLayout::localContentSignature()
{
    juce::ValueTree presets, packs;
    {
        const juce::ScopedLock sl (packsSnapshotLock);
        presets = presetsHandle;
        packs = packsSnapshot;
    }
    const juce::ScopedLock sl (library.getLibraryLock());
    juce::String signature;
    // A replaced presets tree (an index pass adopted the library's) always counts as a change.
    if (presets != lastPassPresets)
        signature << "new:" << ++presetsTreeChanges;
    lastPassPresets = presets;
    signature << presets.getNumChildren() << ":" << packs.getNumChildren();
    for (const auto& pack : packs)
        signature << ":" << pack.getProperty ("name").toString();
    return signature;
}

void SearchLayout::runLocalPass()
{
    const auto query = getQuery();
    if (!query.searchLocal)
        return;
    // Taken before anything is copied, so a clear at any later point makes this pass's results
    // stale. The search box's placeholder counts as no text and lets every entry match.
    const auto generation = resultsGeneration.load();
    const auto text = query.search == SearchBox::placeholder ? juce::String() : query.search;

    // The copy is the only work done under the library lock; matching and merging run without it.
    juce::ValueTree presets;
    {
        juce::ValueTree handle;
        {
            const juce::ScopedLock sl (packsSnapshotLock);
            handle = presetsHandle;
        }
        const juce::ScopedLock sl (library.getLibraryLock());
        presets = handle.createCopy();
    }
    const auto userRoot = library.getLocations().userRoot;

    std::vector<std::pair<juce::String, juce::ValueTree>> batch;
    batch.reserve (mergeBatchSize);
    const auto flush = [&]
    {
        // The generation has to be compared inside the lock, because clearResults changes it
        // there. Checked outside, the results could be cleared between the test and the merge, and
        // old matches would land in a new search.
        const juce::ScopedLock sl (getResultsLock());
        if (resultsGeneration.load() != generation)
            return false;
        for (const auto& [packName, entry] : batch)
            addPresetResult (packName, entry, false);
        batch.clear();
        return true;
    };

    for (const auto& entry : presets)
    {
        if (!entry.isValid() || !entryMatches (entry, text))
            continue;
        if (passShouldEnd (generation))
            return;
        const auto packName = localPackName (entry, userRoot);
        if (packName.isEmpty())
            continue;
        batch.emplace_back (packName, entry);
        // With 300 matches the batches are 128, 128 and a last one of 44 after the loop. The
        // notice after each full batch lets results appear while the pass is still running.
        if (batch.size() >= mergeBatchSize)
        {
            if (!flush())
                return;
            postResultsChanged();
        }
    }
    if (!flush())
        return;

    // Packs follow the presets: a pack node already made for some preset is found by name and
    // receives the pack's properties. The lock is taken anew for each pack, which lets the message
    // thread read the tree in between.
    juce::ValueTree packs;
    {
        const juce::ScopedLock sl (packsSnapshotLock);
        packs = packsSnapshot;
    }
    for (const auto& pack : packs)
    {
        if (passShouldEnd (generation))
            return;
        if (!pack.isValid() || !packMatches (pack, text))
            continue;
        const juce::ScopedLock sl (getResultsLock());
        if (resultsGeneration.load() != generation)
            return;
        addPackResult (pack.createCopy());
    }
    postResultsChanged();
}

//==================================================================================================
// Merges

juce::ValueTree SearchLayout::packsNode()
{
    return results.getOrCreateChildWithName ("packs", nullptr);
}

// Returns the results node for a pack name and makes it when there is none. The caller must hold
// the results lock. The properties are set before the node is appended, so that a listener told of
// the new child finds it already named.
juce::ValueTree SearchLayout::findOrMakePack (const juce::String& name, bool withAllId, bool& made)
{
    made = false;
    auto& packs = indexes->packs;
    if (const auto found = packs.find (name); found != packs.end())
        return found->second;
    juce::ValueTree pack ("pack");
    pack.setProperty ("name", name, nullptr);
    if (withAllId)
        pack.setProperty ("id", -1, nullptr);
    packsNode().appendChild (pack, nullptr);
    packs.emplace (name, pack);
    made = true;
    return pack;
}

// Adds an item to a pack's list or recognises it as one already there, first by id, then by name
// and pack. Say a local "Warm" without an id is listed and the store sends "Warm" with id 7 for
// the same pack: the id is unknown, the name matches, and both count as one preset. With overwrite
// set, the node takes the store's data and id 7 is indexed for the next time.
void SearchLayout::mergeInto (juce::ValueTree pack, const juce::String& packName, const juce::ValueTree& item,
                              bool overwrite, bool byIdOnly)
{
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    auto& index = indexes->lists[pack.getProperty ("name").toString()];

    const bool hasId = item.hasProperty ("id");
    // Clips are told apart by id alone; one without an id by its title.
    const auto idKey = hasId ? item.getProperty ("id").toString()
                             : (byIdOnly ? "\x1e" + item.getProperty ("title").toString() : juce::String());
    // The pack name is part of the key because "All" holds presets of many packs, where equal
    // names are common. The separator keeps "ab" + "c" apart from "a" + "bc".
    const auto nameKey = item.getProperty ("name").toString() + "\x1f" + packName;

    juce::ValueTree found;
    if (idKey.isNotEmpty())
        if (const auto hit = index.byId.find (idKey); hit != index.byId.end())
            found = hit->second;

    if (!found.isValid() && !byIdOnly)
    {
        if (const auto hit = index.byName.find (nameKey); hit != index.byName.end())
        {
            for (const auto& candidate : hit->second)
            {
                if (hasId && candidate.hasProperty ("id"))
                    continue; // two ids that differ: distinct presets
                if (item.hasProperty ("path") && candidate.hasProperty ("path") &&
                    item.getProperty ("path") != candidate.getProperty ("path"))
                    continue;
                found = candidate;
                break;
            }
        }
    }

    if (found.isValid())
    {
        if (overwrite)
        {
            // Changes the contents of the node but keeps the node itself, so the rows and index
            // entries that refer to it stay valid.
            found.copyPropertiesAndChildrenFrom (item, nullptr);
            if (hasId)
                index.byId[idKey] = found;
        }
        return;
    }

    auto copy = item.createCopy();
    list.appendChild (copy, nullptr);
    if (idKey.isNotEmpty())
        index.byId.emplace (idKey, copy);
    if (!byIdOnly)
        index.byName[nameKey].push_back (copy);
}

void SearchLayout::addPresetResult (const juce::String& packName, const juce::ValueTree& item, bool overwrite)
{
    const juce::ScopedLock sl (getResultsLock());
    bool made = false;
    auto all = findOrMakePack ("All", true, made);
    // This call overwrites the flag set by the one above, so the library is consulted only for a
    // new pack node and not for a new "All".
    auto pack = findOrMakePack (packName, false, made);
    if (made)
        updatePackInfo (pack);
    // An item whose own pack is named "All" gets the same node from both look-ups; the comparison
    // below keeps it from being merged twice.
    mergeInto (pack, packName, item, overwrite, false);
    if (pack != all)
        mergeInto (all, packName, item, overwrite, false);
}

// Clips are matched without their names and do not overwrite, so the first copy of a clip stays
// and the same clip on a later page changes nothing. The property set on the root marks the whole
// tree as holding clips.
void SearchLayout::addClipResults (const juce::ValueTree& clips)
{
    const juce::ScopedLock sl (getResultsLock());
    results.setProperty ("searchtype", "clips", nullptr);
    bool made = false;
    auto all = findOrMakePack ("All", false, made);
    for (const auto& clip : clips)
    {
        auto packName = clip.getProperty ("pack").toString();
        if (packName.isEmpty())
            packName = "User";
        auto pack = findOrMakePack (packName, false, made);
        if (made)
            updatePackInfo (pack);
        mergeInto (all, packName, clip, false, true);
        if (pack != all)
            mergeInto (pack, packName, clip, false, true);
    }
}

void SearchLayout::addPackResult (const juce::ValueTree& pack)
{
    const juce::ScopedLock sl (getResultsLock());
    const auto name = pack.getProperty ("name").toString();
    auto& packs = indexes->packs;
    juce::ValueTree node;
    if (const auto found = packs.find (name); found != packs.end())
    {
        node = found->second;
    }
    else
    {
        node = juce::ValueTree ("pack");
        packsNode().appendChild (node, nullptr);
        packs.emplace (name, node);
    }
    node.copyPropertiesFrom (pack, nullptr);

    const bool audio = productName.containsIgnoreCase ("sample") || productName.containsIgnoreCase ("audio");
    const auto libraryPack = audio ? library.getAudioPack (name) : library.getPack (productName, name);
    // Library lock inside results lock: code that already holds the library lock must not ask for
    // the results lock, or two threads could wait for each other. The library's record is copied
    // last and so wins over the search result. An empty record is skipped, since
    // copyPropertiesFrom also removes what its source lacks and would strip the node of its name.
    const juce::ScopedLock libraryLock (library.getLibraryLock());
    if (libraryPack.isValid() && libraryPack.getNumProperties() > 0)
        node.copyPropertiesFrom (libraryPack, nullptr);
}

// Completes a new pack node from the library, by id if it has one, otherwise or failing that by
// name.
void SearchLayout::updatePackInfo (juce::ValueTree pack)
{
    const juce::ScopedLock sl (getResultsLock());
    const int id = itemId (pack.getProperty ("id", -1));
    const auto name = pack.getProperty ("name", "User").toString();
    const auto searchType = getQuery().searchType;
    const bool clips = searchType == ApiSearchQuery::clipsAndClipPacks || searchType == ApiSearchQuery::clipPacks;
    bool found = false;
    if (id != -1)
    {
        const auto byId = clips ? library.getAudioPackById (id) : library.getPackById (productName, id);
        const juce::ScopedLock libraryLock (library.getLibraryLock());
        // The record must agree in both name and id before it is copied. If either differs, the
        // look-up by name below decides.
        if (byId.getNumProperties() > 0 && byId.getProperty ("name").toString() == name &&
            itemId (byId.getProperty ("id", -1)) == id)
        {
            pack.copyPropertiesFrom (byId, nullptr);
            found = true;
        }
    }
    if (!found)
    {
        const auto byName = clips ? library.getAudioPack (name) : library.getPack (productName, name);
        const juce::ScopedLock libraryLock (library.getLibraryLock());
        if (byName.getNumProperties() > 0)
            pack.copyPropertiesFrom (byName, nullptr);
    }

    // What the library cannot tell about a clip pack is asked of the store, by id in preference to
    // name. A pack with neither asks for nothing.
    if (clips && !pack.hasProperty ("producer"))
    {
        if (id != -1)
            client.getPackInfo (id);
        else if (name.isNotEmpty())
            client.getPackInfoByName (name);
    }
}

// Walks the whole tree below the given node, since a bought item is usually listed twice, under
// its own pack and under "All". Ids are compared as numbers, so "12" and 12 are the same item. A
// "title" tells a clip from a preset and decides which request is sent.
void SearchLayout::markOwned (juce::ValueTree tree, int id)
{
    const juce::ScopedLock sl (getResultsLock());
    for (auto child : tree)
    {
        if (child.hasProperty ("id") && itemId (child.getProperty ("id")) == id)
        {
            child.setProperty ("owned", true, nullptr);
            if (child.hasProperty ("title"))
                client.getAudioInfo (id, false, false);
            else
                client.getPresetById (id, false);
        }
        markOwned (child, id);
    }
}

// Merges one page of a search. The reply must be a copy that belongs to the caller, because packs
// without a "name" get one written into them here. If a reply holds several kinds of result, only
// the first of presets, clips and packs is merged.
void SearchLayout::parseSearchReply (const juce::ValueTree& reply)
{
    if (!reply.isValid() || reply.getNumChildren() == 0)
        return;
    const juce::ScopedLock sl (getResultsLock());

    if (const auto presets = reply.getChildWithName ("presets"); presets.isValid())
    {
        for (const auto& preset : presets)
        {
            auto packName = preset.getProperty ("pack").toString();
            if (packName.isEmpty())
                packName = "User";
            addPresetResult (packName, preset, true);
        }
    }
    else if (const auto clips = reply.getChildWithName ("clips"); clips.isValid())
    {
        addClipResults (clips);
    }
    else if (const auto packs = reply.getChildWithName ("packs"); packs.isValid())
    {
        for (auto pack : packs)
        {
            if (pack.hasProperty ("pack_name") && !pack.hasProperty ("name"))
                pack.setProperty ("name", pack.getProperty ("pack_name"), nullptr);
            addPackResult (pack);
        }
    }

    if (const auto pagination = reply.getChildWithName ("pagination"); pagination.isValid())
    {
        const int pages = pageNumber (pagination.getProperty ("pages"), 0);
        const int page = pageNumber (pagination.getProperty ("page"), 0);
        auto query = getQuery();
        query.page = page;
        query.pages = pages;
        // Stored before the next page is requested, as setQuery also updates the client's record
        // and the client should know which page has just arrived.
        setQuery (query);
        if (wantsNextPage (page, pages))
            client.nextPage();
    }
}

void SearchLayout::parseResponseBackground (const ApiReply& reply)
{
    {
        // Held for the whole merge. The owner is compared under the same lock that clearResults
        // holds to change it, so a search cannot be cleared between the test and the last added
        // item.
        const juce::ScopedLock sl (getResultsLock());
        // Queued before a newer search cleared the results: not for them.
        if (reply.owner != 0 && reply.owner != searchOwner.load())
            return;
        const auto path = replyPath (reply);
        const auto tree = reply.response;

        if (classifyReply (reply) == ReplyKind::search)
        {
            parseSearchReply (tree.createCopy());
        }
        else if (path == "presets/get_pack/" && tree.hasProperty ("name"))
        {
            const auto name = tree.getProperty ("name").toString();
            library.addServerPack (productName, tree.createCopy());
            // A pack reply only fills in a pack that is already listed. One that the current
            // search did not find goes to the library and gets no card.
            if (const auto found = indexes->packs.find (name); found != indexes->packs.end())
                found->second.copyPropertiesFrom (tree, nullptr);
        }
        else if (path == "clip/get_pack_info/" && tree.hasProperty ("pack_name"))
        {
            auto copy = tree.createCopy();
            const auto name = copy.getProperty ("pack_name").toString();
            copy.setProperty ("name", name, nullptr);
            library.addClipPackInfo (copy);
            if (const auto found = indexes->packs.find (name); found != indexes->packs.end())
                found->second.copyPropertiesFrom (copy, nullptr);
        }
    }
    postPaging (reply);
    postResultsChanged();
}

void SearchLayout::postPaging (const ApiReply& reply)
{
    juce::Component::SafePointer<SearchLayout> safe (this);
    // A copy, so that the message thread reads a tree that no other thread holds. A reply without
    // paging data gives an invalid tree, and the posted call then only lays the panel out again.
    const auto pagination = reply.response.getChildWithName ("pagination").createCopy();
    juce::MessageManager::callAsync (
        [safe, pagination]
        {
            if (safe == nullptr)
                return;
            if (pagination.isValid())
            {
                auto query = safe->getQuery();
                query.page = pageNumber (pagination.getProperty ("page"), 1);
                query.pages = pageNumber (pagination.getProperty ("pages"), 1);
                safe->setQuery (query);
            }
            safe->resized();
        });
}

void SearchLayout::postResultsChanged()
{
    // One waiting notice at a time: a burst of merges costs the message thread one refresh.
    if (resultsChangePosted.exchange (true))
        return;
    juce::Component::SafePointer<SearchLayout> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe == nullptr)
                return;
            // Reset before the callback runs. A merge that finishes during the callback can then
            // post a new notice; reset afterwards, its change would go unannounced.
            safe->resultsChangePosted = false;
            if (safe->onResultsChanged)
                safe->onResultsChanged();
        });
}

//==================================================================================================
// Views and callbacks

void SearchLayout::setFocused (juce::ValueTree item)
{
    {
        // The workers change results nodes (and call their listeners) only under this lock.
        const juce::ScopedLock sl (getResultsLock());
        focused.removeListener (this);
        focused = item;
        focused.addListener (this);
    }
    // Called after the lock is released, so a slow handler does not hold up the workers.
    if (onFocusedChanged)
        onFocusedChanged (focused);
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The null test matters once the processor is gone: a null source would otherwise equal the
    // empty reference and be taken for the processor.
    if (source == &library || (source != nullptr && source == processor.get()))
    {
        // The library announces every reply of its client, including the answers to the pack
        // look-ups a pass itself asks for: only a change of what a pass reads starts another one,
        // so passes never feed each other.
        refreshPacksSnapshot();
        if (const auto signature = localContentSignature(); signature != lastPassSignature)
        {
            lastPassSignature = signature;
            localSearch();
        }
        resized();
        return;
    }

    if (source == &client)
    {
        const auto replies = client.getReplies();
        // The highest id is collected apart and stored after the loop. The loop runs from the last
        // reply to the first, so with 4 routed before and replies 5, 6 and 7 waiting, raising the
        // limit to 7 at once would skip 5 and 6.
        auto newest = lastRoutedReplyId;
        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference (i);
            // Replies this panel leaves in the client (pack and purchase replies, which the library
            // merges as well) are seen again with every broadcast: route each only once.
            if (reply.id != 0 && reply.id <= lastRoutedReplyId)
                continue;
            newest = juce::jmax (newest, reply.id);
            switch (classifyReply (reply))
            {
                case ReplyKind::search:
                    // Another browser's reply stays for it; one to an earlier search of this
                    // browser is dropped.
                    if (reply.owner != 0 && ApiTransport::askerOf (reply.owner) != asker)
                        break;
                    if (reply.owner == 0 || reply.owner == searchOwner.load())
                        parser->add (reply);
                    client.removeReply (reply);
                    break;
                case ReplyKind::pack:
                    parser->add (reply);
                    break;
                case ReplyKind::purchase:
                {
                    // A list of purchases names no single item and gives -1, so it marks nothing
                    // and only the layout is refreshed. For a single purchase the path tells which
                    // property holds the id.
                    const auto path = replyPath (reply);
                    const auto key = path == "clip/purchase/" ? "clip_id" : "preset_id";
                    const int id =
                        path == "customer/get_purchases/" ? -1 : itemId (reply.response.getProperty (key, -1));
                    if (id > 0)
                        markOwned (results, id);
                    resized();
                    break;
                }
                case ReplyKind::download:
                    // Only the files this browser fetched: the library and the other browsers that
                    // share the client take theirs (a pack's archive goes to the library to install).
                    // The reply stays in the client until it expires: another browser that asked for
                    // the same file while it downloaded (one download served both) takes it too.
                    if (!juce::File::isAbsolutePath (reply.text) || !columns.takeFetchedFile (juce::File (reply.text)))
                        break;
                    if (auto* p = processor.get())
                        p->handleDownloadReply (reply);
                    resized();
                    break;
                case ReplyKind::other:
                    break;
            }
        }
        lastRoutedReplyId = newest;
    }

    if (getQuery().search.isEmpty())
        resized();
}

void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != &searchBox)
        return;
    auto query = getQuery();
    const auto text = searchBox.getText();
    if (text == SearchBox::placeholder)
    {
        // The placeholder stands for an empty search. If the query is empty already, nothing has
        // changed and no new search is started.
        if (query.search.isEmpty())
            return;
        query.search = {};
    }
    else
    {
        query.search = text;
        // A new text starts again at the first page and drops the limit to a single pack, since
        // both belonged to the previous search.
        query.page = 1;
        query.packId = -1;
        query.packName = {};
    }
    setQuery (query);
    startSearch (true);
}

void SearchLayout::buttonClicked (juce::Button* button)
{
    if (button != &localButton && button != &onlineButton)
        return;
    auto query = getQuery();
    // The buttons have already switched when this is called, so their states are the new choice.
    // The search that follows clears the tree, which also removes the results of a source just
    // switched off.
    query.searchLocal = localButton.getToggleState();
    query.searchOnline = onlineButton.getToggleState();
    setQuery (query);
    resized();
    startSearch (true);
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Merges change results nodes on the worker threads; what the focused item's change starts
    // (a relayout, a preset load) belongs on the message thread.
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::Component::SafePointer<SearchLayout> safe (this);
        juce::MessageManager::callAsync (
            [safe, property]
            {
                if (safe != nullptr)
                {
                    // The changed tree is not passed on, because the method reads the focused item
                    // instead. If the focus has moved by the time the call runs, it acts on the
                    // new item.
                    juce::ValueTree unused;
                    safe->valueTreePropertyChanged (unused, property);
                }
            });
        return;
    }
    if (property == juce::Identifier ("balance"))
    {
        if (focused.getNumChildren() > 0)
        {
            const juce::ScopedLock sl (getResultsLock());
            // This listener also hears changes in the children of the focused node, so setting the
            // property for the first time calls this method again with "owned" and leads to the
            // branch below. If it is already 1, no further call follows.
            focused.getChild (0).setProperty ("owned", 1, nullptr);
        }
        juce::Component::SafePointer<SearchLayout> safe (this);
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->resized();
            });
    }
    else if (property == juce::Identifier ("owned") && focused.getNumChildren() > 0)
    {
        const auto first = focused.getChild (0);
        // Loads only when the processor's current preset has the same id, so an item becoming
        // owned does not replace a different preset that is in use.
        if (auto* p = processor.get();
            p != nullptr && p->getPresetMeta().getProperty ("id") == first.getProperty ("id"))
            p->loadPresetFromReply (first, false);
    }
}

void SearchLayout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::insetColourId));
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (!isSearching() && !client.isBusy())
        return;
    // The timer stops itself when work ends. Work that begins later without startSearch, such as a
    // library change, gets its animation going again from here.
    if (!isTimerRunning())
        startTimer (spinnerIntervalMs);
    const auto box = searchBox.getBounds().toFloat();
    const auto centre = juce::Point<float> (box.getRight() + 20.0f, box.getCentreY());
    // One turn per second: at a counter of 12250 the remainder is 250, a quarter turn. The arc
    // covers three quarters of a circle, and its gap makes the rotation visible.
    const auto start =
        (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, 6.0f, 6.0f, 0.0f, start, start + 1.5f * juce::MathConstants<float>::pi,
                       true);
    g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.7f));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
}

void SearchLayout::timerCallback()
{
    // Repaints before testing for the end, so that the last tick clears the spinner from the
    // screen.
    repaint();
    if (!isSearching() && !client.isBusy())
        stopTimer();
}

void SearchLayout::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The 58 pixels are the two buttons, 25 wide with a gap of 4 after each. At a width of 300 the
    // box gets its minimum of 140, since a third of the width times 1.15 is only 115; the group
    // starts at 150 - 99 = 51, with the buttons at 51 and 80 and the box from 109 to 249. A hidden
    // button takes no space, and the box moves left.
    const auto boxWidth = (int) juce::jmax (140.0, (double) (w / 3) * 1.15);
    auto x = w / 2 - (boxWidth + 58) / 2;
    for (auto* button : { &localButton, &onlineButton })
    {
        if (!button->isVisible())
            continue;
        button->setBounds (x, 5, 25, 20);
        x = button->getRight() + 4;
    }
    searchBox.setBounds (x, 0, boxWidth, 30);
    const auto top = searchBox.getBottom() + 8;
    // The columns start at 38, below the box and its margin. The limit keeps their height from
    // going negative in a very low panel.
    columns.setBounds (0, top, w, juce::jmax (0, h - top));
}
