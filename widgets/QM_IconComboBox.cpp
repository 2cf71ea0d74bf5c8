/*
 * Keeps a list of icons with a parallel list of ids and lets the user pick one from a pop-up menu.
 * mouseDown opens the menu asynchronously, its result goes through handleMenuResult to
 * setSelectedIndex, and there the index is stored and the change announced. Indexes count from 0,
 * but menu results count from 1.
 */
#include "widgets/QM_IconComboBox.h"

#include "widgets/CustomMenuItem.h"
#include "widgets/StyleSheet.h"

QM_IconComboBox::QM_IconComboBox (juce::String name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

QM_IconComboBox::~QM_IconComboBox() = default;

void QM_IconComboBox::addIcon (const juce::DrawablePath& icon, int itemId)
{
    auto* copy = icons.add (new juce::DrawablePath());
    copy->setPath (icon.getPath());
    copy->setFill (icon.getFill());
    copy->setStrokeFill (icon.getStrokeFill());
    copy->setStrokeType (icon.getStrokeType());
    // The copy is already in the list, so the first icon added with -1 gets id 1.
    itemIds.add (itemId == -1 ? icons.size() : itemId);
}

void QM_IconComboBox::setSelectedIndex (int index)
{
    if (index == selectedIndex)
        return;
    // Stored before the callbacks run, so onChange can already read the new index.
    selectedIndex = index;
    if (onChange)
        onChange();
    sendChangeMessage();
    repaint();
}

void QM_IconComboBox::setSelectedId (int itemId)
{
    setSelectedIndex (itemIds.indexOf (itemId));
}

juce::PopupMenu QM_IconComboBox::buildMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < icons.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (*icons[i], juce::String(), false), nullptr,
                            "title");
    return menu;
}

void QM_IconComboBox::handleMenuResult (int result)
{
    // Without the test for 0, dismissing the menu would select index -1 and blank the box.
    if (result == 0 || result - 1 == selectedIndex)
        return;
    setSelectedIndex (result - 1);
}

void QM_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    // The box may be deleted while the menu is open; the callback then finds null and does
    // nothing.
    juce::Component::SafePointer<QM_IconComboBox> self (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (this)
                                   .withMinimumWidth (getWidth())
                                   .withMaximumNumColumns (1)
                                   .withStandardItemHeight (getMenuItemHeight()),
                               [self] (int result)
                               {
                                   if (auto* box = self.getComponent())
                                       box->handleMenuResult (result);
                               });
}

void QM_IconComboBox::paint (juce::Graphics& g)
{
    shiftColours();
    const int width = getWidth();
    const int height = getHeight();
    if (width < 10 || height < 10)
        return;

    g.setColour (findColour (StyleSheet::insetColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 0.0f);

    if (height >= 6 && juce::isPositiveAndBelow (selectedIndex, icons.size()))
        icons[selectedIndex]->drawWithin (
            g, { 4.0f, 4.0f, (float) juce::jmax (width - 8, 0), (float) juce::jmax (height - 8, 0) },
            juce::RectanglePlacement::stretchToFit, 1.0f);
}

void QM_IconComboBox::limitHeight()
{
    // setSize calls resized again, but the second pass finds the height within the limit and
    // stops: 100 by 80 becomes 100 by 50.
    if ((float) getHeight() > (float) getWidth() * 0.5f)
        setSize (getWidth(), (int) ((float) getWidth() * 0.5f));
}

void QM_IconComboBox::resized()
{
    limitHeight();
}
