/*
 * Builds and keeps up to date a row of tabs with matching editors for a processor's modulators,
 * plus the sliders beside them. Two methods carry the state: syncTabs makes the parallel arrays
 * tabs and editors follow the modulator list, and rebuildEditors then brings selection, tint,
 * slider values and layout in line with currentModulatorIndex and parameterIndex. Clicks, list
 * broadcasts and a 100 ms timer all end in one of these two. They call each other, so isSyncing
 * stops the recursion. Index i must mean the same modulator in both arrays, which is why they are
 * moved, filled and trimmed together.
 */
#include "modulation_ui/AutoModLayout.h"

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "widgets/StyleSheet.h"

namespace
{
// A blank modulator counts as inactive even while its enabled flag is set. Painting, editor
// enabling and the press handling all rely on this one test.
bool isActive (const AutoMod& m)
{
    return m.enabled.load() && m.getModType() != blankModulator;
}

// The trace of values in area: pinned to -1..1 vertically, positive output drawn upward.
juce::Path makeTrace (const juce::Array<float>& values, juce::Rectangle<float> area)
{
    juce::Path path;
    // These two empty sub-paths draw nothing but stretch the bounds over the full -1..1 height.
    // Without them the scaling below would blow up a quiet signal until it filled the area.
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);
    for (int i = 0; i < values.size(); ++i)
    {
        // The sign is flipped because y grows downward: 0.5 becomes -0.5 and lands above the
        // middle, 3.0 is pinned to -1. NaN and infinities become 0, so they cannot spoil the
        // path's bounds.
        const float v = std::isfinite (values[i]) ? -juce::jlimit (-1.0f, 1.0f, values[i]) : 0.0f;
        if (i == 0)
            path.startNewSubPath ((float) i, v);
        else
            path.lineTo ((float) i, v);
    }
    const auto b = path.getBounds();
    // Fitting divides by the size of the bounds. With no value or a single one the width is 0, so
    // the trace is cleared and nothing is drawn; two values are the least that give a line.
    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f && !area.isEmpty())
        path.applyTransform (path.getTransformToScaleToFit (area, false));
    else
        path.clear();
    return path;
}
} // namespace

// ---- Tab -------------------------------------------------------------------------------------------

AutoModLayout::ModSelector::ModSelector (AutoMod::Ptr modulatorToShow)
    : juce::TextButton ("mod")
    , modulator (std::move (modulatorToShow))
{
    // With no default style sheet the icon keeps an empty path, and the tab still works without a
    // picture.
    if (auto* laf = StyleSheet::getDefault())
        icon.setPath (laf->icons[0].getPath());
    // The icon is drawn as an outline: its fill is transparent, and paintButton replaces the grey
    // stroke on each repaint to show whether the modulator is active.
    icon.setFill (juce::FillType (juce::Colours::transparentBlack));
    icon.setStrokeFill (juce::FillType (juce::Colours::grey));
    icon.setStrokeType (juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

juce::String AutoModLayout::ModSelector::labelFor (int kind)
{
    switch (kind)
    {
        case lfoModulator:
            return "LFO";
        case envelopeFollowerModulator:
            return "ENV";
        case adsrModulator:
            return "ADSR";
        case stepSequencerModulator:
            return "SEQ";
        case metaModulator:
            return "META";
        case curveModulator:
            return "CURVE";
        default:
            return {};
    }
}

void AutoModLayout::ModSelector::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth();
    const int h = getHeight();
    if (h < 15 || w < 20 || modulator == nullptr)
        return;
    const float W = (float) w;
    const float H = (float) h;
    const bool current = getToggleState();
    const bool active = isActive (*modulator);
    const auto raised = findColour (StyleSheet::raisedColourId);

    if (current)
    {
        g.setGradientFill (
            juce::ColourGradient (raised.withMultipliedBrightness (0.5f), 0.0f, 0.0f, raised, 0.0f, H, false));
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, 4.0f);
        const auto fill = findColour (StyleSheet::fillColourId);
        juce::ColourGradient outline (fill, 0.0f, 0.0f, fill, 0.0f, H, false);
        // The outline is opaque at the top, fades to nothing at 60 % of the height and returns
        // towards the bottom edge.
        outline.addColour (0.6, fill.withAlpha (0.0f));
        g.setGradientFill (outline);
        // The inset of 0.6 is half the stroke width, which keeps the whole 1.2 px line inside the
        // tab.
        g.drawRoundedRectangle (0.6f, 0.6f, W - 1.2f, H - 1.2f, 4.0f, 1.2f);
    }
    else
    {
        g.setColour (raised.withMultipliedBrightness (0.5f));
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, 4.0f);
        // A strip as high as the corner radius covers the two lower corners, so a tab that is not
        // current is rounded at the top and square at the bottom.
        const float bottom = juce::jmin (H, 4.0f);
        g.fillRect (0.0f, H - bottom, W, bottom);
    }

    icon.setStrokeFill (
        juce::FillType (active ? modulator->colour.withAlpha (0.66f) : juce::Colours::white.withAlpha (0.66f)));
    // The icon sits in the middle of the H by H square at the left end, the same square in which
    // pressOnTab takes a press as the enable switch.
    icon.drawWithin (g, { H / 4.0f, H / 4.0f, H / 2.0f, H / 2.0f }, juce::RectanglePlacement::stretchToFit, 0.5f);

    auto text = findColour (StyleSheet::foregroundColourId).withAlpha (current ? 0.66f : 0.33f);
    if (!active)
        text = text.withAlpha (0.5f);
    g.setColour (text);
    g.setFont (12.0f);
    g.drawText (labelFor (modulator->getModType()), h, 0, w - 20, h, juce::Justification::centredLeft, true);

    if (active)
    {
        auto history = modulator->getHistory();
        // Dropping the front half leaves the newer values, so the trace spreads half the history
        // over the right third of the tab. At 83 by 21 px that area starts at x = 55 and is 23 px
        // wide and 17 px high.
        history.removeRange (0, history.size() / 2);
        const auto trace = makeTrace (history, juce::Rectangle<int> ((2 * w) / 3, 2, w / 3 - 4, h - 4).toFloat());
        g.setColour (modulator->colour);
        g.strokePath (trace, juce::PathStrokeType (1.33f));
    }
    else if (current)
    {
        // The X fills the H by H square at the right end, where pressOnTab accepts a press while
        // the modulator is inactive. Light grey means the press resets the modulator to blank,
        // dark grey that it is blank already and the press removes it.
        g.setColour (modulator->getModType() == blankModulator ? juce::Colours::darkgrey : juce::Colours::lightgrey);
        g.setFont (H - 6.0f);
        g.drawText ("X", w - h, 0, h, h, juce::Justification::centred, false);
    }
}

// ---- Rack ------------------------------------------------------------------------------------------

AutoModLayout::AutoModLayout (InternalPlugin* processorToShow, int parameterIndexToShow)
    : parameterIndex (parameterIndexToShow)
    , processor (processorToShow)
    , shared (MySharedData::getInstance())
{
    for (auto* b : { &rightButton, &leftButton })
    {
        b->getProperties().set ("square", true);
        b->getProperties().set ("alwaysOn", true);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkgrey);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        // Both arrows start hidden; resized shows them when there are more tabs than slots.
        addChildComponent (b);
    }
    rightButton.onClick = [this] { scrollRight(); };
    leftButton.onClick = [this] { scrollLeft(); };
    addButton.getProperties().set ("square", true);
    addButton.onClick = [this] { addModulator(); };
    addAndMakeVisible (addButton);

    addAndMakeVisible (parameterSlider);
    parameterSlider.setAlwaysOnTop (true);

    addAndMakeVisible (parameterChooser);
    parameterChooser.setTextWhenNothingSelected ("params");
    if (auto* p = processor.get())
        for (int i = 0; i < p->getNumParams(); ++i)
            if (auto* param = p->getParam (i))
                parameterChooser.addItem (param->getName (10), i + 1);
    parameterChooser.onChange = [this] { chooseParameter (parameterChooser.getSelectedItemIndex()); };
    parameterChooser.setAlwaysOnTop (true);

    addAndMakeVisible (depthSlider);
    depthSlider.onValueChange = [this] { depthMoved(); };

    // The posted call runs from a later message, by which time the rack may have been deleted. The
    // weak reference then yields null and the call does nothing.
    juce::WeakReference<AutoModLayout> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* rack = self.get())
            {
                // Opening the rack counts as touching its parameter, so the rack does not jump to
                // whichever parameter was touched before it opened.
                rack->chooseParameter (rack->parameterIndex);
                rack->syncTabs();
            }
        });

    // No notification is sent here, since onChange would run chooseParameter in the middle of
    // construction.
    parameterChooser.setSelectedItemIndex (parameterIndex, juce::dontSendNotification);
    // With modulators present this finds no tabs yet, goes through syncTabs to create them and
    // comes back to finish the update.
    rebuildEditors();
    setSize (430, 210);
    if (auto* p = processor.get())
    {
        p->addChangeListener (this);
        p->modulators.modulatorListChanged.addChangeListener (this);
    }
    removeMouseListener (this);
    // Listening to nested children as well brings presses on the tabs, which are child buttons, to
    // this rack's mouseDown.
    addMouseListener (this, true);
    startTimer (100);
    rebuildEditors();
}

AutoModLayout::~AutoModLayout()
{
    // The timer stops first, so that no tick can reach tabs or editors while they are being torn
    // down.
    stopTimer();
    removeMouseListener (this);
    // A processor that has already gone leaves nothing to deregister from.
    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->modulators.modulatorListChanged.removeChangeListener (this);
    }
    // Members are destroyed in reverse order of declaration, so placeholderParameter goes before
    // parameterSlider. Detaching the slider here keeps it from pointing at a destroyed parameter.
    parameterSlider.setParameter (nullptr, false);
    const juce::ScopedLock sl (tabLock);
    tabs.clear();
    editors.clear();
}

InternalPlugin* AutoModLayout::getModulatorOwner() const
{
    return processor.get();
}

int AutoModLayout::getNumTabs() const
{
    const juce::ScopedLock sl (tabLock);
    return tabs.size();
}

AutoModLayout::ModSelector* AutoModLayout::getTab (int i) const
{
    const juce::ScopedLock sl (tabLock);
    // An index out of range gives null. The rack keeps ownership, and the pointer may dangle after
    // the next syncTabs, so it must not be stored.
    return tabs[i];
}

juce::Component* AutoModLayout::getEditor (int i) const
{
    return editors[i];
}

// ---- Handlers --------------------------------------------------------------------------------------

void AutoModLayout::scrollRight()
{
    // Scrolling stops once the last tab is in the last slot: with 6 tabs and 4 slots the offset
    // goes no further than 2.
    if (tabScrollOffset + visibleSlots (getWidth()) < getNumTabs())
        ++tabScrollOffset;
    resized();
}

void AutoModLayout::scrollLeft()
{
    if (tabScrollOffset > 0)
        --tabScrollOffset;
    resized();
}

void AutoModLayout::addModulator()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;
    p->createModulator (blankModulator);
    // Selects the last modulator in the list. The tab count no longer matches, so rebuildEditors
    // goes through syncTabs, which makes the new tab and editor.
    currentModulatorIndex = p->getNumModulators() - 1;
    rebuildEditors();
}

void AutoModLayout::selectTab (int i)
{
    currentModulatorIndex = i;
    rebuildEditors();
}

void AutoModLayout::chooseParameter (int index)
{
    auto* p = processor.get();
    if (p == nullptr)
        return;
    // The timer follows the last touched parameter. Recording the choice here keeps the next tick
    // from switching back to the one touched before; an index out of range records null, which the
    // timer ignores.
    shared->setLastTouchedParameter (juce::isPositiveAndBelow (index, p->getNumParams()) ? p->getParam (index)
                                                                                         : nullptr);
    parameterIndex = index;
    parameterChooser.setSelectedItemIndex (index, juce::dontSendNotification);
    rebuildEditors();
}

void AutoModLayout::depthMoved()
{
    // The slider works in percent and the stored scalar in fractions, so 25 is stored as 0.25.
    // rebuildEditors applies the inverse factor when it reads the value back.
    if (auto* param = parameterSlider.getParameter())
        if (auto* values = param->getValueObject())
            values->setModScalar (currentModulatorIndex, (float) depthSlider.getValue() / 100.0f);
    repaint();
}

// ---- Synchronisation -------------------------------------------------------------------------------

void AutoModLayout::rebuildEditors()
{
    auto* p = processor.get();
    if (p == nullptr)
    {
        // The processor is gone: nothing here may be touched any more; the overlay closes.
        stopTimer();
        setVisible (false);
        return;
    }
    // A busy processor leaves the display as it is. If the number of tabs is out of date by then,
    // the timer notices and starts another synchronisation.
    if (p->isBusy())
        return;

    const int count = p->getNumModulators();
    if (count > 0)
    {
        // Wraps the index into 0..count-1, also for negative values: with 3 modulators, 3 becomes
        // 0 and -1 becomes 2. The selection therefore stays valid after a removal.
        currentModulatorIndex = ((currentModulatorIndex % count) + count) % count;
        if (auto m = p->getModulator (currentModulatorIndex))
        {
            // The shift is the distance from the theme's seed hue to the modulator's hue, so a
            // seed hue of 0.1 and a modulator hue of 0.6 give 0.5. This tints the rack to match
            // the current modulator.
            const float seedHue =
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId).getHue();
            setColourShift (m->colour.getHue() - seedHue, 1.01f);
            shiftColours();
            depthSlider.setModulator (m);
        }
    }

    // syncTabs ends by calling this method again. During that nested call isSyncing is still set,
    // so even a count that has changed in the meantime falls through to the update below instead
    // of starting another round.
    if (getNumTabs() != count && !isSyncing)
    {
        syncTabs();
        return;
    }

    if (!juce::isPositiveAndBelow (parameterIndex, p->getNumParams()) || p->getParam (parameterIndex) == nullptr)
    {
        // The slider is given a stand-by parameter when the index names none, such as -1. It is
        // created on first use and kept as a member because the slider is handed a bare pointer to
        // it.
        if (placeholderParameter == nullptr)
            placeholderParameter = std::make_unique<MidiParam> ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
        parameterSlider.setParameter (placeholderParameter.get(), false);
        parameterSlider.setNameAndRelabel ("none");
    }
    else
    {
        auto* param = p->getParam (parameterIndex);
        if (parameterSlider.getParameter() != param)
            parameterSlider.setParameter (param, false);
        parameterSlider.setNameAndRelabel (param->getName (10));
        if (auto* values = param->getValueObject())
            depthSlider.setValue (values->getModScalar (currentModulatorIndex) * 100.0, juce::dontSendNotification);
    }

    {
        const juce::ScopedLock sl (tabLock);
        // Bounded by both arrays, as a count that changed during a synchronisation can still
        // differ from the processor's.
        for (int i = 0; i < editors.size() && i < tabs.size(); ++i)
        {
            const bool current = i == currentModulatorIndex;
            auto* editor = editors[i];
            editor->setVisible (current);
            auto* m = tabs[i]->modulator.get();
            // The editor of a blank modulator keeps its enabled state, although isActive is false
            // for it. For other kinds the editor follows the enable switch.
            if (m != nullptr && m->getModType() != blankModulator && editor->isEnabled() != isActive (*m))
                editor->setEnabled (isActive (*m));
            tabs[i]->setToggleState (current, juce::dontSendNotification);
            // The tab takes over its editor's explicit colours, and so does the depth slider for
            // the current one, so that all three match.
            editor->copyAllExplicitColoursTo (*tabs[i]);
            if (current)
                editor->copyAllExplicitColoursTo (depthSlider);
            tabs[i]->repaint();
        }
    }
    resized();
    repaint();
}

void AutoModLayout::syncTabs()
{
    auto* p = processor.get();
    if (p == nullptr || isSyncing)
        return;
    const juce::ScopedValueSetter<bool> guard (isSyncing, true);

    // The snapshot holds counted references, so the modulators in it stay alive through this
    // method even if another thread changes the list.
    const auto snapshot = p->modulators.getSnapshot();
    // After step i, positions 0 to i agree with the snapshot. With tabs A B C and a list B C, B
    // moves to the front (B A C), then C to the second place (B C A), and the leftover A is
    // trimmed below.
    for (int i = 0; i < snapshot.size(); ++i)
    {
        auto* m = snapshot.getObjectPointerUnchecked (i);
        int found = -1;
        {
            const juce::ScopedLock sl (tabLock);
            for (int j = 0; j < tabs.size(); ++j)
                if (tabs[j]->modulator.get() == m)
                {
                    found = j;
                    break;
                }
        }
        if (found == i)
            continue;
        if (found >= 0)
        {
            const juce::ScopedLock sl (tabLock);
            tabs.move (found, i);
            editors.move (found, i);
            continue;
        }
        auto* tab = new ModSelector (m);
        // The editor is created before tabLock is taken, so the lock covers just the two
        // insertions.
        auto editor = m->createEditor();
        {
            const juce::ScopedLock sl (tabLock);
            tabs.insert (i, tab);
            editors.insert (i, editor.release());
        }
        addAndMakeVisible (tab);
        // Added hidden; rebuildEditors shows the editor of the current modulator.
        addChildComponent (editors[i]);
    }

    while (getNumTabs() > snapshot.size())
    {
        // Both objects outlive the locked block, so they are detached and deleted with the lock
        // released. The editor, declared last, is destroyed first, while the tab's reference still
        // keeps the modulator alive.
        std::unique_ptr<ModSelector> tab;
        std::unique_ptr<juce::Component> editor;
        {
            const juce::ScopedLock sl (tabLock);
            tab.reset (tabs.removeAndReturn (tabs.size() - 1));
            editor.reset (editors.removeAndReturn (editors.size() - 1));
        }
        removeChildComponent (tab.get());
        if (editor != nullptr)
            removeChildComponent (editor.get());
    }

    for (int i = 0; i < getNumTabs(); ++i)
    {
        auto* tab = getTab (i);
        if (tab->getParentComponent() != this)
            addAndMakeVisible (tab);
        tab->setColour (juce::TextButton::buttonColourId, snapshot[i]->colour);
        // The handler captures a position, so it is set again after each synchronisation. A tab
        // that had moved would otherwise select whatever now stands at its old place.
        tab->onClick = [this, i] { selectTab (i); };
    }

    rebuildEditors();
}

// ---- Layout and painting ---------------------------------------------------------------------------

void AutoModLayout::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int visible = visibleSlots (W);
    // The right-hand column takes 70 px and a gap of 4. A rack 430 px wide leaves 356 px for 4
    // slots, 89 px each before the buttons take their part.
    const int avail = W - 70 - 4;
    const int numTabs = getNumTabs();
    float tabWidth = visible > 0 ? (float) avail / (float) visible : 0.0f;
    int xOffset = 0;

    if (visible > 0 && numTabs > visible)
    {
        leftButton.setVisible (tabScrollOffset != 0);
        if (leftButton.isVisible())
        {
            leftButton.setBounds (0, 0, 15, 20);
            // Room for a button is taken evenly from the visible slots. With both arrows showing
            // at 430 px, each slot shrinks by 3.75 twice, from 89 to 81.5 px.
            tabWidth -= 15.0f / (float) visible;
            xOffset = 15;
        }
        rightButton.setVisible (tabScrollOffset + visible < numTabs);
        if (rightButton.isVisible())
        {
            rightButton.setBounds (avail - 15 - 4, 0, 15, 20);
            tabWidth -= 15.0f / (float) visible;
            // While more tabs follow on the right, the arrow takes the place of the add button,
            // which returns once the list is scrolled to its end.
            addButton.setVisible (false);
        }
        else
        {
            addButton.setVisible (true);
            tabWidth -= 22.0f / (float) visible;
        }
    }
    else if (visible > 0)
    {
        addButton.setVisible (true);
        // With all tabs fitting, just the add button needs room: 22 px over 4 slots turns 89 into
        // 83.5 px.
        tabWidth -= 22.0f / (float) visible;
    }

    juce::Component* lastTab = nullptr;
    {
        const juce::ScopedLock sl (tabLock);
        for (int i = 0; i < tabs.size(); ++i)
        {
            const bool shown = visible > 0 && i >= tabScrollOffset && i < tabScrollOffset + visible;
            tabs[i]->setVisible (shown);
            if (shown)
            {
                tabs[i]->setBounds ((int) ((float) (i - tabScrollOffset) * tabWidth + (float) xOffset), 0,
                                    (int) (tabWidth - 1.0f), 21);
                lastTab = tabs[i];
            }
            if (auto* editor = editors[i])
                editor->setBounds (4, 28, juce::jmax (0, avail - 8), juce::jmax (0, H - 20 - 16));
        }
    }
    if (lastTab != nullptr)
        addButton.setBounds (lastTab->getRight() + 2, 0, 20, 20);
    else
        addButton.setBounds (2, 0, 20, 20);

    parameterChooser.setBounds (avail + 4, 4, 66, 20);
    const int top = parameterChooser.getBottom() + 4;
    depthSlider.setBounds (avail + 4, top, 20, juce::jmax (0, H - 4 - top));
    parameterSlider.setBounds (W - 24, top, 20, juce::jmax (0, H - 4 - top));
}

void AutoModLayout::paint (juce::Graphics& g)
{
    shiftColours();
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    g.fillAll (findColour (StyleSheet::panelColourId));

    const juce::ScopedLock sl (tabLock);
    if (tabs.isEmpty())
        return;
    // A repaint can arrive before rebuildEditors has wrapped the index, so it is clamped here
    // before the editor lookup.
    if (currentModulatorIndex > editors.size() - 1)
        currentModulatorIndex = juce::jmax (0, editors.size() - 1);
    const float x0 = W - 70.0f - 4.0f;
    auto c = findColour (StyleSheet::raisedColourId);
    if (auto* editor = editors[currentModulatorIndex])
        c = editor->findColour (StyleSheet::raisedColourId);

    const float top = (float) tabs[0]->getBottom();
    juce::ColourGradient gradient (c, 0.0f, top, c.withMultipliedBrightness (0.2f).withAlpha (0.5f), 0.0f, H / 2.0f,
                                   false);
    // The first editor stands for the current one here, as resized gives them equal bounds. The
    // backdrop reaches 8 px beyond them on each side.
    if (auto* first = editors[0])
    {
        g.setGradientFill (gradient);
        g.fillRect (first->getBounds().expanded (8));
    }

    juce::ColourGradient frame (c.withMultipliedLightness (1.5f), 0.0f, top, c.withMultipliedBrightness (0.33f), 0.0f,
                                H / 2.0f, false);
    frame.addColour (0.25, c.withMultipliedBrightness (0.66f));
    g.setGradientFill (frame);
    g.drawRoundedRectangle (x0, 0.0f, W - x0, H, 4.0f, 1.5f);

    // A translucent layer over the right-hand column, in the same colour as its frame, drawn
    // behind the chooser and sliders because children paint after their parent.
    juce::ColourGradient glass (c.withAlpha (0.45f), 0.0f, top, c.withAlpha (0.15f), 0.0f, H / 2.0f, false);
    glass.addColour (0.25, c.withAlpha (0.35f));
    g.setGradientFill (glass);
    g.fillRoundedRectangle (x0, 0.0f, W - x0, H, 4.0f);
}

// ---- Mouse, timer, broadcasts ----------------------------------------------------------------------

void AutoModLayout::mouseDown (const juce::MouseEvent& e)
{
    int index = -1;
    ModSelector* tab = nullptr;
    {
        const juce::ScopedLock sl (tabLock);
        // Climbs from the pressed component towards the rack, so a press on something inside a tab
        // still counts as a press on that tab.
        for (auto* c = e.originalComponent; c != nullptr && c != this && index < 0; c = c->getParentComponent())
            for (int i = 0; i < tabs.size(); ++i)
                if (tabs[i] == c)
                {
                    index = i;
                    tab = tabs[i];
                    break;
                }
    }
    // A press acts on the squares just when its tab is already current. The first press on another
    // tab merely selects it, through the button's own click, and cannot switch the modulator by
    // accident.
    if (tab == nullptr || !tab->getToggleState())
        return;
    pressOnTab (index, e.getEventRelativeTo (tab).getPosition());
}

void AutoModLayout::pressOnTab (int i, juce::Point<int> where)
{
    auto* p = processor.get();
    auto* tab = getTab (i);
    if (p == nullptr || tab == nullptr || tab->modulator == nullptr)
        return;
    // A counted copy keeps the modulator alive to the end, even if the calls below lead to its tab
    // being deleted.
    auto m = tab->modulator;
    const int H = tab->getHeight();
    const int W = tab->getWidth();
    if (where.x <= H)
    {
        const bool now = !(m->enabled.load() && m->getModType() != blankModulator);
        // The exchange returns the old flag, so listeners are told just when it really changed.
        // Pressing a blank modulator sets the flag, yet it stays inactive until it has a kind.
        if (m->enabled.exchange (now) != now)
            m->sendChangeMessage();
    }
    // Removal takes two presses on the X: the first turns the inactive modulator blank, the second
    // removes it. On a tab 82 px wide and 21 high, the X reacts from x = 61.
    if (!isActive (*m) && where.x >= W - H)
    {
        // The modulator must still be the one at this position; a stale tab changes nothing.
        const int index = p->indexOfModulator (m.get());
        if (index < 0)
            return;
        if (m->getModType() != blankModulator)
            p->setModulatorType (index, blankModulator);
        else
            p->removeModulatorFromParams (index);
    }
    rebuildEditors();
}

void AutoModLayout::timerCallback()
{
    auto* p = processor.get();
    if (p == nullptr)
    {
        // With the processor gone, rebuildEditors hides the rack and stops this timer.
        rebuildEditors();
        return;
    }

    // Follows the parameter touched last if it belongs to this processor. One from elsewhere
    // matches nothing in the loop and leaves the selection alone.
    if (auto* touched = shared->getLastTouchedParameter())
    {
        for (int i = 0; i < p->getNumParams(); ++i)
            if (p->getParam (i) == touched)
            {
                if (i != parameterIndex)
                {
                    parameterIndex = i;
                    parameterChooser.setSelectedItemIndex (i, juce::dontSendNotification);
                    rebuildEditors();
                }
                break;
            }
    }

    bool stale = getNumTabs() != p->getNumModulators();
    juce::ReferenceCountedArray<AutoMod> snapshot;
    // If the list's lock is taken, the identity check is skipped and left to a later tick, so the
    // message thread does not wait here.
    if (!stale && p->modulators.tryGetSnapshot (snapshot))
    {
        const juce::ScopedLock sl (tabLock);
        for (int i = 0; i < snapshot.size() && !stale; ++i)
        {
            // Equal counts can hide a replaced or reordered modulator, so identities are compared
            // position by position. The current editor must also be visible, have a size and not
            // be faded out; otherwise a synchronisation restores the layout.
            auto* editor = editors[i];
            if (editor == nullptr || tabs[i] == nullptr || tabs[i]->modulator.get() != snapshot[i].get())
                stale = true;
            else if (i == currentModulatorIndex && (!editor->isVisible() || editor->getWidth() == 0 ||
                                                    editor->getHeight() == 0 || editor->getAlpha() < 0.1f))
                stale = true;
        }
    }
    if (stale)
        syncTabs();
}

void AutoModLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = processor.get();
    // The rack also listens to the processor itself, but those messages have no effect here; just
    // a change of the modulator list starts a synchronisation.
    if (p != nullptr && source == &p->modulators.modulatorListChanged)
        syncTabs();
}
