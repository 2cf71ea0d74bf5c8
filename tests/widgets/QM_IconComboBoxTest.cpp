/*
 * Checks the icon combo box through its selection, its menu and its painting, and the menu item
 * that draws one icon. Picks go in through handleMenuResult without a menu on screen, and the
 * tests count both ways the box reports a change: the onChange callback, which runs at once, and
 * the change message, which has to be dispatched. Painting is judged by the number of colours in a
 * rendered image.
 */
#include "widgets/CustomMenuItem.h"
#include "widgets/QM_IconComboBox.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// How many distinct colours an image holds (a plain fill has one).
int countColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    // The border is left out: the fill's anti-aliased edge is not part of the picture.
    for (int y = 2; y < image.getHeight() - 2; ++y)
        for (int x = 2; x < image.getWidth() - 2; ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

// The stroke of 6 is much thicker than the single pixel a menu item draws with, so the menu item
// test can see that it was replaced.
juce::DrawablePath thickCross()
{
    juce::DrawablePath icon;
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (10.0f, 10.0f);
    p.startNewSubPath (10.0f, 0.0f);
    p.lineTo (0.0f, 10.0f);
    icon.setPath (p);
    icon.setStrokeFill (juce::Colours::white);
    icon.setStrokeThickness (6.0f);
    return icon;
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class IconComboBox : public testing::Test
{
protected:
    IconComboBox()
    {
        box.setSize (100, 40);
        for (int i = 0; i < 3; ++i)
            box.addIcon (thickCross(), -1);
        box.onChange = [this] { ++onChangeCalls; };
        box.addChangeListener (&changes);
    }
    // The body runs before the members are destroyed, and the counter goes before the box, so the
    // box must let go of it here.
    ~IconComboBox() override { box.removeChangeListener (&changes); }

    // Change messages are delivered asynchronously; the box's own dispatch makes them count now.
    int changeMessages()
    {
        box.dispatchPendingMessages();
        return changes.count;
    }

    QM_IconComboBox box{ "filter type" };
    ChangeCounter changes;
    int onChangeCalls = 0;
};
} // namespace

// An id of -1 is replaced by the position counted from one, while 42 is kept as given. An id that
// no icon has, such as 7, clears the selection to index -1.
TEST_F (IconComboBox, MinusOneIdsArePositionsFromOne)
{
    box.addIcon (thickCross(), 42);
    EXPECT_EQ (box.getItemIds(), juce::Array<int> ({ 1, 2, 3, 42 }));
    box.setSelectedId (42);
    EXPECT_EQ (box.getSelectedIndex(), 3);
    box.setSelectedId (7);
    EXPECT_EQ (box.getSelectedIndex(), -1);
}

TEST_F (IconComboBox, MenuListsEveryIconAndAPickChangesTheSelectionOnce)
{
    auto menu = box.buildMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    int count = 0;
    while (it.next())
    {
        ++count;
        EXPECT_EQ (it.getItem().itemID, count);
        EXPECT_NE (dynamic_cast<CustomMenuItem*> (it.getItem().customComponent.get()), nullptr);
    }
    EXPECT_EQ (count, 3);

    // Id 3 is the third icon, index 2.
    box.handleMenuResult (3);
    EXPECT_EQ (box.getSelectedIndex(), 2);
    EXPECT_EQ (onChangeCalls, 1);
    EXPECT_EQ (changeMessages(), 1);

    // The item already selected, and a dismissed menu, change nothing and tell nobody.
    box.handleMenuResult (3);
    box.handleMenuResult (0);
    EXPECT_EQ (box.getSelectedIndex(), 2);
    EXPECT_EQ (onChangeCalls, 1);
    EXPECT_EQ (changeMessages(), 1);
}

TEST_F (IconComboBox, PaintsTheIconOnlyForAValidSelection)
{
    box.setSelectedIndex (0);
    EXPECT_GT (countColours (render (box)), 1);

    // Index -1 is a valid way to select nothing: the box paints its plain fill, a single colour.
    box.setSelectedIndex (-1);
    EXPECT_EQ (countColours (render (box)), 1);

    QM_IconComboBox empty ("empty");
    empty.setSize (100, 40);
    EXPECT_EQ (countColours (render (empty)), 1);
    EXPECT_EQ (empty.buildMenu().getNumItems(), 0);
}

namespace
{
struct SizeCase
{
    int width, height, expectedHeight;
};

class IconComboBoxSize : public testing::TestWithParam<SizeCase>
{
};
} // namespace

// The limit is half the width in whole pixels: 101 / 2 gives 50, so a height of 51 is cut to 50.
// Lower heights, such as 30 at a width of 100, are kept.
TEST_P (IconComboBoxSize, IsNeverTallerThanHalfItsWidth)
{
    QM_IconComboBox box ("box");
    box.setSize (GetParam().width, GetParam().height);
    EXPECT_EQ (box.getWidth(), GetParam().width);
    EXPECT_EQ (box.getHeight(), GetParam().expectedHeight);
}

INSTANTIATE_TEST_SUITE_P (Layouts, IconComboBoxSize,
                          testing::Values (SizeCase{ 100, 80, 50 }, SizeCase{ 100, 50, 50 }, SizeCase{ 100, 30, 30 },
                                           SizeCase{ 101, 51, 50 }));

namespace
{
struct ItemHeightCase
{
    int boxHeight, itemHeight;
};

class IconComboBoxMenuHeight : public testing::TestWithParam<ItemHeightCase>
{
};
} // namespace

// The box height is clamped: 8 and 11 become 12, 18 stays, 25 and 60 become 24. The width of 200
// allows heights up to 100, so the box's own limit on its height does not interfere.
TEST_P (IconComboBoxMenuHeight, KeepsTheBoxHeightWithinTwelveToTwentyFour)
{
    QM_IconComboBox box ("box");
    box.setSize (200, GetParam().boxHeight);
    EXPECT_EQ (box.getMenuItemHeight(), GetParam().itemHeight);
}

INSTANTIATE_TEST_SUITE_P (Heights, IconComboBoxMenuHeight,
                          testing::Values (ItemHeightCase{ 8, 12 }, ItemHeightCase{ 11, 12 }, ItemHeightCase{ 18, 18 },
                                           ItemHeightCase{ 25, 24 }, ItemHeightCase{ 60, 24 }));

// The item changes the stroke from 6 to 1 and leaves the path itself as it was, so the icon keeps
// its bounds.
TEST (CustomMenuItem, DrawsAnyIconWithAOnePixelStrokeAtTheIdealSize)
{
    CustomMenuItem item (thickCross(), "Invert", true);
    EXPECT_FLOAT_EQ (item.getIcon().getStrokeType().getStrokeThickness(), 1.0f);
    EXPECT_EQ (item.getIcon().getPath().getBounds(), thickCross().getPath().getBounds());

    int width = 0, height = 0;
    item.getIdealSize (width, height);
    EXPECT_EQ (width, 100);
    EXPECT_EQ (height, 25);
}
