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
        return open (top->referencer, opener);
    }

    EffectsHost* chain = processor.getEffectsHost();
    if (auto* player = dynamic_cast<SamplePlayer*> (&processor))
        chain = &player->getPlayerChain();
    if (chain == nullptr)
        return nullptr;
    return open (new EffectsReferencer (chain), opener);
}

SettingsWindow* ChainView::open (EffectsReferencer::Ptr toFollow, juce::Component& opener)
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

    // As wide as the window it opens from, right under it, on the same display.
    const auto area = editor->getTopLevelComponent()->getScreenBounds();
    view->setSize (juce::jlimit (minimumWidth, maximumWidth, area.getWidth() - 8), view->getHeight());
    auto* window = new SettingsWindow (toFollow->getHostName(), view, 1.0f);
    auto place = window->getBounds().withPosition (area.getX(), area.getBottom());
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area))
        place = place.constrainedWithin (display->userArea);
    window->setBounds (place);
    SettingsWindow::popOutToDesktop (window);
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
    rows.add (c);
    strip.addAndMakeVisible (c);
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
    if (row == nullptr || !rows.contains (row))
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
            int x = gap, bottom = 0;
            for (auto* row : rows)
            {
                if (row->getPosition() != juce::Point<int> (x, gap))
                    row->setTopLeftPosition (x, gap);
                x += row->getWidth() + gap;
                bottom = juce::jmax (bottom, row->getBottom());
            }
            if (addSlotButton.isVisible())
            {
                addSlotButton.setBounds (x, gap, addSlotWidth, rowHeight);
                x += addSlotWidth + gap;
            }
            strip.setSize (x, bottom + gap);
        } while (layOutAgain);
    }
    growToFit();
}

void ChainView::growToFit()
{
    // Taller rows (an effect's panel) make the view taller, up to its limit; it never shrinks by
    // itself, so the window does not jump while slots are loaded and cleared.
    const int wanted = juce::jmin (maximumHeight, strip.getHeight() + scrollBarPixels);
    if (getHeight() >= wanted)
        return;
    setSize (getWidth(), wanted);
    auto* window = findParentComponentOfClass<SettingsWindow>();
    if (window == nullptr || !window->isOnDesktop())
        return;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getBounds()))
    {
        const auto kept = window->getBounds().constrainedWithin (display->userArea);
        if (kept != window->getBounds())
            window->setBounds (kept);
    }
}

void ChainView::updateTitle()
{
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
        window->setTitle (referencer != nullptr ? referencer->getHostName() : juce::String ("none"));
}

void ChainView::resized()
{
    viewport.setBounds (getLocalBounds());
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
