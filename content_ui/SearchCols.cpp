#include "content_ui/SearchCols.h"

#include "content/DownloadLocations.h"
#include "content/LibraryManager.h"
#include "content_ui/SearchLayout.h"
#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "widgets/StyleSheet.h"

namespace
{
bool hasRowText (const juce::ValueTree& node)
{
    return node.hasProperty ("name") || node.hasProperty ("title");
}

juce::String rowText (const juce::ValueTree& node)
{
    return node.getProperty ("title", node.getProperty ("name")).toString();
}

juce::ValueTree listOf (const juce::ValueTree& pack)
{
    const auto presets = pack.getChildWithName ("presets");
    return presets.isValid() ? presets : pack.getChildWithName ("clips");
}

void askWithDialog (const juce::String& what, std::function<void()> buy)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Buy " + what + "?",
                                        "This spends store credit.", "Buy", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create (
                                            [buy] (int result)
                                            {
                                                if (result != 0 && buy)
                                                    buy();
                                            }));
}
} // namespace

bool isCompleteImageFile (const juce::File& file)
{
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

    if (png || (unknown && extension == ".png"))
    {
        if (length < 12)
            return false;
        juce::uint8 tail[12] = {};
        // An ending that cannot be read is not taken for a whole image.
        if (!in.setPosition (length - 12) || in.read (tail, 12) != 12)
            return false;
        return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
    }
    if (jpeg || (unknown && (extension == ".jpg" || extension == ".jpeg")))
    {
        juce::uint8 tail[2] = {};
        if (!in.setPosition (length - 2) || in.read (tail, 2) != 2)
            return false;
        return tail[0] == 0xff && tail[1] == 0xd9;
    }
    return true;
}

//==================================================================================================
SearchCols::SearchCols (InternalPlugin& processorToUse)
    : sharedData (processorToUse.sharedData)
    , processor (&processorToUse)
    , client (sharedData->getLibraryManager().apiAdaptor)
    , packColumn (std::make_unique<PackColumn> (*this))
    , presetColumn (std::make_unique<PresetColumn>())
{
    packViewport.setViewedComponent (packColumn.get(), false);
    packViewport.setScrollBarsShown (true, false);
    packViewport.setScrollBarPosition (false, true);
    presetViewport.setViewedComponent (presetColumn.get(), false);
    presetViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (packViewport);
    addAndMakeVisible (presetViewport);
    packViewport.getVerticalScrollBar().addListener (this);
    presetViewport.getVerticalScrollBar().addListener (this);
    removeMouseListener (this);
    addMouseListener (this, true);
    askToBuy = askWithDialog;
}

SearchCols::~SearchCols()
{
    results.removeListener (this);
    packViewport.getVerticalScrollBar().removeListener (this);
    presetViewport.getVerticalScrollBar().removeListener (this);
    removeMouseListener (this);
}

void SearchCols::setResults (juce::ValueTree resultsTree)
{
    results.removeListener (this);
    results = resultsTree;
    results.addListener (this);
    rebuild();
}

void SearchCols::clear()
{
    packColumn->clear();
    presetColumn->clear();
}

void SearchCols::rebuild()
{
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
        if (list.isValid())
            presetColumn->setList (list);
        fillPresetColumn();
    }
}

void SearchCols::fillPresetColumn()
{
    if (presetViewport.getVerticalScrollBar().isVisible() || !packColumn->selectedPack.isValid())
        return;
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    const auto& pack = packColumn->selectedPack;
    const auto shown = presetColumn->listNode.getNumChildren();
    const auto expected =
        juce::jmax ((int) pack.getProperty ("preset_count", 1), pack.getChildWithName ("presets").getNumChildren());
    if (shown >= expected)
        return;
    const int id = pack.getProperty ("id", -1);
    const auto query = client.getSearchQuery();
    if ((id == -1 && query.search.isNotEmpty()) || (id == query.packId && query.search.isEmpty()))
    {
        client.nextPage();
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
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void SearchCols::cacheItemFile (const juce::ValueTree& node)
{
    const auto url = getItemUrl (node);
    const auto file = localFileFor (url);
    if (!url.isEmpty() && !file.existsAsFile())
        client.downloadToCache (url);
}

bool SearchCols::isAtEnd (double rangeEnd, double visibleEnd) noexcept
{
    const auto end = (int) rangeEnd;
    return end > 30 && visibleEnd + 15.0 >= (double) end;
}

void SearchCols::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    packViewport.setBounds (0, 0, juce::roundToInt (w * 0.4), h);
    presetViewport.setBounds (juce::roundToInt (w * 0.4), 0, w - juce::roundToInt (w * 0.4), h);
    const auto thickness = packViewport.getScrollBarThickness();
    packColumn->setBounds (thickness + 4, 0, packViewport.getWidth() - 4 - thickness, h);
    packColumn->resized();
    presetColumn->setBounds (4, 0, presetViewport.getWidth() - 4 - presetViewport.getScrollBarThickness(), h);
    presetColumn->resized();
}

SearchLayout* SearchCols::findLayout() const
{
    return findParentComponentOfClass<SearchLayout>();
}

void SearchCols::buy (const juce::ValueTree& node)
{
    if (!askToBuy)
        return;
    const auto id = (int) node.getProperty ("id", -1);
    const bool clip = node.hasProperty ("title");
    juce::Component::SafePointer<SearchCols> safe (this);
    askToBuy (rowText (node),
              [safe, id, clip]
              {
                  if (safe == nullptr || id <= 0)
                      return;
                  if (clip)
                      safe->client.purchaseClip (id);
                  else
                      safe->client.purchasePreset (id);
              });
}

void SearchCols::mouseDown (const juce::MouseEvent& event)
{
    int row = -1, card = -1;
    for (auto* c = event.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if ((row = presetColumn->indexOf (c)) >= 0)
            break;
        if ((card = packColumn->indexOf (c)) >= 0)
            break;
    }

    if (row >= 0)
    {
        const auto node = presetColumn->getRow (row)->node;
        presetColumn->selectedRow = node;
        for (int i = 0; i < presetColumn->getNumRows(); ++i)
            presetColumn->getRow (i)->selected = presetColumn->getRow (i)->node == node;
        presetColumn->repaint();
        juce::ValueTree pack;
        {
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            pack = node.getParent().getParent();
        }
        packColumn->setSelected (pack);

        const auto* source = event.eventComponent;
        if (source != nullptr && event.getPosition().x > source->getWidth() - 20)
        {
            if (localFileFor (getItemUrl (node)).existsAsFile())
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
        {
            const juce::ScopedLock sl (SearchLayout::getResultsLock());
            list = listOf (pack);
        }
        if (list.isValid())
            presetColumn->setList (list);
        else
            presetColumn->clear();

        auto query = client.getSearchQuery();
        const int id = pack.getProperty ("id", -1);
        if (id == -1 && pack.hasProperty ("name"))
        {
            query.packId = -1;
            query.packName = pack.getProperty ("name").toString();
        }
        else if (id != -1)
        {
            query.packId = id;
            query.packName = {};
        }
        client.clearRequests();
        query.page = 1;
        query.pages = 1;
        client.setSearchQuery (query);
        if (query.searchOnline)
            client.runSearch (query, true);
        presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationAsync);
    }

    fillPresetColumn();
    publishFocus();
}

void SearchCols::publishFocus()
{
    auto* layout = findLayout();
    if (layout == nullptr)
        return;
    if (presetColumn->selectedRow.isValid())
        layout->setFocused (presetColumn->selectedRow);
    else if (packColumn->selectedPack.isValid())
        layout->setFocused (packColumn->selectedPack);
    else
        layout->setFocused ({});
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto row = presetColumn->indexOf (event.eventComponent);
    if (row < 0)
        return;
    juce::ValueTree node;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        node = presetColumn->getRow (row)->node.createCopy();
    }

    if (client.getSearchQuery().searchType == ApiSearchQuery::presetsAndPresetPacks)
    {
        if (!node.hasProperty ("name"))
            return;
        auto* p = processor.get();
        if (p == nullptr)
            return;
        p->loadPresetFromReply (node, false);
        p->loadPresetByName (node.getProperty ("name").toString(), false);
        if (onItemLoaded)
            onItemLoaded();
        return;
    }

    const auto url = getItemUrl (node);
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
        if (packColumn->cardLimit < count)
        {
            packColumn->cardLimit += PackColumn::cardsPerStep;
            packColumn->addPacks (packs);
        }
        else if (!client.isBusy())
        {
            client.nextPage();
        }
    }
    else if (bar == &presetViewport.getVerticalScrollBar() && !client.isBusy())
    {
        if (packColumn->selectedPack.isValid())
        {
            auto query = client.getSearchQuery();
            query.packId = packColumn->selectedPack.getProperty ("id", -1);
            client.setSearchQuery (query);
        }
        client.nextPage();
    }
}

void SearchCols::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier&)
{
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
            safe->rebuildPosted = false;
            safe->rebuild();
        });
}

void SearchCols::valueTreeRedirected (juce::ValueTree& node)
{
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
    for (int i = 0; i < cards.size(); ++i)
        if (static_cast<const juce::Component*> (cards.getUnchecked (i)) == card)
            return i;
    return -1;
}

void SearchCols::PackColumn::clear()
{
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
            auto* card = cards.add (new PackItem (child, owner.client));
            card->askToBuy = owner.askToBuy;
            card->setBounds (0, (cards.size() - 1) * 100, getWidth(), 100);
            addAndMakeVisible (card);
        }
    }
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
        const auto target = (float) juce::jmin (card->selected ? width : width / 2, 200);
        if (std::abs (card->cardHeight - target) > 0.5f)
        {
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
    if (getHeight() != y + 16)
        setSize (getWidth(), y + 16);
}

//==================================================================================================
SearchCols::PresetColumn::~PresetColumn() = default;

int SearchCols::PresetColumn::indexOf (const juce::Component* row) const
{
    for (int i = 0; i < rows.size(); ++i)
        if (static_cast<const juce::Component*> (rows.getUnchecked (i)) == row)
            return i;
    return -1;
}

void SearchCols::PresetColumn::clear()
{
    removeAllChildren();
    rows.clear();
    selectedRow = {};
    // A cleared column shows no list: a later row must not be added to the old one.
    listNode = {};
}

void SearchCols::PresetColumn::setList (const juce::ValueTree& list)
{
    if (!list.isValid() || list.getNumChildren() == 0)
    {
        removeAllChildren();
        rows.clear();
    }
    listNode = list;
    int i = 0;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        for (const auto& child : list)
        {
            if (!hasRowText (child))
                continue;
            if (i == rows.size())
            {
                addAndMakeVisible (rows.add (new PresetItem (child)));
            }
            else if (rows[i]->node != child)
            {
                rows[i]->node = child;
                rows[i]->repaint();
            }
            ++i;
        }
    }
    for (int r = rows.size(); --r >= i;)
    {
        removeChildComponent (rows[r]);
        rows.remove (r);
    }
    resized();
}

void SearchCols::PresetColumn::addRow (const juce::ValueTree& node)
{
    int index = 0;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        if (!node.getParent().isValid() || !hasRowText (node))
            return;
        bool present = false;
        for (auto* row : rows)
        {
            if (node.hasProperty ("title") && row->node.getProperty ("title") == node.getProperty ("title"))
                present = true;
            if (node.hasProperty ("name") && row->node.getProperty ("name") == node.getProperty ("name"))
                present = true;
        }
        index = node.getParent().indexOf (node);
        if (!present)
            addAndMakeVisible (rows.insert (index, new PresetItem (node)));
    }
    resized();
    repaint();
}

void SearchCols::PresetColumn::resized()
{
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * i, getWidth(), rowHeight);
    const auto height = rowHeight * rows.size() + rowHeight;
    if (getHeight() != height)
        setSize (getWidth(), height);
}

//==================================================================================================
SearchCols::PackColumn::PackItem::PackItem (const juce::ValueTree& packNode, API_Adaptor& clientToUse)
    : node (packNode)
    , client (clientToUse)
{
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
        addChildComponent (button);
    }
    viewButton.onClick = [this] { explore(); };
    buyButton.onClick = [this]
    {
        if (!askToBuy)
            return;
        const auto id = (int) node.getProperty ("id", -1);
        juce::WeakReference<API_Adaptor> weakClient (&client);
        askToBuy (node.getProperty ("name").toString(),
                  [weakClient, id]
                  {
                      if (auto* c = weakClient.get(); c != nullptr && id > 0)
                          c->purchasePack (id);
                  });
    };
    downloadButton.onClick = [this]
    {
        if (auto data = MySharedData::getExisting())
        {
            auto& library = data->getLibraryManager();
            const int id = node.getProperty ("id", -1);
            if (library.isDownloadingPack (id))
                library.cancelPackDownload();
            else
                library.downloadPack (node.getProperty ("plugin").toString(), id);
        }
        startTimer (100);
    };
    refreshUI();
}

SearchCols::PackColumn::PackItem::~PackItem()
{
    stopTimer();
}

bool SearchCols::PackColumn::PackItem::isPseudoPack() const
{
    const auto name = node.getProperty ("name").toString();
    return name == "All" || name == "User";
}

juce::String SearchCols::PackColumn::PackItem::countText() const
{
    const juce::ScopedLock sl (SearchLayout::getResultsLock());
    auto count = (int) node.getProperty ("preset_count", 0);
    if (count == 0)
        count = node.getChildWithName ("presets").getNumChildren();
    return juce::String (count) + " presets";
}

bool SearchCols::PackColumn::PackItem::isDownloading() const
{
    const auto data = MySharedData::getExisting();
    return data != nullptr && data->hasLibraryManager() &&
           data->getLibraryManager().isDownloadingPack (node.getProperty ("id", -1));
}

void SearchCols::PackColumn::PackItem::refreshUI()
{
    juce::Component::SafePointer<PackItem> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe == nullptr)
                return;
            safe->downloadButton.setToggleState (safe->isDownloading(), juce::dontSendNotification);
            safe->resized();
            safe->repaint();
        });
}

void SearchCols::PackColumn::PackItem::explore()
{
    const int id = node.getProperty ("id", -1);
    auto query = client.getSearchQuery();
    query.page = 1;
    query.pages = 1;
    client.setSearchQuery (query);
    if (node.hasProperty ("producer"))
        client.listPackClips (id, 1);
    else if (node.hasProperty ("id"))
        client.listPackPresets (id);
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    if (!isDownloading())
        stopTimer();
    refreshUI();
}

void SearchCols::PackColumn::PackItem::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto downloading = isDownloading();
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

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    shiftColours();
    const auto bounds = getLocalBounds().toFloat();
    const auto raised = findColour (StyleSheet::raisedColourId);
    g.setGradientFill (juce::ColourGradient (raised.withAlpha (0.8f), bounds.getCentre(), raised.withAlpha (0.4f),
                                             bounds.getBottomRight(), true));
    g.fillRect (bounds);
    if (selected)
    {
        g.setColour (findColour (StyleSheet::fillColourId).withAlpha (0.8f));
        g.drawRect (bounds, 1.5f);
    }

    juce::String name;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        name = node.getProperty ("name", node.getProperty ("pack_name")).toString();
    }
    const auto foreground = findColour (StyleSheet::foregroundColourId);
    g.setColour (foreground);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawFittedText (name, getLocalBounds(), juce::Justification::centred, 1, 0.0f);

    if (!isPseudoPack())
    {
        g.setFont (juce::Font (14.0f));
        const auto w = getWidth();
        const auto top = juce::jmax (4, getHeight() / 2 - w / 2 + 4);
        g.drawText (countText(), 4, top, w / 2, 14, juce::Justification::centredLeft, true);
    }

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
    for (const auto* key : { "path", "download_link", "preview_link" })
        if (const auto text = node.getProperty (key).toString(); text.isNotEmpty())
            return text;
    return {};
}

juce::StringArray SearchCols::PresetColumn::PresetItem::splitTags (const juce::String& tags)
{
    juce::StringArray list;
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
        fadeCounter = 0;
        startTimer (10);
        base = base.withMultipliedBrightness (1.5f);
    }
    else if (fadeCounter < 50)
    {
        base = base.withMultipliedBrightness (1.5f - 0.5f * (float) fadeCounter / 50.0f);
    }
    if (index % 2 == 0)
        base = base.withMultipliedBrightness (0.75f);
    g.fillAll (base);

    const auto w = getWidth();
    const auto h = getHeight();
    auto textArea = juce::Rectangle<int> (4, 0, w - 134, h);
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
    if (event.getDistanceFromDragStart() <= dragThreshold || isDragAndDropActive())
        return;
    juce::String title, description;
    {
        const juce::ScopedLock sl (SearchLayout::getResultsLock());
        title = rowText (node);
        description = dragDescription (node);
    }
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
    startDragging (description, this, juce::ScaledImage (image), true);
}
