/*
 * Shows either a list of section buttons or the component of one section, and content decides
 * which: null means the list. A click on a section button asks the referencer's current chain for
 * that section's component and setContent() takes it over; the back button or a delete key returns
 * to the list through clearContent(). resized() lays out both states and may itself change the
 * width to suit what is shown.
 */
#include "editor/ControlsContainer.h"

#include "widgets/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int backIcon = 24;
const juce::String listName = "Control";
} // namespace

ControlsContainer::ControlsContainer (EffectsHost* chain)
    : DynamicControl ("Controls", chain)
{
    setName (listName);
    setColourShift (0.03f, 1.06f);
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    addAndMakeVisible (backButton);
    backButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight |
                                  juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    backButton.addListener (this);
    if (auto icon = StyleSheet::copyDefaultIcon (backIcon))
        backButton.setImages (icon.get(), nullptr, nullptr, nullptr, icon.get());
    backButton.toFront (false);
    backButton.setWantsKeyboardFocus (false);
    addKeyListener (this);
    expandedWidth = 120;

    if (chain != nullptr)
    {
        const auto names = chain->getSectionNames();
        auto* colourSource =
            getParentComponent() != nullptr ? getParentComponent() : static_cast<juce::Component*> (this);
        const auto base = colourSource->findColour (StyleSheet::fillColourId).withSaturation (0.2f);
        // A button's position in sectionButtons is its section's index in the chain, which
        // buttonClicked() relies on, so keep the two in the same order. Each button's hue moves on
        // by 0.02: the fourth is shifted by 0.06.
        for (int i = 0; i < names.size(); ++i)
        {
            auto* b = sectionButtons.add (new juce::TextButton (names[i]));
            b->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
            b->addListener (this);
            b->setWantsKeyboardFocus (false);
            const auto hue = base.withRotatedHue (0.02f * (float) i);
            b->setColour (juce::TextButton::buttonColourId, hue.withMultipliedBrightness (0.8f));
            b->setColour (juce::TextButton::buttonOnColourId, hue);
            addAndMakeVisible (b);
        }
    }
    // The referencer is used without a null check here, in the destructor and on clicks, so it
    // must exist even when chain is null.
    referencer->addChangeListener (this);
    setSize (120, 150);
}

ControlsContainer::~ControlsContainer()
{
    referencer->removeChangeListener (this);
    removeKeyListener (this);
    content.reset();
}

void ControlsContainer::buttonClicked (juce::Button* button)
{
    if (button == &backButton)
    {
        clearContent();
        resized();
        return;
    }
    const int index = sectionButtons.indexOf (static_cast<juce::TextButton*> (button));
    // Looked up on each click rather than kept, since the referencer may have no host by now; the
    // click is then ignored.
    auto* chain = referencer->getHost();
    if (index < 0 || chain == nullptr)
        return;
    setContent (chain->createSectionComponent (index));
}

// Takes ownership of c and deletes the section shown before. Null changes nothing, so whatever was
// showing stays.
void ControlsContainer::setContent (juce::Component* c)
{
    if (c == nullptr)
        return;
    setComponentID (c->getName());
    c->setFocusContainerType (FocusContainerType::focusContainer);
    c->setWantsKeyboardFocus (true);
    setName (c->getName());
    if (content != nullptr)
        removeChildComponent (content.get());
    content.reset (c);
    addAndMakeVisible (c);
    setSize (c->getWidth() + 25, getHeight());
    // Hands down just the colours set on this container itself; for the others c keeps its own
    // lookup.
    for (const int id : paletteIds)
        if (isColourSpecified (id))
            c->setColour (id, findColour (id));
    // setSize() calls resized() only when the size really changes, so a section that leaves the
    // width as it was would otherwise not be laid out.
    resized();
}

void ControlsContainer::clearContent()
{
    if (content != nullptr)
        removeChildComponent (content.get());
    content.reset();
    setName (listName);
    resized();
    repaint();
}

void ControlsContainer::mouseDown (const juce::MouseEvent& e)
{
    DynamicControl::mouseDown (e);
}

void ControlsContainer::resized()
{
    layOutFrame();
    const int w = getWidth(), h = getHeight();
    const int n = sectionButtons.size();
    if (content == nullptr)
    {
        // Without sections there is nothing to place, and going on would divide by zero below.
        if (n == 0)
            return;
        backButton.setSize (0, 0);
        const int rowHeight = juce::jlimit (minButtonHeight, maxButtonHeight, h / n);
        const int avail = h - 20 - 4;
        // At least one button per column, however low the container.
        const int perColumn = juce::jmax (1, avail / rowHeight);
        // Stretches the rows to fill the column. With h = 230, avail is 206; a rowHeight of 40
        // would give 5 per column and r = 41.2, so button 7 lands in column 1, row 2, at y = 102.
        const float r = (float) avail / (float) perColumn;
        for (int i = 0; i < n; ++i)
        {
            auto* b = sectionButtons[i];
            b->setBounds (buttonWidth * (i / perColumn) + 20, (int) ((float) (i % perColumn) * r + 20.0f), buttonWidth,
                          (int) r);
            b->setVisible (w > 50);
        }
        // Fits the width to the last column, which re-enters resized(). That ends after one round:
        // the columns depend on the height alone, so the second pass asks for the same width. At
        // 25 pixels or less the width is left as it is, so a container folded that narrow doesn't
        // spring open.
        if (w > 25)
            setSize (sectionButtons.getLast()->getRight() + 20, h);
        return;
    }
    backButton.setBounds (w - 15 - 2, 2, 15, 15);
    content->setBounds (20, 20, w - 30, h - 25);
    if (w > 50 && w < content->getWidth() + 25)
        setSize (content->getWidth() + 20, h);
    for (auto* b : sectionButtons)
        b->setVisible (false);
}

juce::String ControlsContainer::getTooltip()
{
    // The cast gives null when no section is open, so the container's own tooltip serves the list
    // too.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (content.get()))
        return client->getTooltip();
    return DynamicControl::getTooltip();
}

bool ControlsContainer::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (originatingComponent != this || !isDeleteKey (key))
        return false;
    // The first press closes an open section; only one made on the list can ask for removal, and
    // not while the direct parent is a CollapsingRowUI, as the strips of ChainView are. The key
    // counts as handled even when nothing happens.
    if (content != nullptr)
        clearContent();
    else if (dynamic_cast<CollapsingRowUI*> (getParentComponent()) == nullptr)
        requestRemoval();
    return true;
}
