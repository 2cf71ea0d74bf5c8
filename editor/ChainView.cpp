#include "editor/ChainView.h"

#include "base/ThreadChecks.h"
#include "editor/ControlsContainer.h"
#include "editor/EffectRowUI.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SimpleHolder.h"
#include "frame/InternalPlugin.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int scrollBarPixels = 10;
constexpr int defaultWidth = 840;

juce::Array<ChainView*>& openViews()
{
    static juce::Array<ChainView*> views;
    return views;
}
} // namespace

ChainView::ChainView (EffectsReferencer::Ptr referencerToFollow)
    : referencer (std::move (referencerToFollow))
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    setName ("Chain View");
    setComponentID ("Chain View");
    addAndMakeVisible (fixed);
    viewport.setViewedComponent (&strip, false);
    viewport.setScrollBarThickness (scrollBarPixels);
    addAndMakeVisible (viewport);
    constrainer.setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    addAndMakeVisible (resizer);
    resizer.setAlwaysOnTop (true);
    addSlotButton.setName ("Add Slot");
    addSlotButton.setTooltip ("Add Slot\nAdd an empty effect slot to the chain");
    addSlotButton.setWantsKeyboardFocus (false);
    addSlotButton.onClick = [this] { addSlot(); };
    strip.addChildComponent (addSlotButton);

    openViews().add (this);
    if (referencer != nullptr)
        referencer->addChangeListener (this);
    setSize (defaultWidth, rowHeight + 2 * gap + scrollBarPixels);
    refresh();
}

ChainView::~ChainView()
{
    cancelPendingUpdate();
    openViews().removeAllInstancesOf (this);
    if (referencer != nullptr)
        referencer->removeChangeListener (this);
    if (auto* c = closesWith.getComponent())
        c->removeComponentListener (this);
    rows.clear();
    viewport.setViewedComponent (nullptr, false);
}

// ---- Opening -----------------------------------------------------------------------------------

SettingsWindow* ChainView::showChainOf (InternalPlugin& processor, juce::Component& opener)
{
    processor.makeSelected();
    auto* top = dynamic_cast<ParvaneProcessor*> (&processor);
    if (top == nullptr)
        top = dynamic_cast<ParvaneProcessor*> (processor.getParentPlugin());
    if (top != nullptr && top->referencer != nullptr)
    {
        // Only an instance registered with the shared data hears of selections; this one is told
        // here as well.
        top->selectionChanged();
        return open (top->referencer, opener, top);
    }

    EffectsHost* chain = processor.getEffectsHost();
    if (auto* player = dynamic_cast<SamplePlayer*> (&processor))
        chain = &player->getPlayerChain();
    if (chain == nullptr)
        return nullptr;
    return open (new EffectsReferencer (chain), opener, &processor);
}

SettingsWindow* ChainView::open (EffectsReferencer::Ptr toFollow, juce::Component& opener,
                                 const juce::AudioProcessor* owner)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (toFollow == nullptr)
        return nullptr;
    if (auto* view = findOpenView (toFollow.get()))
    {
        view->refresh();
        auto* window = view->findParentComponentOfClass<SettingsWindow>();
        if (window != nullptr)
            window->toFront (true);
        return window;
    }

    auto* view = new ChainView (toFollow);
    juce::Component* editor = opener.findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr)
        editor = opener.getTopLevelComponent();
    view->closeWith (editor);

    // Right under the editor to begin with; fitting it to its rows moves it where they have room.
    const auto area = editor->getTopLevelComponent()->getScreenBounds();
    auto* window = new SettingsWindow (toFollow->getHostName(), view, 1.0f, owner);
    window->setTopLeftPosition (area.getX(), area.getBottom());
    SettingsWindow::popOutToDesktop (window);
    view->fitToRows();
    view->updateTitle();
    return window;
}

ChainView* ChainView::findOpenView (const EffectsReferencer* toFollow)
{
    for (auto* view : openViews())
        if (view->referencer.get() == toFollow)
            return view;
    return nullptr;
}

void ChainView::closeWith (juce::Component* editor)
{
    if (auto* previous = closesWith.getComponent())
        previous->removeComponentListener (this);
    closesWith = editor;
    if (editor != nullptr)
        editor->addComponentListener (this);
}

void ChainView::componentBeingDeleted (juce::Component& c)
{
    if (&c != closesWith.getComponent())
        return;
    c.removeComponentListener (this);
    closesWith = nullptr;
    // The window owns itself on the desktop (and this view with it); nothing is touched after it.
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
        delete window;
}

// ---- Following the chain -----------------------------------------------------------------------

EffectsHost* ChainView::getChain() const
{
    return referencer != nullptr ? referencer->getHost() : nullptr;
}

juce::Component* ChainView::getSlotRow (int slotIndex) const
{
    int n = 0;
    for (auto* row : rows)
        if (dynamic_cast<EffectRowUI*> (row) != nullptr && n++ == slotIndex)
            return row;
    return nullptr;
}

void ChainView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    triggerAsyncUpdate();
}

void ChainView::refresh()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    auto* chain = getChain();
    const int slots = chain != nullptr ? chain->getNumSlots() : 0;
    const bool rebuild = chain != shownChain.get() || slots < shownSlots || (chain == nullptr && !rows.isEmpty());
    if (rebuild)
        rebuildRows (chain);
    else if (slots > shownSlots)
        appendSlotRows (*chain);
    fitRows (rebuild);
    addSlotButton.setVisible (chain != nullptr && slots < EffectsHost::maxSlots);
    updateTitle();
    layOutRows();
    repaint();
}

void ChainView::rebuildRows (EffectsHost* chain)
{
    rows.clear();
    fixed.setSize (0, 0);
    shownChain = chain;
    shownSlots = chain != nullptr ? chain->getNumSlots() : 0;
    if (chain == nullptr)
        return;
    for (auto* c : chain->createComponents())
        addRow (c);
}

void ChainView::appendSlotRows (EffectsHost& chain)
{
    // Slots are only ever appended: the rows already shown (an open section among them) stay.
    const int slots = chain.getNumSlots();
    for (int i = shownSlots; i < slots; ++i)
    {
        auto* row = new EffectRowUI (chain.getSlot (i).get());
        auto* effect = row->getSlot() != nullptr ? row->getSlot()->getEffect() : nullptr;
        if (effect == nullptr || effect->getHostedProcessor() == nullptr)
            row->setSize (emptySlotWidth, rowHeight);
        addRow (row);
    }
    shownSlots = slots;
}

void ChainView::addSlot()
{
    // The new slot's row follows with the chain's change message.
    if (auto* chain = getChain())
        chain->addSlot();
}

void ChainView::addRow (juce::Component* c)
{
    // A chain without sections (the top processor's) would show an empty "Control" box.
    if (auto* controls = dynamic_cast<ControlsContainer*> (c);
        controls != nullptr && controls->sectionButtons.isEmpty())
    {
        delete c;
        return;
    }
    // The chain's own rows come first; from its controls or its first slot on, the rows scroll.
    const bool scrolls = dynamic_cast<ControlsContainer*> (c) != nullptr || dynamic_cast<EffectRowUI*> (c) != nullptr ||
                         std::any_of (rows.begin(), rows.end(), [this] (auto* r) { return !isFixedRow (r); });
    rows.add (c);
    (scrolls ? strip : fixed).addAndMakeVisible (c);
    if (auto* row = dynamic_cast<DynamicControl*> (c))
        row->onRemoveRequest = [this] (DynamicControl& r)
        {
            rows.removeObject (&r);
            layOutRows();
        };
}

void ChainView::fitRows (bool justBuilt)
{
    for (auto* row : rows)
    {
        if (auto* slotRow = dynamic_cast<EffectRowUI*> (row))
        {
            const int w = slotRow->getWidth(), h = slotRow->getHeight();
            // A row the user collapsed stays collapsed; one on its way somewhere is left alone.
            if ((w == DynamicControl::collapsedWidth && !justBuilt) || slotRow->isAnimating())
                continue;
            auto* slot = slotRow->getSlot();
            auto* effect = slot != nullptr ? slot->getEffect() : nullptr;
            if (effect == nullptr || effect->getHostedProcessor() == nullptr)
            {
                // An empty slot is a narrow strip around its load button.
                if (w != emptySlotWidth || h != rowHeight)
                    slotRow->setSize (emptySlotWidth, rowHeight);
            }
            else if (effect->getNativeEffect() == nullptr && w < loadedSlotWidth)
            {
                // A plug-in's sliders need the room an internal effect's panel takes by itself.
                slotRow->setSize (loadedSlotWidth, juce::jmax (rowHeight, h));
            }
            continue;
        }
        if (!justBuilt)
            continue;
        if (auto* holder = dynamic_cast<SimpleHolder*> (row))
        {
            // The holder took its row's size; its inset comes on top, so the row keeps that size.
            holder->setSize (holder->getWidth() + 2 * SimpleHolder::insetPixels, rowHeight);
        }
        else
        {
            row->setSize (row->getWidth() > 0 ? row->getWidth() : emptySlotWidth, rowHeight);
        }
    }
}

// ---- Layout ------------------------------------------------------------------------------------

void ChainView::rowBoundsChanged (juce::Component* row)
{
    layOutRows();
    if (row == nullptr || !rows.contains (row) || isFixedRow (row))
        return;
    static const juce::Identifier shownWidth ("chainViewWidth");
    auto& properties = row->getProperties();
    const bool grew = (int) properties.getWithDefault (shownWidth, 0) < row->getWidth();
    properties.set (shownWidth, row->getWidth());
    if (!grew)
        return;
    const int viewWidth = viewport.getViewWidth();
    const int x = viewport.getViewPositionX();
    if (row->getRight() > x + viewWidth || row->getX() < x)
        viewport.setViewPosition (juce::jmax (0, juce::jmin (row->getX() - gap, row->getRight() + gap - viewWidth)),
                                  viewport.getViewPositionY());
}

void ChainView::layOutRows()
{
    // Moving a row reports its bounds back here; a change made meanwhile is laid out once more.
    if (layingOut)
    {
        layOutAgain = true;
        return;
    }
    {
        const juce::ScopedValueSetter<bool> guard (layingOut, true);
        do
        {
            layOutAgain = false;
            int fixedX = 0, fixedBottom = 0, x = gap, bottom = 0;
            for (auto* row : rows)
            {
                const bool isFixed = isFixedRow (row);
                int& rowX = isFixed ? fixedX : x;
                rowX += isFixed ? gap : 0;
                if (row->getPosition() != juce::Point<int> (rowX, gap))
                    row->setTopLeftPosition (rowX, gap);
                rowX += row->getWidth() + (isFixed ? 0 : gap);
                (isFixed ? fixedBottom : bottom) = juce::jmax (isFixed ? fixedBottom : bottom, row->getBottom());
            }
            if (addSlotButton.isVisible())
            {
                addSlotButton.setBounds (x, gap, addSlotWidth, rowHeight);
                x += addSlotWidth + gap;
            }
            fixed.setSize (fixedX, fixedBottom > 0 ? fixedBottom + gap : 0);
            strip.setSize (x, bottom + gap);
        } while (layOutAgain);
    }
    fitToRows();
    resized();
}

void ChainView::fitToRows()
{
    auto* window = findParentComponentOfClass<SettingsWindow>();
    auto* editor = closesWith.getComponent();
    const auto* display = window != nullptr && window->isOnDesktop() && editor != nullptr
                              ? juce::Desktop::getInstance().getDisplays().getDisplayForRect (
                                    editor->getTopLevelComponent()->getScreenBounds())
                              : nullptr;
    const int contentWidth = fixed.getWidth() + strip.getWidth();
    const int contentHeight = juce::jmax (fixed.getHeight(), strip.getHeight());

    // The room the view may take, in its own pixels. On the screen it is the free band below the
    // editor when the rows fit there, else the larger of the bands above and below it: the window
    // never covers the decks and the crossfader, so a performer plays on while the chain is open.
    int roomWidth = maximumWidth, roomHeight = maximumHeight, editorWidth = 0;
    juce::Rectangle<int> editorArea, screen;
    bool goesBelow = true;
    if (display != nullptr)
    {
        editorArea = editor->getTopLevelComponent()->getScreenBounds();
        screen = display->userArea;
        const float scale = window->getScale();
        const int chromeWidth = 8, chromeHeight = SettingsWindow::titleBarHeight + 8;
        const int below = screen.getBottom() - editorArea.getBottom(), above = editorArea.getY() - screen.getY();
        goesBelow = below >= (int) std::ceil ((float) contentHeight * scale) + chromeHeight || below >= above;
        roomWidth = juce::jmin (roomWidth, (int) ((float) (screen.getWidth() - chromeWidth) / scale));
        roomHeight = juce::jmin (roomHeight, (int) ((float) ((goesBelow ? below : above) - chromeHeight) / scale));
        // At least as wide as the editor, so the two line up.
        editorWidth = (int) ((float) (editorArea.getWidth() - chromeWidth) / scale);
    }

    // The rows' size, with a scroll bar along each side they overflow.
    int w = juce::jmax (contentWidth, editorWidth), h = contentHeight;
    const bool across = contentWidth > roomWidth;
    if (across)
        h += scrollBarPixels;
    if (h > roomHeight)
    {
        w += scrollBarPixels;
        if (!across && contentWidth + scrollBarPixels > roomWidth)
            h += scrollBarPixels;
    }
    w = juce::jmax (minimumWidth, juce::jmin (w, roomWidth));
    h = juce::jmax (minimumHeight, juce::jmin (h, roomHeight));
    if (getWidth() != w || getHeight() != h)
        setSize (w, h);
    if (display == nullptr)
        return;

    // Where the user left it, unless it now covers the editor or leaves the screen.
    auto area = window->getBounds();
    if (area.intersects (editorArea) || !screen.contains (area))
    {
        area.setPosition (editorArea.getX(), goesBelow ? editorArea.getBottom() : editorArea.getY() - area.getHeight());
        area = area.constrainedWithin (screen);
    }
    if (area != window->getBounds())
        window->setBounds (area);
}

void ChainView::updateTitle()
{
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
        window->setTitle (referencer != nullptr ? referencer->getHostName() : juce::String ("none"));
}

void ChainView::resized()
{
    auto area = getLocalBounds();
    fixed.setBounds (area.removeFromLeft (fixed.getWidth()).withHeight (fixed.getHeight()));
    viewport.setBounds (area);
    resizer.setBounds (getWidth() - 12, getHeight() - 12, 12, 12);
}

void ChainView::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
    if (rows.isEmpty())
    {
        g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.5f));
        g.setFont (juce::Font (13.0f, juce::Font::italic));
        g.drawText ("No effect chain selected", getLocalBounds(), juce::Justification::centred, true);
    }
}
