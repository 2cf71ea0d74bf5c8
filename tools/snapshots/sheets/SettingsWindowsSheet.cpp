// A parameter's editor in its settings window, the preset selector closed, edited and open, a
// settings window with a small panel, and a toast as it starts to fade.

#include "SnapshotSheet.h"

#include "context/MySharedData.h"
#include "parameters/MidiParam.h"
#include "widgets/DisplayWindow.h"
#include "widgets/ParameterEditor.h"
#include "widgets/PresetsComboBox.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
// An external plug-in with a few named programs, so the preset selector has something to list.
class ProgramPlugin : public juce::AudioProcessor
{
public:
    // The overrides here do the least a plug-in can: no sound, no editor and no saved state,
    // because only the program list is wanted.
    const juce::String getName() const override { return "Synth"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    int getNumPrograms() override { return names.size(); }
    // Index 2 is "Glass Bells". It stays current because setCurrentProgram ignores its argument.
    int getCurrentProgram() override { return 2; }
    void setCurrentProgram (int) override {}
    // A StringArray gives back an empty string for an index out of range, so a wrong index does no
    // harm here.
    const juce::String getProgramName (int index) override { return names[index]; }

    // getNumPrograms counts this array. The blank entry at index 4 makes one of the six programs
    // nameless, and the open list's height in the sheet's resized() allows for six rows.
    juce::StringArray names{ "Init", "Warm Pad", "Glass Bells", "Sub Bass", "", "Dusty Keys" };
};

// Paints a popup menu's rows straight into a component through the look and feel, so that an open
// menu can appear in the picture without a desktop window of its own.
class MenuList : public juce::Component
{
public:
    // The menu is copied into a member, so the one passed in may be a temporary.
    explicit MenuList (const juce::PopupMenu& shown)
        : menu (shown)
    {
    }
    void paint (juce::Graphics& g) override
    {
        auto& laf = getLookAndFeel();
        laf.drawPopupMenuBackground (g, getWidth(), getHeight());
        auto area = getLocalBounds().reduced (2, 4);
        // The iterator stays on the top level, so a submenu shows as a single row with its arrow.
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            // Every item takes a 22 pixel row, and item ID 4 is drawn as the one under the mouse.
            // A transparent colour means the item has none of its own, so null is passed and the
            // look and feel picks the text colour.
            laf.drawPopupMenuItem (g, area.removeFromTop (22), false, item.isEnabled, item.itemID == 4, item.isTicked,
                                   item.subMenu != nullptr, item.text, {}, item.image.get(),
                                   item.colour.isTransparent() ? nullptr : &item.colour);
        }
    }

private:
    juce::PopupMenu menu;
};

// A small settings panel: a few labelled controls.
class AudioPanel : public juce::Component
{
public:
    // Labels and boxes are added in step, so the same index in both arrays makes up one row.
    // resized() relies on that.
    AudioPanel()
    {
        for (auto* name : { "Input", "Output", "Buffer" })
        {
            auto* label = labels.add (new juce::Label ({}, name));
            addAndMakeVisible (label);
            auto* box = boxes.add (new juce::ComboBox());
            // IDs start at 1 because a combo box keeps 0 for "nothing selected".
            box->addItem (juce::String (name) == "Buffer" ? "512 samples" : "Built-in Audio", 1);
            box->setSelectedId (1);
            addAndMakeVisible (box);
        }
        // Setting the size calls resized(), so it comes last, once the controls exist to be laid
        // out.
        setSize (260, 110);
    }
    void resized() override
    {
        for (int i = 0; i < labels.size(); ++i)
        {
            // Rows start at 8, 42 and 76, so the last one ends at 100, inside the height of 110.
            labels[i]->setBounds (8, 8 + 34 * i, 70, 24);
            boxes[i]->setBounds (80, 8 + 34 * i, 170, 24);
        }
    }

private:
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::ComboBox> boxes;
};

class SettingsWindowsSheet : public juce::Component
{
public:
    SettingsWindowsSheet()
    {
        // The sheet's windows stay where they are put.
        savedCheck = SettingsWindow::applicationIsActive();
        // This replaces a check reached by reference outside the sheet, so the old one is kept and
        // the destructor puts it back.
        SettingsWindow::applicationIsActive() = [] { return true; };

        cutoff.setSkewForCentre (1000.0f);
        cutoff.setCurrentRange (80.0f, 8000.0f);
        cutoff.setPlainValue (1200.0f);
        cutoff.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 74, 64), "Keystation"));
        cutoff.addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (2, 1, 20), "Keystation"));
        // The message repeats the second entry's channel 2 and controller 1, so the two lines must
        // change together.
        cutoff.setEntryFine (juce::MidiMessage::controllerEvent (2, 1, 20), true);

        auto shared = MySharedData::getInstance();
        shared->recordRecentMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        shared->recordRecentMidi (juce::MidiMessage::noteOff (1, 60));
        shared->recordRecentMidi (juce::MidiMessage::controllerEvent (1, 74, 51));
        shared->recordRecentMidi (juce::MidiMessage::controllerEvent (1, 74, 58));
        shared->recordRecentMidi (juce::MidiMessage::pitchWheel (1, 9000));
        shared->recordRecentMidi (juce::MidiMessage::controllerEvent (1, 74, 64));

        auto* editor = new ParameterEditor (&cutoff);
        editorWindow = std::make_unique<SettingsWindow> ("Parameter", editor, 1.25f);
        // With its timer stopped the window no longer changes by itself, and the monitor is
        // stepped by hand below instead.
        editorWindow->stopTimer();
        editor->monitor.timerCallback();
        // A made-up single click at (10, 5) in the monitor's own coordinates, sent after its timer
        // callback has run.
        editor->monitor.mouseDown (juce::MouseEvent (
            juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 5.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
            &editor->monitor, &editor->monitor, juce::Time(), { 10.0f, 5.0f }, juce::Time(), 1, false));
        addAndMakeVisible (*editorWindow);

        audioWindow = std::make_unique<SettingsWindow> ("Audio & Midi", new AudioPanel(), 1.0f);
        audioWindow->stopTimer();
        addAndMakeVisible (*audioWindow);

        presetBox = std::make_unique<PresetsComboBox> (&plugin);
        addAndMakeVisible (*presetBox);
        // This selector has no plug-in at all; the cast gives the null a definite pointer type.
        placeholderBox = std::make_unique<PresetsComboBox> (static_cast<juce::AudioProcessor*> (nullptr));
        addAndMakeVisible (*placeholderBox);
        openList = std::make_unique<MenuList> (presetBox->getMenu());
        addAndMakeVisible (*openList);

        toast = std::make_unique<DisplayWindow> ("Preset Saved");
        toast->stopTimer();
        addAndMakeVisible (*toast);
    }

    ~SettingsWindowsSheet() override { SettingsWindow::applicationIsActive() = savedCheck; }

    void resized() override
    {
        // The constructor sets no size, so this first runs when all the pointers it uses are
        // filled.
        editorWindow->setTopLeftPosition (10, 10);
        const int right = editorWindow->getRight() + 20;
        presetBox->setBounds (right, 20, 200, 30);
        // Six rows of 22 plus the 4 pixel margins above and below make 140.
        openList->setBounds (right, 52, 200, 6 * 22 + 8);
        placeholderBox->setBounds (right + 220, 20, 160, 30);
        audioWindow->setTopLeftPosition (right, 260);
        toast->setTopLeftPosition (right, 430);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColourId)); }

private:
    std::function<bool()> savedCheck;
    // The parameter and the plug-in are declared before the widgets given their addresses, so they
    // are destroyed after them.
    MidiParam cutoff{ "Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f) };
    ProgramPlugin plugin;
    std::unique_ptr<SettingsWindow> editorWindow, audioWindow;
    std::unique_ptr<PresetsComboBox> presetBox, placeholderBox;
    std::unique_ptr<MenuList> openList;
    std::unique_ptr<DisplayWindow> toast;
};

// This constant is built at program start, when no component should be created yet, so it holds a
// function that makes the sheet on demand.
const SnapshotSheet::Registration registration ("settings-windows", 1060, 540,
                                                [] { return std::make_unique<SettingsWindowsSheet>(); });
} // namespace
