// Every stock control in the program's look, and every icon, under two seed colours side by side.

#include "SnapshotSheet.h"

#include "widgets/StyleSheet.h"

namespace
{
// One row of the sample tree, either a folder or a file.
class FolderItem : public juce::TreeViewItem
{
public:
    FolderItem (const juce::String& nameToShow, bool isFolder)
        : name (nameToShow)
        , folder (isFolder)
    {
    }

    // The answer comes from the flag and not from the children, so "Drums" counts as a folder
    // although nothing is ever added to it.
    bool mightContainSubItems() override { return folder; }

    void paintItem (juce::Graphics& g, int width, int height) override
    {
        // An item has no owner view until it is in a tree; the colour is then left as the context
        // had it.
        if (auto* owner = getOwnerView())
            g.setColour (owner->findColour (StyleSheet::foregroundColourId));
        // The text scales with the row: a 20 pixel row gets a 12 pixel font. The width loses the
        // same 4 pixels as the left inset, so long names are cut off at the row's edge.
        g.setFont (juce::Font ((float) height * 0.6f));
        g.drawText (name, 4, 0, width - 4, height, juce::Justification::centredLeft, true);
    }

private:
    juce::String name;
    bool folder;
};

// A popup menu as it opens: background, a section header and a few items, drawn by the look and
// feel's own menu routines (a real menu needs a desktop window of its own).
class MenuPreview : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        auto& laf = getLookAndFeel();
        laf.drawPopupMenuBackground (g, getWidth(), getHeight());
        // The header, four rows of 20 and the separator of 8 add up to 110. With 4 pixels above
        // and below that is 118, which fits the 124 that SeedColumn gives the menu.
        auto area = getLocalBounds().reduced (2, 4);
        laf.drawPopupMenuSectionHeader (g, area.removeFromTop (22), "Effects");
        struct Item
        {
            const char* text;
            bool separator, highlighted, ticked, subMenu;
        };
        // The flags follow the struct's order: separator, highlighted, ticked, subMenu. Each row
        // shows a different state, from plain "Reverb" to "More" with its submenu arrow.
        const Item items[] = { { "Reverb", false, false, false, false },
                               { "Delay", false, false, true, false },
                               { "", true, false, false, false },
                               { "Chorus", false, true, false, false },
                               { "More", false, false, false, true } };
        for (const auto& item : items)
        {
            const auto row = area.removeFromTop (item.separator ? 8 : 20);
            laf.drawPopupMenuItem (g, row, item.separator, true, item.highlighted, item.ticked, item.subMenu, item.text,
                                   {}, nullptr, nullptr);
        }
    }
};

// Every icon, numbered, each scaled into a cell.
class IconGrid : public juce::Component
{
public:
    static constexpr int columns = 17;
    static constexpr int cell = 32;

    void paint (juce::Graphics& g) override
    {
        // The icons belong to StyleSheet, so under any other look and feel there is nothing to
        // draw and the grid stays blank.
        auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
        if (sheet == nullptr)
            return;
        g.setFont (juce::Font (9.0f, juce::Font::italic));
        for (int i = 0; i < StyleSheet::numIcons; ++i)
        {
            // Cells fill row by row: icon 20 falls in column 3 of row 1, at x 96 and y 32.
            const juce::Rectangle<int> box ((i % columns) * cell, (i / columns) * cell, cell, cell);
            g.setColour (findColour (StyleSheet::insetColourId));
            g.fillRect (box.reduced (1));
            auto icon = sheet->icons[(size_t) i].createCopy();
            // Trimming the 32 pixel cell leaves 16 by 12, and moving it down by 3 keeps the top 13
            // pixels free for the number.
            icon->drawWithin (g, box.reduced (8, 10).translated (0, 3).toFloat(), juce::RectanglePlacement::centred,
                              1.0f);
            g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.55f));
            g.drawText (juce::String (i), box.getX() + 2, box.getY() + 1, cell - 4, 10, juce::Justification::topLeft);
        }
    }
};

// One full set of controls under its own StyleSheet. Children take their look from their parent,
// so two columns with different seeds can stand side by side without touching the default look.
class SeedColumn : public juce::Component
{
public:
    SeedColumn (const juce::String& caption, juce::Colour seed)
        : sheet (std::make_unique<StyleSheet>())
    {
        // The seed is set before the sheet is installed, so the controls never pick up colours
        // from another seed.
        sheet->setSeedColour (seed);
        setLookAndFeel (sheet.get());

        title.setText (caption, juce::dontSendNotification);
        title.setFont (juce::Font (15.0f));

        // The buttons cover different states: "Load" is plain, "Save" is toggled on and "Export"
        // is disabled.
        save.setClickingTogglesState (true);
        save.setToggleState (true, juce::dontSendNotification);
        exportButton.setEnabled (false);
        sync.setToggleState (true, juce::dontSendNotification);

        volume.setText ("Volume -6.0 dB", juce::dontSendNotification);
        // A colour set on the label itself wins over the look and feel, so only this label gets
        // the white outline.
        volume.setColour (juce::Label::outlineColourId, juce::Colours::white);
        password.setText ("hunter22", juce::dontSendNotification);
        offline.setText ("Offline", juce::dontSendNotification);
        offline.setEnabled (false);

        editor.setText ("Kick_808.wav");
        // IDs count up from 1 in list order, so selecting 1 below shows "Low pass".
        combo.addItemList ({ "Low pass", "High pass", "Band pass" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);

        // Sets up a slider with a single value. The range must come before the value, since a
        // slider clamps to its range: on the default 0 to 10, panLeft's -0.5 would become 0.
        const auto setUp = [] (juce::Slider& s, juce::Slider::SliderStyle style, double lo, double hi, double value)
        {
            s.setSliderStyle (style);
            s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            s.setRange (lo, hi);
            s.setValue (value, juce::dontSendNotification);
        };
        setUp (level, juce::Slider::LinearHorizontal, 0.0, 1.0, 0.3);
        // Two sliders over the same -1 to 1 range show a value on either side of the centre.
        setUp (panRight, juce::Slider::LinearHorizontal, -1.0, 1.0, 0.5);
        setUp (panLeft, juce::Slider::LinearHorizontal, -1.0, 1.0, -0.5);
        setUp (bar, juce::Slider::LinearBar, 0.0, 1.0, 0.6);
        setUp (fader, juce::Slider::LinearVertical, 0.0, 1.0, 0.7);
        // A two-value slider has a lower and an upper thumb instead of one value, so it can't go
        // through setUp.
        range.setSliderStyle (juce::Slider::TwoValueHorizontal);
        range.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        range.setRange (0.0, 1.0);
        range.setMinAndMaxValues (0.25, 0.7, juce::dontSendNotification);
        setUp (drive, juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 12.0, 3.5);
        // The suffix and the number of decimals shape the value's text: 3.5 reads "3.5 dB", and
        // the mix below reads "0 %".
        drive.setTextValueSuffix (" dB");
        drive.setNumDecimalPlacesToDisplay (1);
        setUp (mix, juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 100.0, 0.0);
        mix.setTextValueSuffix (" %");
        mix.setNumDecimalPlacesToDisplay (0);

        // The limits go first because a scroll bar keeps its current range inside them, and they
        // start as 0 to 1. The second argument of setCurrentRange is a size, so this thumb covers
        // 30 to 55 and the horizontal one 10 to 50.
        verticalBar.setRangeLimits (0.0, 100.0);
        verticalBar.setCurrentRange (30.0, 25.0);
        horizontalBar.setRangeLimits (0.0, 100.0);
        horizontalBar.setCurrentRange (10.0, 40.0);

        // addSubItem takes ownership, so the items made with new are deleted along with their
        // parent. The root is a member, and the tree view does not own it.
        root.addSubItem (new FolderItem ("Drums", true));
        auto* loops = new FolderItem ("Loops", true);
        loops->addSubItem (new FolderItem ("Amen break.wav", false));
        loops->addSubItem (new FolderItem ("Vinyl crackle.wav", false));
        root.addSubItem (loops);
        tree.setRootItem (&root);
        tree.setRootItemVisible (true);
        root.setOpen (true);
        loops->setOpen (true);

        header.addColumn ("name", 1, 150);
        header.addColumn ("user_Name", 2, 90);
        header.addColumn ("size", 3, 70);
        // Columns are named by ID and not by position; 3 is "size", sorted forwards.
        header.setSortColumnId (3, true);

        // An index of -1 appends the tab. Tabs count from 0, so index 1 below picks "Tracks".
        tabs.addTab ("Samples", juce::Colours::transparentBlack, -1);
        tabs.addTab ("Tracks", juce::Colours::transparentBlack, -1);
        tabs.addTab ("Presets", juce::Colours::transparentBlack, -1);
        tabs.setCurrentTabIndex (1, false);

        // A new control has to be added to this list as well as to resized(); without a parent it
        // would not be painted.
        for (auto* c : std::initializer_list<juce::Component*>{
                 &title,   &load,   &save,        &exportButton,  &tiny,     &sync,    &loop,   &volume, &password,
                 &offline, &editor, &combo,       &level,         &panRight, &panLeft, &bar,    &range,  &fader,
                 &drive,   &mix,    &verticalBar, &horizontalBar, &tree,     &menu,    &header, &tabs,   &icons })
            addAndMakeVisible (c);
    }

    ~SeedColumn() override
    {
        // Both links are cut while everything is still alive: the tree lets go of the root item,
        // and the column lets go of the sheet, which is destroyed before the Component base.
        tree.setRootItem (nullptr);
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColourId)); }

    // All positions are fixed for a column 580 wide, half of the registered 1160. Controls end at
    // x 558 at the furthest.
    void resized() override
    {
        title.setBounds (10, 6, 560, 24);
        load.setBounds (10, 38, 110, 30);
        save.setBounds (128, 38, 110, 30);
        exportButton.setBounds (246, 38, 110, 30);
        tiny.setBounds (364, 48, 11, 11);
        sync.setBounds (390, 40, 80, 26);
        loop.setBounds (478, 40, 80, 26);

        volume.setBounds (10, 78, 150, 26);
        password.setBounds (168, 78, 120, 26);
        offline.setBounds (296, 78, 100, 26);
        combo.setBounds (404, 78, 154, 26);
        editor.setBounds (10, 112, 220, 26);

        level.setBounds (10, 148, 220, 22);
        panRight.setBounds (10, 176, 220, 22);
        panLeft.setBounds (10, 204, 220, 22);
        bar.setBounds (10, 232, 220, 20);
        range.setBounds (10, 258, 220, 22);
        fader.setBounds (240, 112, 34, 170);
        drive.setBounds (284, 112, 84, 84);
        mix.setBounds (376, 112, 84, 84);
        verticalBar.setBounds (470, 112, 10, 170);
        horizontalBar.setBounds (284, 272, 176, 10);

        tree.setBounds (10, 292, 220, 110);
        menu.setBounds (240, 292, 170, 124);
        header.setBounds (10, 426, 330, 26);
        tabs.setBounds (10, 460, 330, 30);
        // Six rows of 17 cells hold 102 icons; more than that would be cut off at the bottom. The
        // grid ends at y 696, inside the sheet's 710.
        icons.setBounds (10, 500, IconGrid::columns * IconGrid::cell, 6 * IconGrid::cell + 4);
    }

private:
    // Declared first so that it is destroyed last, after the controls that draw with it.
    std::unique_ptr<StyleSheet> sheet;

    juce::Label title;
    juce::TextButton load{ "Load" }, save{ "Save" }, exportButton{ "Export" }, tiny{ "X" };
    juce::ToggleButton sync{ "Sync" }, loop{ "Loop" };
    juce::Label volume{ "volume" }, password{ "password" }, offline{ "offline" };
    juce::TextEditor editor;
    juce::ComboBox combo;
    juce::Slider level, panRight, panLeft, bar, range, fader, drive{ "Drive" }, mix{ "Mix" };
    juce::ScrollBar verticalBar{ true }, horizontalBar{ false };
    FolderItem root{ "Samples", true };
    juce::TreeView tree;
    MenuPreview menu;
    juce::TableHeaderComponent header;
    juce::TabbedButtonBar tabs{ juce::TabbedButtonBar::TabsAtTop };
    IconGrid icons;
};

// Both columns hold the same controls in the same states, so any difference between the halves
// comes from the seed colour.
class StandardControlsSheet : public juce::Component
{
public:
    StandardControlsSheet()
        : dark ("Aquamarine at brightness 0.33 (the main editor)", juce::Colour (0xff7fffd4).withBrightness (0.33f))
        , bright ("Goldenrod at brightness 0.8", juce::Colour (0xffdaa520).withBrightness (0.8f))
    {
        addAndMakeVisible (dark);
        addAndMakeVisible (bright);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        // The left column takes half the width rounded down, and the right one takes what remains,
        // including the spare pixel of an odd width.
        dark.setBounds (area.removeFromLeft (getWidth() / 2));
        bright.setBounds (area);
    }

private:
    SeedColumn dark, bright;
};

// The icon grid and the fixed positions in SeedColumn are laid out for this size, so they need to
// change together.
const SnapshotSheet::Registration registration ("standard-controls", 1160, 710,
                                                [] { return std::make_unique<StandardControlsSheet>(); });
} // namespace
