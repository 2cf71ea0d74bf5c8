/*
 * Shows search results in two scrolling columns, pack cards on the left and the chosen pack's
 * presets or clips on the right. Both read one shared result tree, under SearchLayout's results
 * lock. A click selects a pack or row, adjusts the query and asks the client for data; what is
 * added to the tree comes back through the tree callbacks, which post a rebuild to the message
 * thread. Scrolling to an end, or a list too short to fill its view, asks for the next page. Cards
 * refresh their picture, download and installed state through posted updates and their own timers.
 */
#include "content_ui/SearchCols.h"

#include "base/PictureDecoder.h"
#include "content/ConfinedPath.h"
#include "content/DownloadLocations.h"
#include "content/LibraryManager.h"
#include "content_ui/SearchLayout.h"
#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

namespace
{
bool hasRowText (const juce::ValueTree& node)
{
    // A node with neither property gets no row, so a row's index can be lower than its node's
    // index in the tree.
    return node.hasProperty ("name") || node.hasProperty ("title");
}

juce::String rowText (const juce::ValueTree& node)
{
    // "title" wins over "name". buy() takes the presence of "title" as the mark of a clip.
    return node.getProperty ("title", node.getProperty ("name")).toString();
}

juce::ValueTree listOf (const juce::ValueTree& pack)
{
    // "presets" is preferred over "clips". A pack with neither yields an invalid tree, which
    // callers test before they show it.
    const auto presets = pack.getChildWithName ("presets");
    return presets.isValid() ? presets : pack.getChildWithName ("clips");
}

void askWithDialog (const juce::String& what, std::function<void()> buy)
{
    // Returns at once; the answer arrives later through the callback, where 0 means cancelled.
    // Whatever "buy" captures must therefore cope with components that have gone in the meantime.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Buy " + what + "?",
                                        "This spends store credit.", "Buy", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create (
                                            [buy] (int result)
                                            {
                                                if (result != 0 && buy)
                                                    buy();
                                            }));
}
// The library manager's pack downloader, reached through the process-wide data it lives in.
class LibraryPackDownloads final : public SearchCols::PackDownloads
{
public:
    explicit LibraryPackDownloads (std::shared_ptr<MySharedData> data)
        : sharedData (std::move (data))
    {
    }
    bool isDownloading (int packId) const override
    {
        return sharedData->getLibraryManager().isDownloadingPack (packId);
    }
    // Progress and cancel() take no pack id: they concern whatever the library manager is
    // downloading. Cards ask isDownloading() for their own id before they use either.
    float getProgress() const override { return sharedData->getLibraryManager().getDownloadProgress(); }
    void start (const juce::String& productName, int packId) override
    {
        sharedData->getLibraryManager().downloadPack (productName, packId);
    }
    void cancel() override { sharedData->getLibraryManager().cancelPackDownload(); }

private:
    std::shared_ptr<MySharedData> sharedData;
};

// The picture of a file, decoded once for every card that shows it; invalid when it does not decode
// or is a PNG that must not reach the decoder.
juce::Image loadArtwork (const juce::File& file)
{
    // The cache key is a hash of the file's path, not of its content, so a file replaced under the
    // same path goes on showing the old picture while that is cached. A failed decode is not
    // stored and is tried again at the next call.
    if (auto cached = juce::ImageCache::getFromHashCode (file.hashCode64()); cached.isValid())
        return cached;
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data) || data.getSize() < 4)
        return {};
    auto image = PictureDecoder::decode (data);
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, file.hashCode64());
    return image;
}
} // namespace

bool isCompleteImageFile (const juce::File& file)
{
    // Checks the start and the end of the file without decoding it, which is enough to spot a
    // download that was cut short. The signature decides the format; the extension counts only
    // when the signature is neither PNG nor JPEG. A file "cover.png" that starts like a JPEG is
    // thus checked for a JPEG ending.
    juce::FileInputStream in (file);
    if (!in.openedOk() || in.getTotalLength() < 4)
        return false;
    juce::uint8 head[4] = {};
    if (in.read (head, 4) != 4)
        return false;
    const auto extension = file.getFileExtension().toLowerCase();
    const bool png = head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
    const bool jpeg = head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff;
    const bool unknown = !png && !jpeg;
    const auto length = in.getTotalLength();

    // An unrecognised start under a ".png" name comes here too, and so still has to end like a
    // PNG.
    if (png || (unknown && extension == ".png"))
    {
        if (length < 12)
            return false;
        juce::uint8 tail[12] = {};
        // An ending that cannot be read is not taken for a whole image.
        if (!in.setPosition (length - 12) || in.read (tail, 12) != 12)
            return false;
        // A PNG closes with an IEND chunk of 12 bytes: four of length, four of type, no data and
        // four of checksum. The type is therefore found at offsets 4 to 7 of the tail.
        return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
    }
    if (jpeg || (unknown && (extension == ".jpg" || extension == ".jpeg")))
    {
        juce::uint8 tail[2] = {};
        if (!in.setPosition (length - 2) || in.read (tail, 2) != 2)
            return false;
        // A complete JPEG ends with the end-of-image marker, the two bytes FF D9. The length is at
        // least 4 here, so the seek above cannot go negative.
        return tail[0] == 0xff && tail[1] == 0xd9;
    }
    // Files that are neither by signature nor by name pass unchecked; whether they can be shown is
    // left to the decoder.
    return true;
}

//==================================================================================================
SearchCols::SearchCols (InternalPlugin& processorToUse)
    : sharedData (processorToUse.sharedData)
    , processor (&processorToUse)
    , client (sharedData->getLibraryManager().apiAdaptor)
    , packColumn (std::make_unique<PackColumn> (*this))
    , presetColumn (std::make_unique<PresetColumn>())
    , packDownloads (std::make_unique<LibraryPackDownloads> (sharedData))
{
    // "false" leaves ownership with the unique_ptr members; the viewports would otherwise delete
    // the columns a second time.
    packViewport.setViewedComponent (packColumn.get(), false);
    packViewport.setScrollBarsShown (true, false);
    // The packs' scroll bar sits on the left, which is why resized() starts that column to the
    // right of the bar's thickness.
    packViewport.setScrollBarPosition (false, true);
    presetViewport.setViewedComponent (presetColumn.get(), false);
    presetViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (packViewport);
    addAndMakeVisible (presetViewport);
    packViewport.getVerticalScrollBar().addListener (this);
    presetViewport.getVerticalScrollBar().addListener (this);
    removeMouseListener (this);
    // Listening to itself with nested events on is what brings presses on cards, rows and their
    // buttons to mouseDown and mouseDoubleClick, with eventComponent naming the component hit.
    addMouseListener (this, true);
    // Each card copies this function when addPacks makes it, so a replacement set later reaches
    // buy() and new cards, but not cards that exist already.
    askToBuy = askWithDialog;
}

SearchCols::~SearchCols()
{
    results.removeListener (this);
    packViewport.getVerticalScrollBar().removeListener (this);
    presetViewport.getVerticalScrollBar().removeListener (this);
    removeMouseListener (this);
}

void SearchCols::setPackDownloads (std::unique_ptr<PackDownloads> downloads)
{
    // Null is ignored, so packDownloads is set for the whole life of the columns and the cards can
    // use it unchecked.
    if (downloads == nullptr)
        return;
    packDownloads = std::move (downloads);
    for (int i = 0; i < packColumn->getNumCards(); ++i)
        packColumn->getCard (i)->refreshNow();
}

LibraryManager& SearchCols::getLibrary() const
{
    return sharedData->getLibraryManager();
}

juce::String SearchCols::getProductName() const
{
    auto* p = processor.get();
    return p != nullptr ? p->getName() : juce::String();
}

void SearchCols::setResults (juce::ValueTree resultsTree)
{
    // The listener comes off before the assignment. A ValueTree that has listeners reports being
    // reassigned, which would post a second rebuild through valueTreeRedirected on top of the
    // direct one below.
    results.removeListener (this);
    results = resultsTree;
    results.addListener (this);
    rebuild();
}

void SearchCols::clear()
{
    // Only the columns are emptied. The result tree and the listener on it stay, so the next
    // addition to the tree fills the columns again.
    packColumn->clear();
    presetColumn->clear();
}

void SearchCols::rebuild()
{
    // Brings both columns up to date with the tree. addPacks keeps the cards already made and
    // picks the first card when no pack is selected, so afterwards the selected pack can supply
    // the list on the right. Without a "packs" child everything shown stays as it is.
    juce::ValueTree list;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        const auto packs = results.getChildWithName ("packs");
        if (!packs.isValid())
            return;
        packColumn->addPacks (packs);
        if (packColumn->selectedPack.isValid())
            list = listOf (packColumn->selectedPack);
    }
    if (packColumn->selectedPack.isValid())
    {
        // A selected pack whose list has not arrived yet leaves the rows alone; fillPresetColumn
        // below then asks for the missing data.
        if (list.isValid())
            presetColumn->setList (list);
        fillPresetColumn();
    }
}

void SearchCols::fillPresetColumn()
{
    // Requests more entries when the rows do not fill the view. Without a scroll bar the user
    // could never scroll to an end, so the next page would not be asked for otherwise. A visible
    // bar means scrolling takes over.
    if (presetViewport.getVerticalScrollBar().isVisible() || !packColumn->selectedPack.isValid())
        return;
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto& pack = packColumn->selectedPack;
    const auto shown = presetColumn->listNode.getNumChildren();
    // The stored count and the number of presets already in the tree are compared and the larger
    // one is expected. With a count of 120 and 50 nodes shown, more are requested. A missing count
    // is read as 1, so a pack with an empty list is asked for as well.
    const auto expected = juce::jmax (SearchLayout::itemCount (pack.getProperty ("preset_count", 1), 1),
                                      pack.getChildWithName ("presets").getNumChildren());
    if (shown >= expected)
        return;
    const int id = SearchLayout::itemId (pack.getProperty ("id", -1));
    const auto query = getQuery();
    // The current query already covers this pack in two cases: a text search over a pack without
    // an id, or a query for exactly this id without search text. Then the next page continues it.
    // In other cases the selected card's explore() starts the pack's own listing at page 1.
    if ((id == -1 && query.search.isNotEmpty()) || (id == query.packId && query.search.isEmpty()))
    {
        nextPage();
        return;
    }
    for (int i = 0; i < packColumn->getNumCards(); ++i)
        if (packColumn->getCard (i)->selected)
        {
            packColumn->getCard (i)->explore();
            return;
        }
}

juce::URL SearchCols::getItemUrl (const juce::ValueTree& node)
{
    // The item's own "preview_link" overrides both links of its asset, even when it is blank,
    // which then gives an empty URL. Within the asset "download_link" comes before "preview_link".
    // Callers hold the results lock or pass a private copy of the node.
    juce::String link;
    const auto asset = node.getChildWithName ("asset");
    if (asset.isValid())
        link = asset.getProperty ("download_link", asset.getProperty ("preview_link")).toString();
    if (node.hasProperty ("preview_link"))
        link = node.getProperty ("preview_link").toString();
    return link.isEmpty() ? juce::URL() : juce::URL (link);
}

juce::File SearchCols::localFileFor (const juce::URL& url)
{
    const auto path = url.isEmpty() ? juce::String() : urlToLocalFile (url);
    // A path that is not absolute becomes an empty File, since juce::File expects absolute paths.
    // existsAsFile() is false for that, so callers need no separate test.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void SearchCols::cacheItemFile (const juce::ValueTree& node)
{
    juce::URL url;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        url = getItemUrl (node);
    }
    const auto file = localFileFor (url);
    // Nothing is noted when there is no link, the file is already there or the download could not
    // be started. takeFetchedFile thus only knows of fetches that were begun here.
    if (url.isEmpty() || file.existsAsFile() || client.downloadToCache (url).failed())
        return;

    // Announced under the client's local name: blanks stand for "_". A few recent ones are enough:
    // an older fetch that never finished is not waited for.
    const auto announced = file.getSiblingFile (file.getFileName().replaceCharacter ('_', ' '));
    // Removing the path before adding it moves a repeated fetch to the end. The list stays ordered
    // from oldest to newest, and the trim below drops the oldest: a 65th entry pushes out the
    // first.
    fetchedFiles.removeString (announced.getFullPathName());
    fetchedFiles.add (announced.getFullPathName());
    constexpr int maxFetchedFiles = 64;
    if (fetchedFiles.size() > maxFetchedFiles)
        fetchedFiles.removeRange (0, fetchedFiles.size() - maxFetchedFiles);
}

bool SearchCols::takeFetchedFile (const juce::File& file)
{
    // Answers true once per noted fetch and forgets the path, so a later arrival of the same file
    // is not taken for one the user asked for here.
    const auto index = fetchedFiles.indexOf (file.getFullPathName());
    if (index < 0)
        return false;
    fetchedFiles.remove (index);
    return true;
}

bool SearchCols::isAtEnd (double rangeEnd, double visibleEnd) noexcept
{
    // The view counts as at the end within 15 pixels of it: with a range of 1000, a visible end of
    // 985 qualifies and 984 does not. Ranges of 30 or less never do, which rules out an empty pack
    // column, whose height is 16.
    const auto end = (int) rangeEnd;
    return end > 30 && visibleEnd + 15.0 >= (double) end;
}

void SearchCols::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The packs take 40 percent of the width and the rows the rest: 550 pixels split into 220 and
    // 330. The second width is a subtraction, so rounding leaves no gap.
    packViewport.setBounds (0, 0, juce::roundToInt (w * 0.4), h);
    presetViewport.setBounds (juce::roundToInt (w * 0.4), 0, w - juce::roundToInt (w * 0.4), h);
    const auto thickness = packViewport.getScrollBarThickness();
    packColumn->setBounds (thickness + 4, 0, packViewport.getWidth() - 4 - thickness, h);
    // Called explicitly because setBounds only triggers it when the size changes, while the cards
    // have to be laid out in either case.
    packColumn->resized();
    presetColumn->setBounds (4, 0, presetViewport.getWidth() - 4 - presetViewport.getScrollBarThickness(), h);
    presetColumn->resized();
}

SearchLayout* SearchCols::findLayout() const
{
    return findParentComponentOfClass<SearchLayout>();
}

ApiSearchQuery SearchCols::getQuery() const
{
    // Inside a SearchLayout the layout's query is the one that counts; standing alone, the columns
    // use the client's. setQuery makes the same choice, so what is written is read back from the
    // same place.
    if (auto* layout = findLayout())
        return layout->getQuery();
    return client.getSearchQuery();
}

void SearchCols::setQuery (const ApiSearchQuery& query)
{
    if (auto* layout = findLayout())
        layout->setQuery (query);
    else
        client.setSearchQuery (query);
}

void SearchCols::nextPage()
{
    // The client pages its current query, which another browser may have replaced meanwhile.
    setQuery (getQuery());
    client.nextPage();
}

void SearchCols::buy (const juce::ValueTree& node)
{
    if (!askToBuy)
        return;
    int id = -1;
    bool clip = false;
    juce::String text;
    {
        // Id, kind and text are read now because the dialog answers later, when the node may have
        // changed or left the tree.
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        id = SearchLayout::itemId (node.getProperty ("id", -1));
        clip = node.hasProperty ("title");
        text = rowText (node);
    }
    juce::Component::SafePointer<SearchCols> safe (this);
    // Two answers are awaited, the user's and then the store's, and the columns may be gone at
    // either point, so the SafePointer is tested twice. An id of 0 or below buys nothing. After a
    // preset purchase the layout marks the item as owned in its results; a clip purchase takes no
    // callback here.
    askToBuy (text,
              [safe, id, clip]
              {
                  if (safe == nullptr || id <= 0)
                      return;
                  if (clip)
                  {
                      safe->client.purchaseClip (id);
                      return;
                  }
                  safe->client.purchasePresetInBackground (id,
                                                           [safe, id] (bool bought)
                                                           {
                                                               if (!bought || safe == nullptr)
                                                                   return;
                                                               if (auto* layout = safe->findLayout())
                                                                   layout->markOwned (layout->getResults(), id);
                                                           });
              });
}

void SearchCols::mouseDown (const juce::MouseEvent& event)
{
    int row = -1, card = -1;
    // Walks up from the component that was hit until a row or a card is found. A press on a card's
    // button therefore selects the card too, before the button's own click is handled on release.
    // A press elsewhere leaves both indices at -1.
    for (auto* c = event.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if ((row = presetColumn->indexOf (c)) >= 0)
            break;
        if ((card = packColumn->indexOf (c)) >= 0)
            break;
    }

    if (row >= 0)
    {
        const auto node = presetColumn->getNode (row);
        presetColumn->setSelectedRow (node);
        juce::ValueTree pack;
        juce::URL url;
        {
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            // A row's node lies in a list inside its pack, so the pack is two levels up. Selecting
            // it keeps the left column in step with the row.
            pack = node.getParent().getParent();
            url = getItemUrl (node);
        }
        packColumn->setSelected (pack);

        const auto* source = event.eventComponent;
        // The last 20 pixels of a row act as a button: in a row 300 wide that is x from 281 on. An
        // item whose file is local leads to the purchase question, any other is fetched. An item
        // without a link ends in cacheItemFile, which then does nothing.
        if (source != nullptr && event.getPosition().x > source->getWidth() - 20)
        {
            if (localFileFor (url).existsAsFile())
                buy (node);
            else
                cacheItemFile (node);
        }
    }
    else if (card >= 0)
    {
        auto pack = packColumn->getCard (card)->node;
        packColumn->setSelected (pack);
        if (auto* layout = findLayout())
            layout->updatePackInfo (pack);
        juce::ValueTree list;
        int id = -1;
        juce::var name;
        {
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            list = listOf (pack);
            id = SearchLayout::itemId (pack.getProperty ("id", -1));
            name = pack.getProperty ("name");
        }
        // The rows of the former pack are cleared when the new one has no list yet, so they are
        // not taken for its content.
        if (list.isValid())
            presetColumn->setList (list);
        else
            presetColumn->clear();

        auto query = getQuery();
        // A pack without an id is queried by its name, one with an id by the id alone. Each branch
        // resets the other field, as a leftover would narrow the search to the pack chosen before.
        if (id == -1 && !name.isVoid())
        {
            query.packId = -1;
            query.packName = name.toString();
        }
        else if (id != -1)
        {
            query.packId = id;
            query.packName = {};
        }
        // Paging starts over, since the page reached so far belongs to the former pack.
        query.page = 1;
        query.pages = 1;
        setQuery (query);
        // The query is read back after being set, so the search below runs with the query as its
        // holder now has it.
        query = getQuery();
        // Requests waiting for the former pack are dropped first. With an owner in the query only
        // that owner's go; an owner of 0 clears them all.
        if (query.owner != 0)
            client.clearRequestsOf (query.owner);
        else
            client.clearRequests();
        if (query.searchOnline)
            client.runSearch (query, true);
        presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationAsync);
    }

    // Runs after every press, even one on an empty area, so a list that is still short asks for
    // more each time.
    fillPresetColumn();
    publishFocus();
}

void SearchCols::publishFocus()
{
    auto* layout = findLayout();
    if (layout == nullptr)
        return;
    // A selected row takes precedence over its pack. With neither, an invalid tree tells the
    // layout that nothing is focused.
    if (presetColumn->selectedRow.isValid())
        layout->setFocused (presetColumn->selectedRow);
    else if (packColumn->selectedPack.isValid())
        layout->setFocused (packColumn->selectedPack);
    else
        layout->setFocused ({});
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Only the row component itself counts here; unlike mouseDown, this does not walk up through
    // parents.
    const auto row = presetColumn->indexOf (event.eventComponent);
    if (row < 0)
        return;
    juce::ValueTree node;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        // A copy is taken under the lock so that the code below can read it, and hand it to the
        // processor, without holding the lock.
        node = presetColumn->getNode (row).createCopy();
    }

    if (getQuery().searchType == ApiSearchQuery::presetsAndPresetPacks)
    {
        if (!node.hasProperty ("name"))
            return;
        auto* p = processor.get();
        if (p == nullptr)
            return;
        // The entry is handed over before the load by name, so that the name can be found even if
        // the processor has not listed the preset yet.
        p->loadPresetFromReply (node, false);
        p->loadPresetByName (node.getProperty ("name").toString(), false);
        if (onItemLoaded)
            onItemLoaded();
        return;
    }

    const auto url = getItemUrl (node);
    // With a link, the file is looked for where downloads are kept; without one, the node's own
    // "path" is used. A file not there yet goes to cacheItemFile, which notes it for
    // takeFetchedFile.
    const auto file =
        url.isEmpty() ? (node.hasProperty ("path") ? juce::File (node.getProperty ("path").toString()) : juce::File())
                      : localFileFor (url);
    if (file.existsAsFile())
    {
        if (loadFile)
            loadFile (file);
        if (onItemLoaded)
            onItemLoaded();
    }
    else
    {
        cacheItemFile (node);
    }
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    // A hidden bar means all content fits; that case belongs to fillPresetColumn.
    if (!bar->isVisible() || !isAtEnd (bar->getMaximumRangeLimit(), bar->getCurrentRange().getEnd()))
        return;
    handleScrollEnd (bar);
}

void SearchCols::handleScrollEnd (juce::ScrollBar* bar)
{
    if (bar == &packViewport.getVerticalScrollBar())
    {
        juce::ValueTree packs;
        int count = 0;
        {
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            packs = results.getChildWithName ("packs");
            count = packs.getNumChildren();
        }
        // Packs already in the tree are revealed before the network is asked. If the tree holds
        // three steps' worth of packs, the first two scrolls to the end show steps two and three,
        // and the third requests a page. The limit keeps a large result from creating all its
        // cards at once.
        if (packColumn->cardLimit < count)
        {
            packColumn->cardLimit += PackColumn::cardsPerStep;
            packColumn->addPacks (packs);
        }
        else if (!client.isBusy())
        {
            nextPage();
        }
    }
    else if (bar == &presetViewport.getVerticalScrollBar() && !client.isBusy())
    {
        // The query is narrowed to the selected pack first, because the next page should extend
        // the rows on the right and not the pack list.
        if (packColumn->selectedPack.isValid())
        {
            auto query = getQuery();
            {
                const juce::ScopedLock sl (SearchLayout::getResultsLock());
                query.packId = SearchLayout::itemId (packColumn->selectedPack.getProperty ("id", -1));
            }
            setQuery (query);
        }
        nextPage();
    }
}

void SearchCols::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier&)
{
    // The update is posted, so the cards are touched on the message thread whichever thread
    // changed the tree. ValueTree's == tests for the same underlying node, so a change to a preset
    // inside a pack matches no card and refreshes nothing.
    juce::Component::SafePointer<SearchCols> safe (this);
    juce::MessageManager::callAsync (
        [safe, node]
        {
            if (safe == nullptr)
                return;
            for (int i = 0; i < safe->packColumn->getNumCards(); ++i)
                if (safe->packColumn->getCard (i)->node == node)
                    safe->packColumn->getCard (i)->refreshUI();
        });
}

void SearchCols::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    // A pass merges thousands of nodes: they are taken up together, by one posted rebuild, which
    // reuses the cards and rows already made.
    if (rebuildPosted.exchange (true))
        return;
    juce::Component::SafePointer<SearchCols> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe == nullptr)
                return;
            // The flag is reset before the rebuild and not after it. A child added while the
            // rebuild runs then posts another one; reset afterwards, that addition could go
            // unseen.
            safe->rebuildPosted = false;
            safe->rebuild();
        });
}

void SearchCols::valueTreeRedirected (juce::ValueTree& node)
{
    // Called when the tree object this listens to is pointed at other data. The rebuild is posted
    // for the same reason as the card updates above.
    if (node == results)
    {
        juce::Component::SafePointer<SearchCols> safe (this);
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->rebuild();
            });
    }
}

//==================================================================================================
SearchCols::PackColumn::PackColumn (SearchCols& ownerToUse)
    : owner (ownerToUse)
{
}

SearchCols::PackColumn::~PackColumn()
{
    stopTimer();
}

int SearchCols::PackColumn::indexOf (const juce::Component* card) const
{
    // A linear search that returns -1 for anything but a card; the walk in mouseDown depends on
    // that to keep climbing.
    for (int i = 0; i < cards.size(); ++i)
        if (static_cast<const juce::Component*> (cards.getUnchecked (i)) == card)
            return i;
    return -1;
}

void SearchCols::PackColumn::clear()
{
    // The timer stops first because its steps go through the cards deleted below. The limit
    // returns to one step, so a new search does not start with the number of cards the last one
    // had reached.
    stopTimer();
    removeAllChildren();
    cards.clear();
    selectedPack = {};
    cardLimit = cardsPerStep;
}

void SearchCols::PackColumn::addPacks (const juce::ValueTree& packs)
{
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        int counted = 0;
        // Adds cards for the first cardLimit named packs and keeps those already there; it removes
        // none. The name is the key, so two packs of the same name share one card. With a limit of
        // 3 and the nodes A, one without a name, B, A and C, the second A is the third counted, so
        // C is not reached and the cards are A and B.
        for (const auto& child : packs)
        {
            if (counted >= cardLimit)
                break;
            if (!child.hasProperty ("name"))
                continue;
            ++counted;
            const auto name = child.getProperty ("name").toString();
            bool shown = false;
            for (auto* card : cards)
                shown = shown || card->node.getProperty ("name").toString() == name;
            if (shown)
                continue;
            auto* card = cards.add (new PackItem (child, owner));
            card->askToBuy = owner.askToBuy;
            // Only a starting position: the posted resized() below replaces it with the animated
            // heights.
            card->setBounds (0, (cards.size() - 1) * 100, getWidth(), 100);
            addAndMakeVisible (card);
        }
    }
    // The first pack is chosen when none is, so that the right column has something to show. A
    // selection made earlier survives new results.
    if (!selectedPack.isValid() && !cards.isEmpty())
        setSelected (cards.getFirst()->node);

    juce::Component::SafePointer<PackColumn> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr)
            {
                safe->resized();
                safe->repaint();
            }
        });
}

void SearchCols::PackColumn::setSelected (juce::ValueTree pack)
{
    // An invalid pack equals no card's node and so deselects them all. The timer is started on
    // each call, since a new selection changes the target height of two cards; animationStep stops
    // it once the heights have settled.
    selectedPack = pack;
    for (auto* card : cards)
    {
        card->selected = card->node == selectedPack;
        card->resized();
    }
    startTimer (16);
    resized();
    repaint();
}

void SearchCols::PackColumn::animationStep()
{
    bool moving = false;
    for (auto* card : cards)
    {
        const auto width = card->getWidth();
        // A selected card aims to be as high as it is wide, others half that, and neither more
        // than 200. At a width of 180 the targets are 180 and 90; at 500 both are 200.
        const auto target = (float) juce::jmin (card->selected ? width : width / 2, 200);
        if (std::abs (card->cardHeight - target) > 0.5f)
        {
            // Each step covers a fifth of what is left: from 90 towards 180 the height goes to
            // 108, then 122.4. That never quite arrives, so a card within half a pixel is set to
            // its target, which lets the timer stop.
            card->cardHeight += (target - card->cardHeight) * 0.2f;
            moving = true;
        }
        else
        {
            card->cardHeight = target;
        }
    }
    if (!moving)
        stopTimer();
    resized();
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    for (auto* card : cards)
    {
        card->setBounds (0, y, getWidth(), (int) card->cardHeight);
        y += (int) card->cardHeight + 10;
    }
    // Changing the height calls resized() again, but the sum of the cards does not depend on it,
    // so the second pass finds the height right and ends. Cards of 180 and 90 sit at 0 and 190 and
    // give a height of 306.
    if (getHeight() != y + 16)
        setSize (getWidth(), y + 16);
}

//==================================================================================================
SearchCols::PresetColumn::~PresetColumn() = default;

SearchCols::PresetColumn::PresetItem* SearchCols::PresetColumn::getRow (int index) const noexcept
{
    // Translates an item index into one of the few row components. With firstShown at 40 and 12
    // rows shown, index 45 is component 5, while 52 is out of view and gives null.
    const auto k = index - firstShown;
    return juce::isPositiveAndBelow (k, numShown) ? rows[k] : nullptr;
}

int SearchCols::PresetColumn::indexOf (const juce::Component* row) const
{
    for (int k = 0; k < numShown; ++k)
        if (static_cast<const juce::Component*> (rows.getUnchecked (k)) == row)
            return firstShown + k;
    return -1;
}

void SearchCols::PresetColumn::clear()
{
    items.clearQuick();
    selectedRow = {};
    // A cleared column shows no list: a later row must not be added to the old one.
    listNode = {};
    resized();
}

void SearchCols::PresetColumn::setSelectedRow (const juce::ValueTree& node)
{
    selectedRow = node;
    // Only rows in view have a component to mark; the others are marked by updateShownRows when
    // they scroll in.
    for (int k = 0; k < numShown; ++k)
        rows[k]->selected = rows[k]->node == selectedRow;
    repaint();
}

void SearchCols::PresetColumn::setList (const juce::ValueTree& list)
{
    items.clearQuick();
    listNode = list;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        items.ensureStorageAllocated (list.getNumChildren());
        // Only handles to the nodes are collected, no components are made, so long lists stay
        // cheap. The selected row is left as it is and shows again if its node is in the new list.
        for (const auto& child : list)
            if (hasRowText (child))
                items.add (child);
    }
    resized();
}

void SearchCols::PresetColumn::addRow (const juce::ValueTree& node)
{
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        // A node taken out of its list in the meantime has no parent and is left out.
        if (!node.getParent().isValid() || !hasRowText (node))
            return;
        // Titles or names that match an existing item are treated as duplicates.
        for (const auto& item : items)
        {
            if (node.hasProperty ("title") && item.getProperty ("title") == node.getProperty ("title"))
                return;
            if (node.hasProperty ("name") && item.getProperty ("name") == node.getProperty ("name"))
                return;
        }
        // The row goes to its node's place in the tree. Nodes without text have no item, so that
        // place can lie past the end of the array, in which case insert() appends.
        items.insert (node.getParent().indexOf (node), node);
    }
    resized();
    repaint();
}

void SearchCols::PresetColumn::resized()
{
    // One empty row is kept below the last item: 10 items make a column 11 rows high.
    const auto height = rowHeight * items.size() + rowHeight;
    if (getHeight() != height)
        setSize (getWidth(), height); // comes back here
    else
        updateShownRows();
}

void SearchCols::PresetColumn::updateShownRows()
{
    // The part of the column inside its viewport; the whole column when it is not in one.
    auto visible = getLocalBounds();
    if (auto* parent = getParentComponent())
        visible = visible.getIntersection (getLocalArea (parent, parent->getLocalBounds()));
    // The start is rounded down and the end up, so rows cut by either edge are included. If rows
    // were 20 high and the view ran from 50 to 250, first would be 2 and end 13: eleven
    // components. The limits keep both inside the items, also for an empty list.
    const auto first = juce::jlimit (0, items.size(), visible.getY() / rowHeight);
    const auto end = juce::jlimit (first, items.size(), (visible.getBottom() + rowHeight - 1) / rowHeight);

    firstShown = first;
    numShown = end - first;
    // Components are made when the view needs more of them and kept afterwards, so their number
    // follows the height of the view and not the length of the list.
    while (rows.size() < numShown)
        addChildComponent (rows.add (new PresetItem (items[first + rows.size()])));
    for (int k = 0; k < rows.size(); ++k)
    {
        auto* row = rows.getUnchecked (k);
        if (k >= numShown)
        {
            row->setVisible (false);
            // A spare row lets go of its node, so it does not keep a dropped result alive.
            row->node = {};
            continue;
        }
        const auto& node = items.getReference (first + k);
        if (row->node != node)
        {
            row->node = node;
            // A component that moves on to another node would carry over the hover glow of the
            // former one. A count of 100 is past the fade's end at 50 and switches it off.
            row->fadeCounter = 100;
            row->repaint();
        }
        row->selected = node == selectedRow;
        row->setBounds (0, rowHeight * (first + k), getWidth(), rowHeight);
        row->setVisible (true);
    }
}

//==================================================================================================
SearchCols::PackColumn::PackItem::PackItem (const juce::ValueTree& packNode, SearchCols& ownerToUse)
    : node (packNode)
    , owner (ownerToUse)
    , client (ownerToUse.getClient())
{
    // The button copies the drawable it is given, so the icon can be released here. Without a
    // style sheet icon the button is left without a picture.
    const auto setIcon = [] (juce::DrawableButton& button, int iconId)
    {
        if (auto icon = StyleSheet::copyDefaultIcon (iconId))
        {
            icon->setStrokeFill (juce::Colours::white.withAlpha (0.85f));
            button.setImages (icon.get());
        }
    };
    setIcon (viewButton, StyleSheet::zoomInIcon);
    setIcon (buyButton, StyleSheet::lockIcon);
    setIcon (downloadButton, StyleSheet::cloudIcon);
    viewButton.setTooltip ("Explore");
    buyButton.setTooltip ("Unlock");
    downloadButton.setTooltip ("Download");
    for (auto* button : { &viewButton, &buyButton, &downloadButton })
    {
        button->setEdgeIndent (3);
        // Added hidden: resized() alone decides when the buttons show.
        addChildComponent (button);
    }
    viewButton.onClick = [this] { explore(); };
    buyButton.onClick = [this]
    {
        if (!askToBuy)
            return;
        int id = -1;
        juce::String name;
        {
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            id = SearchLayout::itemId (node.getProperty ("id", -1));
            name = node.getProperty ("name").toString();
        }
        // The client and the card are tracked separately, as either may go while the dialog is
        // open. The purchase needs only the client and goes ahead without the card.
        juce::WeakReference<API_Adaptor> weakClient (&client);
        juce::Component::SafePointer<PackItem> safe (this);
        askToBuy (name,
                  [weakClient, id, safe]
                  {
                      auto* c = weakClient.get();
                      if (c == nullptr || id <= 0)
                          return;
                      // The purchase's own notices say how it went (or why it failed).
                      c->purchasePackInBackground (id,
                                                   [safe] (bool bought)
                                                   {
                                                       if (!bought || safe == nullptr)
                                                           return;
                                                       {
                                                           const juce::ScopedLock sl (SearchLayout::getResultsLock());
                                                           // Marked in the shared node under the lock, so
                                                           // others that read the tree see it too. The refresh
                                                           // follows after the lock is released.
                                                           safe->node.setProperty ("owned", true, nullptr);
                                                       }
                                                       safe->refreshUI();
                                                   });
                  });
    };
    downloadButton.onClick = [this]
    {
        auto& downloads = owner.getPackDownloads();
        const int id = packId();
        // One button both starts and cancels, depending on whether this pack is being downloaded
        // at this moment.
        if (downloads.isDownloading (id))
        {
            downloads.cancel();
        }
        else
        {
            juce::String product;
            {
                const juce::ScopedLock sl (SearchLayout::getResultsLock());
                product = node.getProperty ("plugin").toString();
            }
            downloads.start (product, id);
        }
        // From here on the card polls every 100 ms, which moves the progress bar and notices the
        // end of the download.
        startTimer (100);
        refreshUI();
    };
    // Posted, not run here: addPacks creates cards with the results lock held, and the refresh
    // looks through folders on disk.
    refreshUI();
}

SearchCols::PackColumn::PackItem::~PackItem()
{
    stopTimer();
}

juce::String SearchCols::PackColumn::PackItem::packName() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    return node.getProperty ("name", node.getProperty ("pack_name")).toString();
}

int SearchCols::PackColumn::PackItem::packId() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    return SearchLayout::itemId (node.getProperty ("id", -1));
}

bool SearchCols::PackColumn::PackItem::isPseudoPack() const
{
    juce::String name;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        name = node.getProperty ("name").toString();
    }
    // These two names are not store packs. They count as installed and get no buttons, preset
    // count or pack icon.
    return name == "All" || name == "User";
}

juce::String SearchCols::PackColumn::PackItem::countText() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    auto count = SearchLayout::itemCount (node.getProperty ("preset_count", 0), 0);
    // Without a stored count, or with one of 0, the presets that have arrived so far are counted.
    if (count == 0)
        count = node.getChildWithName ("presets").getNumChildren();
    return juce::String (count) + " presets";
}

juce::URL SearchCols::PackColumn::PackItem::artworkLink() const
{
    juce::String link;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        // "image_link" comes first and "artwork_link" is the fallback for a missing or blank one.
        link = node.getProperty ("image_link").toString();
        if (link.isEmpty())
            link = node.getProperty ("artwork_link").toString();
    }
    return API_Adaptor::linkFromReply (link);
}

bool SearchCols::PackColumn::PackItem::isInstalled() const
{
    const auto name = packName();
    if (name == "All" || name == "User")
        return true;
    if (name.isEmpty())
        return false;
    juce::String product;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        product = node.getProperty ("plugin").toString();
    }
    // A pack that names no product is looked up under the product this browser was opened for.
    if (product.isEmpty())
        product = owner.getProductName();

    auto& library = owner.getLibrary();
    const auto& locations = library.getLocations();
    const auto hasPackChild = [&library, &name] (const juce::ValueTree& tree)
    {
        // The library's lock is separate from the results lock. The names were copied out
        // beforehand, so the two are never held together in this method; nesting them would bring
        // in a lock order to keep.
        const juce::ScopedLock sl (library.getLibraryLock());
        for (const auto& child : tree)
            if (child.getProperty ("pack").toString() == name)
                return true;
        return false;
    };
    // Pack and product names come from the store: a name that would leave its folder finds nothing.
    if (product.isNotEmpty())
    {
        // For a product "Synth" and a pack "Bass" this looks for Synth/Bass in the factory and
        // then the user presets, next for an index entry of pack "Bass", then for a samples folder
        // "Bass" and finally in the sample player's index. The first hit ends the search.
        for (const auto& root : { locations.factoryPresetsFolder(), locations.userPresetsFolder() })
            if (const auto folder = ConfinedPath::resolve (root, juce::StringArray (product, name));
                folder.isValid() && folder.getFile().isDirectory())
                return true;
        if (hasPackChild (library.getProductTree (product)))
            return true;
    }
    if (const auto folder = ConfinedPath::resolve (locations.samplesFolder(), juce::StringArray (name));
        folder.isValid() && folder.getFile().isDirectory())
        return true;
    return hasPackChild (library.getProductTree (LibraryTrees::samplePlayerProduct));
}

juce::File SearchCols::PackColumn::PackItem::findLocalPictureFolder() const
{
    const auto name = packName();
    juce::String product;
    bool clipPack = false;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        product = node.getProperty ("plugin").toString();
        // "producer" marks a clip pack, as it does in explore(). Clip packs lie directly in the
        // samples folder, preset packs below their product.
        clipPack = node.hasProperty ("producer");
    }
    if (name.isEmpty())
        return {};
    auto& library = owner.getLibrary();
    const auto& locations = library.getLocations();

    if (clipPack)
    {
        if (const auto folder = ConfinedPath::resolve (locations.samplesFolder(), juce::StringArray (name));
            folder.isValid() && folder.getFile().isDirectory())
            return folder.getFile();
        const juce::ScopedLock sl (library.getLibraryLock());
        // Without a folder of the pack's name, the folder of any indexed clip of the pack that
        // still exists on disk is used.
        for (const auto& child : library.getProductTree (LibraryTrees::samplePlayerProduct))
        {
            const auto path = child.getProperty ("path").toString();
            if (child.getProperty ("pack").toString() == name && juce::File::isAbsolutePath (path) &&
                juce::File (path).existsAsFile())
                return juce::File (path).getParentDirectory();
        }
        return {};
    }

    if (product.isEmpty())
        product = owner.getProductName();
    if (product.isEmpty())
        return {};
    const auto roots = { locations.factoryPresetsFolder(), locations.userPresetsFolder() };
    for (const auto& root : roots)
        if (const auto folder = ConfinedPath::resolve (root, juce::StringArray (product, name));
            folder.isValid() && folder.getFile().isDirectory())
            return folder.getFile();
    const juce::ScopedLock sl (library.getLibraryLock());
    // Last resort for presets: an indexed preset of this pack whose file exists leads to the
    // folder it lies in.
    for (const auto& child : library.getProductTree (product))
    {
        if (child.getProperty ("pack").toString() != name)
            continue;
        const auto fileName = child.getProperty ("name").toString() + ".fx";
        for (const auto& root : { locations.userPresetsFolder(), locations.factoryPresetsFolder() })
            if (const auto file = ConfinedPath::resolve (root, juce::StringArray (product, name, fileName));
                file.isValid() && file.getFile().existsAsFile())
                return file.getFile().getParentDirectory();
    }
    return {};
}

void SearchCols::PackColumn::PackItem::refreshUI()
{
    // The work is deferred to the message loop, so this may be called from tree changes and
    // callbacks. A card deleted before its turn is skipped.
    juce::Component::SafePointer<PackItem> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr)
                safe->refreshNow();
        });
}

void SearchCols::PackColumn::PackItem::refreshNow()
{
    auto& downloads = owner.getPackDownloads();
    // The download state has to be read first, because resized() below sizes and places the
    // download button by it.
    downloading = downloads.isDownloading (packId());
    progress = downloading ? juce::jlimit (0.0f, 1.0f, downloads.getProgress()) : 0.0f;
    downloadButton.setToggleState (downloading, juce::dontSendNotification);
    refreshArtwork();
    installed = isPseudoPack() || isInstalled();
    resized();
    repaint();
}

void SearchCols::PackColumn::PackItem::refreshArtwork()
{
    // Moves the picture one stage on each time it is called: a missing file is requested, one
    // still being fetched is waited for, a finished one is decoded. Stages that have to wait start
    // the timer, whose callback refreshes the card and so comes back here.
    const auto link = artworkLink();
    const auto file = link.isEmpty() ? juce::File() : localFileFor (link);
    if (file != juce::File())
    {
        // A half-written or foreign file is never decoded: it goes, and the download is asked again.
        if (file.existsAsFile() && !isCompleteImageFile (file))
            file.deleteFile();
        if (file.existsAsFile())
        {
            if (client.isDownloading (file.getFullPathName()))
            {
                startTimer (500);
            }
            else if (artworkPath != file.getFullPathName() || !artwork.isValid())
            {
                // The request has been answered by a file. Clearing the flag allows one more
                // request if that file turns out not to decode and is deleted.
                artworkRequested = false;
                if (juce::ImageFileFormat::findImageFormatForFileExtension (file) != nullptr)
                {
                    artworkPath = file.getFullPathName();
                    // Decoded once per file for every card and search that shows it.
                    artwork = loadArtwork (file);
                    if (!artwork.isValid() && file.getSize() > 0)
                    {
                        file.deleteFile();
                        startTimer (500);
                    }
                }
            }
        }
        else if (artworkFetches < maxArtworkFetches)
        {
            // A picture that never decodes would otherwise be fetched every half second for good.
            if (!artworkRequested)
            {
                client.downloadToCache (link);
                // The flag keeps the polling from repeating a request that is still open, and the
                // counter limits how many are made in the card's lifetime.
                artworkRequested = true;
                ++artworkFetches;
            }
            startTimer (500);
        }
    }

    // A local picture is looked for only while there is none, which also spares the folder search
    // once the artwork is shown.
    if (artwork.isValid())
        return;
    const auto folder = findLocalPictureFolder();
    if (!folder.isDirectory())
        return;
    const auto pictures = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg");
    if (pictures.isEmpty() || juce::ImageFileFormat::findImageFormatForFileExtension (pictures.getFirst()) == nullptr)
        return;
    artworkPath = pictures.getFirst().getFullPathName();
    artwork = loadArtwork (pictures.getFirst());
}

void SearchCols::PackColumn::PackItem::explore()
{
    int id = -1;
    bool clipPack = false, hasId = false;
    {
        // fillPresetColumn calls this with the results lock already held. That works because
        // juce::CriticalSection can be entered again by the same thread.
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        id = SearchLayout::itemId (node.getProperty ("id", -1));
        clipPack = node.hasProperty ("producer");
        hasId = node.hasProperty ("id");
    }
    auto query = owner.getQuery();
    // The pages are reset before the request, so that a later nextPage() counts from this listing.
    query.page = 1;
    query.pages = 1;
    owner.setQuery (query);
    // A node without an id has nothing to list by, so for it only the query's pages are reset.
    if (clipPack)
        client.listPackClips (id, 1);
    else if (hasId)
        client.listPackPresets (id);
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    downloading = owner.getPackDownloads().isDownloading (packId());
    const auto link = artworkLink();
    // Settled means there is nothing left to wait for: no link, a file in place or all attempts
    // used up.
    const bool artworkSettled =
        link.isEmpty() || localFileFor (link).existsAsFile() || artworkFetches >= maxArtworkFetches;
    if (!downloading && artworkSettled)
        stopTimer();
    // The refresh follows even after the timer was stopped, so the finished download or picture
    // gets drawn. It can start the timer again if the file proves unusable.
    refreshUI();
}

void SearchCols::PackColumn::PackItem::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // On a card 200 by 200 the buttons are 30 square at y 166, with view at 68, download at 102
    // and buy at 136, so 4 pixels lie between them. During a download that button shrinks to 20
    // and moves to the centre, at 90.
    const auto s = juce::jmin (w / 6, 30);
    const auto y = h - s - 4;
    viewButton.setBounds (w / 2 - s - 2, y, s, s);
    buyButton.setBounds (w / 2 + s + 6, y, s, s);
    const auto size = downloading ? 20 : s;
    downloadButton.setBounds (downloading ? w / 2 - 10 : w / 2 + 2, y, size, size);
    const auto showButtons = !isPseudoPack() && selected;
    for (auto* button : { &viewButton, &buyButton, &downloadButton })
        button->setVisible (showButtons);
}

juce::Rectangle<float> SearchCols::PackColumn::PackItem::progressBarFill (float p) const
{
    const auto w = (float) getWidth();
    const auto top = (float) getHeight() / 2.0f + 13.0f;
    // The fill keeps 3 pixels from the frame drawn in paint(). At a width of 200 the frame runs
    // from 10 to 190; a full bar runs from 13 to 187, and half progress gives a width of 84. The
    // inner limit of 0 covers small values, where subtracting the margin would go negative.
    return { 13.0f, top, juce::jmax (0.0f, juce::jmax (0.0f, (w - 20.0f) * p) - 6.0f), 9.0f };
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    shiftColours();
    const auto bounds = getLocalBounds().toFloat();
    const auto w = getWidth();
    const auto h = getHeight();
    const auto pseudo = isPseudoPack();
    const auto raised = findColour (StyleSheet::raisedColourId);
    const auto foreground = findColour (StyleSheet::foregroundColourId);

    if (pseudo || !artwork.isValid())
    {
        g.setGradientFill (juce::ColourGradient (raised.withAlpha (0.8f), bounds.getCentre(), raised.withAlpha (0.4f),
                                                 bounds.getBottomRight(), true));
        g.fillRect (bounds);
    }
    if (!pseudo && !artwork.isValid())
    {
        if (auto icon = StyleSheet::copyDefaultIcon (installed ? StyleSheet::folderIcon : StyleSheet::packIcon))
        {
            auto path = icon->getPath();
            const auto side = 0.45f * (float) juce::jmin (w, h);
            path.applyTransform (path.getTransformToScaleToFit (
                juce::Rectangle<float> (side, side).withCentre (bounds.getCentre()), true));
            g.setColour (foreground.withAlpha (0.15f));
            g.strokePath (path, juce::PathStrokeType (1.2f));
        }
    }
    if (artwork.isValid())
    {
        g.setOpacity (selected ? 0.9f : 0.66f);
        // The picture gets a square as wide as the card, centred on its height. A card 200 by 100
        // draws it from -50 to 150 and shows the middle band, and more of it appears as the card
        // grows on selection.
        g.drawImageWithin (artwork, 0, -((w - h) / 2), w, w,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        g.setOpacity (1.0f);
    }
    if (selected)
    {
        g.setColour (findColour (StyleSheet::fillColourId).withAlpha (0.8f));
        g.drawRect (bounds, 1.5f);
    }

    g.setColour (foreground);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawFittedText (packName(), getLocalBounds(), juce::Justification::centred, 1, 0.0f);

    if (!pseudo)
    {
        g.setFont (juce::Font (14.0f));
        const auto top = juce::jmax (4, h / 2 - w / 2 + 4);
        g.drawText (countText(), 4, top, w / 2, 14, juce::Justification::centredLeft, true);
    }

    if (downloading)
    {
        g.setColour (findColour (StyleSheet::insetColourId).withAlpha (0.85f));
        g.fillRect (bounds);
        g.setColour (foreground);
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred, true);
        // The frame and fill brighten with the download, from 0.3 at the start to 0.9 at the end.
        g.setColour (foreground.withBrightness (0.3f + 0.6f * progress));
        g.drawRect (juce::Rectangle<float> (10.0f, (float) h / 2.0f + 10.0f, (float) w - 20.0f, 15.0f), 1.5f);
        g.fillRect (progressBarFill (progress));
    }

    paintPositionalGlow (g, *this);

    // Darkens the strip behind the buttons so they stand out from the artwork. Child components
    // are painted after their parent, so the buttons remain on top.
    if (downloadButton.isVisible())
    {
        const auto top = (float) downloadButton.getY();
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, top - 10.0f,
                                                 juce::Colours::black.withAlpha (0.66f), 0.0f, top + 10.0f, false));
        g.fillRect (0.0f, top - 10.0f, bounds.getWidth(), bounds.getHeight() - top + 10.0f);
    }
}

//==================================================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (const juce::ValueTree& rowNode)
    : node (rowNode)
{
}

SearchCols::PresetColumn::PresetItem::~PresetItem()
{
    stopTimer();
}

juce::String SearchCols::PresetColumn::PresetItem::dragDescription (const juce::ValueTree& node)
{
    // The first text that is not blank wins: a local path, then the download link, then the
    // preview link. The links of a nested asset are not considered.
    for (const auto* key : { "path", "download_link", "preview_link" })
        if (const auto text = node.getProperty (key).toString(); text.isNotEmpty())
            return text;
    return {};
}

juce::StringArray SearchCols::PresetColumn::PresetItem::splitTags (const juce::String& tags)
{
    juce::StringArray list;
    // Commas inside quotes do not split. The text bass,"dark, slow", pad gives the three tags
    // bass, then dark, slow, then pad; the quotes are still there after the split and are taken
    // off below.
    list.addTokens (tags, ",", "\"");
    for (auto& tag : list)
        tag = tag.trim().unquoted();
    return list;
}

juce::Array<juce::Rectangle<int>> SearchCols::PresetColumn::PresetItem::tagPills (const juce::StringArray& tags,
                                                                                  int width, int height)
{
    juce::Array<juce::Rectangle<int>> pills;
    const juce::Font font (10.0f);
    auto right = width - 4;
    // Places pills from the right edge, beginning with the last tag, and stops before one would
    // start left of 120, where the title needs the room. At a width of 300 with pills 40 wide they
    // start at 256, 212, 168 and 124; a fifth would start at 80 and is dropped.
    for (int i = tags.size(); --i >= 0;)
    {
        const auto tag = tags[i].trim();
        if (tag.isEmpty())
            continue;
        const auto w = font.getStringWidth (tag) + 8;
        right -= w;
        if (right < 120)
            break;
        pills.add ({ right, (height - 16) / 2, w, 16 });
        right -= 4;
    }
    return pills;
}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    if (getWidth() < 30 || getHeight() < 10)
        return;
    shiftColours();

    juce::String text, tags;
    bool local = false, preview = false;
    int index = 0;
    {
        // All that is needed from the node is copied in one go, so the lock is not held while
        // drawing.
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        text = rowText (node);
        tags = node.getProperty ("tags").toString();
        local = node.hasProperty ("path") || node.hasProperty ("preview_link");
        preview = node.getChildWithName ("asset").hasProperty ("preview_link");
        index = node.getParent().indexOf (node);
    }

    auto base = findColour (StyleSheet::raisedColourId);
    base =
        juce::Colour::fromHSL (base.getHue(), base.getSaturation(), base.getLightness() * 0.75f, base.getFloatAlpha());
    if (selected)
    {
        base = base.withMultipliedBrightness (2.0f);
    }
    else if (isMouseOver())
    {
        // Painting under the mouse holds the counter at 0 and keeps the timer going. The fade
        // therefore begins only when the mouse has left, and then runs for 50 ticks of 10 ms,
        // about half a second.
        fadeCounter = 0;
        startTimer (10);
        base = base.withMultipliedBrightness (1.5f);
    }
    else if (fadeCounter < 50)
    {
        // Falls evenly from 1.5 to 1: at a count of 25 the factor is 1.25, so the glow joins the
        // normal colour without a step.
        base = base.withMultipliedBrightness (1.5f - 0.5f * (float) fadeCounter / 50.0f);
    }
    // Every other row is darker by its place in the tree, not on the screen, so the stripes travel
    // with the rows when scrolling.
    if (index % 2 == 0)
        base = base.withMultipliedBrightness (0.75f);
    g.fillAll (base);

    const auto w = getWidth();
    const auto h = getHeight();
    auto textArea = juce::Rectangle<int> (4, 0, w - 134, h);
    // An item that has a preview but no local copy gets a dot at the left. The text then starts at
    // h instead of 4 and still ends at w - 130.
    if (!local && preview)
    {
        g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.5f));
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f).reduced (2.0f));
        textArea = { h, 0, w - 130 - h, h };
    }
    const auto foreground = findColour (StyleSheet::foregroundColourId);
    g.setColour (foreground);
    g.setFont (juce::Font (14.0f));
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    const auto list = splitTags (tags);
    const auto pills = tagPills (list, w, h);
    g.setFont (juce::Font (10.0f));
    int pill = 0;
    // Has to go through the tags just as tagPills does, from the last one and skipping blanks,
    // since pills are matched to tags by order alone.
    for (int i = list.size(); --i >= 0 && pill < pills.size();)
    {
        if (list[i].trim().isEmpty())
            continue;
        const auto r = pills[pill++].toFloat();
        g.setColour (findColour (StyleSheet::fillColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (foreground.withAlpha (0.2f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        g.setColour (foreground.withAlpha (0.8f));
        g.drawText (list[i].trim(), r, juce::Justification::centred, true);
    }
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (fadeCounter >= 50)
    {
        stopTimer();
        return;
    }
    ++fadeCounter;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& event)
{
    // Small movements stay clicks, and a drag that is under way is not started again by further
    // mouse events.
    if (event.getDistanceFromDragStart() <= dragThreshold || isDragAndDropActive())
        return;
    juce::String title, description;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        title = rowText (node);
        description = dragDescription (node);
    }
    // The drag shows a small picture with the title. It is drawn after the lock is released, from
    // the texts copied above.
    juce::Image image (juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g (image);
        g.fillAll (findColour (StyleSheet::raisedColourId));
        g.setColour (findColour (StyleSheet::foregroundColourId));
        g.setFont (juce::Font (12.0f));
        g.drawText (title, 4, 4, 192, 12, juce::Justification::centredLeft, true);
        g.setColour (findColour (StyleSheet::fillColourId));
        g.drawRect (0, 0, 200, 20, 1);
    }
    lastDragDescription = description;
    // The last argument lets the item be dropped on other windows of the application as well.
    startDragging (description, this, juce::ScaledImage (image), true);
}
