// The parameter pop-up menu with its submenus, and the icon selectors with their menus, as they
// open over a panel.

#include "SnapshotSheet.h"

#include "parameters/MidiParam.h"
#include "widgets/CustomMenuItem.h"
#include "widgets/ParameterPopupMenu.h"
#include "widgets/QM_ComboBox.h"
#include "widgets/QM_IconComboBox.h"
#include "widgets/StyleSheet.h"
#include "widgets/WaveformComboBox.h"

namespace juce
{
// Shows pop-up menus as ordinary child components, next to the selectors that open some of them.
// ParameterMenusSheet sets up two parameters and three selectors, has the real menu builders
// produce the menus, and hands each menu to a MenuPicture, which draws its items through the
// current look and feel. The pictures are placed by index, so the order of the add calls in the
// constructor and the table of widths in resized belong together. The function declared here lets
// the constructor handle pending messages while the wave icons are being made; its parameter list
// must match JUCE's definition for the program to link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// A menu drawn open by the look and feel's own menu routines (a real menu needs a desktop window of
// its own): items, headers, separators, ticks, submenu arrows and custom items.
class MenuPicture : public juce::Component
{
public:
    MenuPicture (juce::String heading, juce::PopupMenu shownMenu, int highlightedId = 0)
        : title (std::move (heading))
        , menu (std::move (shownMenu))
        , highlighted (highlightedId)
    {
        // The iterator does not descend into submenus by default, so a picture covers one level of
        // the menu. Copies of a menu share their custom components by reference count; the menu
        // member keeps them alive while they are children here.
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (auto* custom = it.getItem().customComponent.get())
                addAndMakeVisible (custom);
    }

    // The height the open menu needs for its items.
    int getMenuHeight() const
    {
        // The 8 is the margin of 4 above and below the items that resized and paint take off with
        // reduced (2, 4). Two plain items and a separator need 18 + 8 + 22 + 22 + 8 = 78.
        int height = titleHeight + 8;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            height += heightOf (it.getItem());
        return height;
    }

    void resized() override
    {
        // Walks the rows just as paint does, but in the component's own coordinates, with the
        // title trimmed off the top. The two walks must agree, or custom items would drift away
        // from the drawn ones.
        auto area = getLocalBounds().withTrimmedTop (titleHeight).reduced (2, 4);
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto row = area.removeFromTop (heightOf (it.getItem()));
            if (auto* custom = it.getItem().customComponent.get())
                custom->setBounds (row);
        }
    }

    void paint (juce::Graphics& g) override
    {
        auto& laf = getLookAndFeel();
        g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.7f));
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText (title, 2, 0, getWidth() - 4, titleHeight, juce::Justification::centredLeft, true);

        juce::Graphics::ScopedSaveState state (g);
        // Moves the origin below the title, so that the background and the rows can be drawn from
        // y = 0 as in a real menu. The saved state above restores the origin on leaving the
        // method.
        g.setOrigin (0, titleHeight);
        laf.drawPopupMenuBackground (g, getWidth(), getHeight() - titleHeight);
        auto area = juce::Rectangle<int> (0, 0, getWidth(), getHeight() - titleHeight).reduced (2, 4);
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            const auto row = area.removeFromTop (heightOf (item));
            // The row has already been taken from the area, so the space stays free for the custom
            // component, which paints itself as a child.
            if (item.customComponent != nullptr)
                continue;
            // Separators take the second branch, since drawPopupMenuItem handles them by a flag.
            // The test for itemID 0 there keeps the default highlightedId of 0 from lighting up
            // separators and other items without an id.
            if (item.isSectionHeader)
                laf.drawPopupMenuSectionHeader (g, row, item.text);
            else
                laf.drawPopupMenuItem (g, row, item.isSeparator, item.isEnabled,
                                       item.itemID != 0 && item.itemID == highlighted, item.isTicked,
                                       item.subMenu != nullptr, item.text, {}, item.image.get(),
                                       item.colour.isTransparent() ? nullptr : &item.colour);
        }
    }

    static constexpr int titleHeight = 18;

private:
    // The one source of row heights for getMenuHeight, resized and paint, which keeps the three in
    // step. The order of the tests matters: a separator or header that also had a custom component
    // would get the fixed height.
    static int heightOf (const juce::PopupMenu::Item& item)
    {
        if (item.isSeparator)
            return 8;
        if (item.isSectionHeader)
            return 22;
        if (item.customComponent != nullptr)
            return CustomMenuItem::idealHeight;
        return 22;
    }

    juce::String title;
    juce::PopupMenu menu;
    int highlighted;
};

// Returns the submenu of the first item whose text equals the name exactly, or null if there is no
// such item or it has no submenu. The pointer leads into the given menu and is valid only while
// that menu exists and is unchanged.
const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

class ParameterMenusSheet : public juce::Component
{
public:
    ParameterMenusSheet()
        : pitch ("Pitch", juce::NormalisableRange<float> (-24.0f, 24.0f))
        , waveBox ("shape")
        , filterBox ("filter type")
        , combo ("Sync")
    {
        // A pitch parameter that also offers beat sync, with a base key, two learned controllers
        // (one fine) and a key, set to "min blue" in Eb.
        pitch.setModeRange (ParameterValueObject::beatModeIndex, { 0.0f, 4.0f }, 0, false);
        pitch.setModeRange (ParameterValueObject::pitchModeIndex, { -24.0f, 24.0f }, 3, true);
        pitch.setUnitsMode (1257);
        pitch.setBaseKey (3);
        pitch.setPlainValue (7.0f);
        pitch.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 21, 64), "Keystation"));
        pitch.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 48, 0.8f), "Keystation"));
        pitch.setMappedKey (juce::KeyPress ('p'));

        // Built after the parameter has been set up, so that the menu can reflect its state. It
        // stays in a local because the submenu pointers below point into it; each MenuPicture
        // takes a copy.
        const auto full = buildParameterPopupMenu (&pitch, true);
        add (new MenuPicture ("right click on \"Pitch\" (developer)", full, 1115));
        // A submenu that is not found adds no picture, and those added later then move down one
        // index in resized. With the four submenus present, the pictures run from 0 to 7.
        if (auto* learn = findSubMenu (full, "Learn"))
            add (new MenuPicture ("Learn", *learn, 221));
        if (auto* scales = findSubMenu (full, "Pitch Quantization"))
            add (new MenuPicture ("Pitch Quantization", *scales));
        if (auto* keys = findSubMenu (full, "Base Key"))
            add (new MenuPicture ("Base Key", *keys));
        if (auto* beats = findSubMenu (full, "Beat Quantization"))
            add (new MenuPicture ("Beat Quantization", *beats, 50004));

        crossfade.setInverted (true);
        add (new MenuPicture ("right click on \"Crossfade\"", buildParameterPopupMenu (&crossfade, false)));

        // The wave selector renders its icons on the generator's thread.
        waveBox.setSize (90, 36);
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // Waits for six icons, but for no longer than five seconds, after which the sheet goes on
        // with the icons it has. Dispatching lets posted messages arrive, and the short sleep
        // leaves time to the generator's thread.
        while (waveBox.getNumIcons() < 6 && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::dispatchNextMessageOnSystemQueue (true);
            juce::Thread::sleep (5);
        }
        waveBox.setSelectedIndex (3);
        addAndMakeVisible (waveBox);
        // The highlighted id is one above the selected index: 4 for index 3 here, 3 for index 2 in
        // the filter selector.
        add (new MenuPicture ("wave selector", waveBox.buildMenu(), 4));

        auto* sheet = StyleSheet::getDefault();
        // Relies on the icons from lowPassIcon to peakIcon being numbered without gaps. Without a
        // default style sheet the loop adds nothing.
        for (int icon = StyleSheet::lowPassIcon; icon <= StyleSheet::peakIcon && sheet != nullptr; ++icon)
            filterBox.addIcon (sheet->icons[(size_t) icon], -1);
        filterBox.setSelectedIndex (2);
        addAndMakeVisible (filterBox);
        add (new MenuPicture ("filter selector", filterBox.buildMenu(), 3));

        combo.addItemList ({ "1/4", "1/8", "1/16", "1/8 T" }, 1);
        // Item ids count up from the 1 passed above, so id 2 selects "1/8".
        combo.setSelectedId (2);
        addAndMakeVisible (combo);
    }

    void resized() override
    {
        int x = 10;
        const int widths[] = { 270, 190, 170, 110, 140, 200, 130, 130 };
        for (int i = 0; i < pictures.size(); ++i)
        {
            auto* picture = pictures[i];
            // The widths belong to the pictures in the order they were added; the clamp keeps a
            // ninth picture from reading past the table.
            const int width = widths[juce::jmin (i, 7)];
            // Pictures 0 to 4 fill the top row and the rest start again from the left at y = 440.
            // Pictures 6 and 7 are the selectors' menus: the box sits above its menu, 36 high from
            // y + 4, which leaves 4 free before the menu at y + 44.
            if (i == 5)
                x = 10;
            const int y = i < 5 ? 10 : 440;
            if (i == 6)
            {
                waveBox.setBounds (x, y + 4, 90, 36);
                picture->setBounds (x, y + 44, width, picture->getMenuHeight());
            }
            else if (i == 7)
            {
                filterBox.setBounds (x, y + 4, 90, 36);
                picture->setBounds (x, y + 44, width, picture->getMenuHeight());
                combo.setBounds (x + width + 20, y + 4, 110, 24);
            }
            else
                picture->setBounds (x, y, width, picture->getMenuHeight());
            x += width + 14;
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColourId)); }

private:
    // The array takes ownership of the picture and returns the pointer, which is then made a
    // child.
    void add (MenuPicture* picture) { addAndMakeVisible (pictures.add (picture)); }

    MidiParam pitch;
    MidiParam crossfade{ "Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f) };
    WaveformComboBox waveBox;
    QM_IconComboBox filterBox;
    QM_ComboBox combo;
    // Declared last, so the pictures and their menus are destroyed before the parameters and
    // selectors they were built from.
    juce::OwnedArray<MenuPicture> pictures;
};

const SnapshotSheet::Registration registration ("parameter-menus", 1000, 760,
                                                [] { return std::make_unique<ParameterMenusSheet>(); });
} // namespace
