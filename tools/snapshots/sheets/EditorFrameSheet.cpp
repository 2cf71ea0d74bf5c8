// The editor frame as a user meets it: a processor's editor with its header and quick presets, the
// same header switched off and in Live mode, the header's main menu open, the tempo widget mid-bar,
// the load meter, the colour panel and the "Audio & Midi" window.

#include "SnapshotSheet.h"

#include "context/MySharedData.h"
#include "editor/AP_Editor.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/CPU_Monitor.h"
#include "editor/ColorShifter.h"
#include "editor/MetronomeWidget.h"
#include "frame/InternalPlugin.h"
#include "widgets/QM_Slider.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
// A small effect with three knobs, so that the frame has a panel to carry.
class EchoProcessor : public InternalPlugin
{
public:
    explicit EchoProcessor (juce::String processorName)
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , name (std::move (processorName))
    {
        // The parameters are added and given their values before registerParametersAndUser is
        // called, so it finds all three in place.
        time = addParam (new MidiParam ("Time", juce::NormalisableRange<float> (1.0f, 2000.0f)));
        feedback = addParam (new MidiParam ("Feedback", juce::NormalisableRange<float> (0.0f, 100.0f)));
        tone = addParam (new MidiParam ("Tone", juce::NormalisableRange<float> (0.0f, 1.0f)));
        time->setUnits ("ms");
        feedback->setUnits ("%");
        time->setPlainValue (375.0f);
        feedback->setPlainValue (42.0f);
        tone->setPlainValue (0.7f);
        registerParametersAndUser();
    }
    // Stopped here rather than left to the base class: once this destructor has finished, the
    // object is no longer an EchoProcessor, and a thread still running could not reach its
    // overrides or its name.
    ~EchoProcessor() override { stopLoadSaveThread(); }

    const juce::String getName() const override { return name; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override
    {
        auto* panel = new KnobPanel (*this);
        panel->setSize (width, 150);
        return panel;
    }

    // Read when createInternalUI builds the panel, so a change has to come before createEditor;
    // the sheet narrows two of its processors to 300 that way.
    int width = 420;

private:
    class KnobPanel : public ColorShiftingComponent
    {
    public:
        explicit KnobPanel (EchoProcessor& p)
        {
            // The order of this list is the order of the knobs from left to right. The array owns
            // the sliders and add hands each one back to be shown.
            for (auto* param : { p.time, p.feedback, p.tone })
                addAndMakeVisible (sliders.add (new QM_Slider (param)));
        }
        void resized() override
        {
            auto area = getLocalBounds().reduced (10);
            // Whole pixels, with the remainder left empty at the right: a 420 wide panel gives 400
            // / 3 = 133 per knob, or 121 after the inner margin, and a 300 wide one gives 93 and
            // 81.
            const int w = area.getWidth() / sliders.size();
            for (auto* s : sliders)
                s->setBounds (area.removeFromLeft (w).reduced (6));
        }
        void paint (juce::Graphics& g) override
        {
            shiftColours();
            g.fillAll (findColour (StyleSheet::raisedColourId));
        }

    private:
        juce::OwnedArray<QM_Slider> sliders;
    };

    MidiParam *time = nullptr, *feedback = nullptr, *tone = nullptr;
    juce::String name;
};

// The words are the component's name, so setName is what sets the text.
class Caption : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (StyleSheet::foregroundColourId));
        g.setFont (13.0f);
        g.drawText (getName(), getLocalBounds(), juce::Justification::centredLeft);
    }
};

// A menu of custom items drawn open the way the framework lays it out (a real menu needs a desktop
// window of its own): each item as wide as the widest asks for, less the menu's border on either
// side, inside that border.
class OpenMenu : public juce::Component
{
public:
    explicit OpenMenu (juce::PopupMenu shownMenu)
        : menu (std::move (shownMenu))
    {
        // The iterator stays on the top level and doesn't enter submenus. Items without a custom
        // component, such as separators, are skipped here and in forEachItem, so they take no room
        // either.
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (auto* custom = it.getItem().customComponent.get())
                addAndMakeVisible (custom);
    }

    // The size the framework gives the open menu.
    juce::Rectangle<int> getMenuBounds()
    {
        const int border = getLookAndFeel().getPopupMenuBorderSize();
        int width = 0, height = 0;
        forEachItem (
            [&] (juce::PopupMenu::CustomComponent& item, int w, int h)
            {
                juce::ignoreUnused (item);
                // The widest item sets the width and the heights add up: with a border of 2, items
                // of 180 by 24 and 200 by 30 give a menu of 204 by 58.
                width = juce::jmax (width, w);
                height += h;
            });
        return { width + 2 * border, height + 2 * border };
    }

    void resized() override
    {
        const int border = getLookAndFeel().getPopupMenuBorderSize();
        // Back to the widest item's width, without the border that getMenuBounds added.
        const int width = getMenuBounds().getWidth() - 2 * border;
        int y = border;
        forEachItem (
            [&] (juce::PopupMenu::CustomComponent& item, int, int h)
            {
                // Sideways an item keeps clear of two borders, above and below of one. In a menu
                // 204 wide with a border of 2, items start at 4 and are 196 wide, which leaves 4
                // at the right as well.
                item.setBounds (2 * border, y, width - 2 * border, h);
                y += h;
            });
    }

    void paint (juce::Graphics& g) override { getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight()); }

private:
    // Measuring and laying out both go through here, so they skip the same items and use the same
    // ideal sizes; otherwise the items would not fit the bounds.
    template <typename Visit>
    void forEachItem (Visit&& visit)
    {
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (auto* custom = it.getItem().customComponent.get())
            {
                int w = 0, h = 0;
                custom->getIdealSize (w, h);
                visit (*custom, w, h);
            }
    }

    // Holds references to the custom components shown as children, which keeps them alive as long
    // as this component needs them.
    juce::PopupMenu menu;
};

class EditorFrameSheet : public juce::Component
{
public:
    EditorFrameSheet()
    {
        // The check is one function shared by all settings windows. It is replaced while the sheet
        // lives, so that the windows take the program to be active, and the destructor puts the
        // old one back.
        savedCheck = SettingsWindow::applicationIsActive();
        SettingsWindow::applicationIsActive() = [] { return true; };

        // Presets and names are set before the editor is built, so its header has them from the
        // start. The loaded preset is also the first quick preset.
        main.setStateValue ("loaded_preset", "Dub Echo");
        main.setQuickPresetName (0, "Dub Echo");
        main.setQuickPresetName (1, "Tape Slap");
        main.setQuickPresetName (2, "Ping Pong Wide");
        mainEditor.reset (dynamic_cast<AP_Editor*> (main.createEditor()));
        // Sent synchronously, so the button's listeners have run before the next line and nothing
        // waits for the message loop.
        mainEditor->getLayout().favouritesButton.setToggleState (true, juce::sendNotificationSync);
        mainEditor->setPresetControlsVisible (true);
        addAndMakeVisible (*mainEditor);

        off.width = 300;
        // The switch is set to off before the editor exists, as Live mode is below, so each header
        // is built in the state it should show.
        off.enabledParam->setPlainValue (0.0f);
        offEditor.reset (dynamic_cast<AP_Editor*> (off.createEditor()));
        addAndMakeVisible (*offEditor);

        live.width = 300;
        live.liveParam->setPlainValue (1.0f);
        liveEditor.reset (dynamic_cast<AP_Editor*> (live.createEditor()));
        addAndMakeVisible (*liveEditor);

        // The tempo widget with the transport two and a half beats into a bar at 96 bpm.
        auto shared = MySharedData::getInstance();
        shared->playHead.setBpm (96.0f);
        // Two and a half beats at 96 bpm last 1.5625 seconds, or 68906 samples. The tempo is set
        // first, because the advance is meant to count in beats of that length. The widget's timer
        // callback is then called by hand, so it picks up the position without waiting for a tick.
        shared->playHead.advance ((int) (2.5 * 60.0 / 96.0 * 44100.0), 44100.0f);
        metronome.timerCallback();
        addAndMakeVisible (metronome);

        // Stored directly, since no audio runs through this processor to produce a load; the meter
        // was built to watch main.
        main.cpuLoad.store (0.37f);
        addAndMakeVisible (cpuMeter);

        shifter = new ColorShifter (StyleSheet::getDefault()->findColour (StyleSheet::seedColourId));
        // With its timer stopped the panel changes nothing by itself while the picture is made.
        shifter->stopTimer();
        addAndMakeVisible (shifter);

        // The device the program would open here (tools/snapshots.sh names it), as the program
        // opens it.
        auto& devices = shared->getAudioDeviceManager();
        const auto deviceType = juce::SystemStats::getEnvironmentVariable ("PARVANE_AUDIO_DEVICE_TYPE", {});
        // Without the variable no device is opened and the window shows the settings as they
        // stand.
        if (deviceType.isNotEmpty())
        {
            // Called for its side effect: it fills the manager's list of device types, which
            // setCurrentAudioDeviceType searches. With an empty list the choice would have no
            // effect.
            devices.getAvailableDeviceTypes();
            devices.setCurrentAudioDeviceType (deviceType, true);
            shared->initAudioDevice (2, 2);
        }
        audioWindow = std::make_unique<SettingsWindow> ("Audio & Midi", new AudioSettingsLayout(), 1.0f);
        audioWindow->stopTimer();
        addAndMakeVisible (*audioWindow);

        mainMenu = std::make_unique<OpenMenu> (mainEditor->getLayout().buildMainMenu());
        addAndMakeVisible (*mainMenu);

        // resized finds these captions by index, so the order here is fixed: 0 and 1 belong to the
        // two small editors, 2 to 4 to the right-hand column and 5 to the menu.
        for (auto* text : { "Switched off", "Live", "Tempo widget", "Load meter", "Colour panel", "Main menu" })
        {
            auto* caption = captions.add (new Caption());
            caption->setName (text);
            addAndMakeVisible (caption);
        }
    }

    ~EditorFrameSheet() override
    {
        SettingsWindow::applicationIsActive() = savedCheck;
        // Held by a bare pointer, so it is deleted by hand; as a component it takes itself off the
        // sheet. The menu goes before the editor whose layout built it, and the editors before
        // their processors.
        delete shifter;
        mainMenu = nullptr;
        mainEditor = nullptr;
        offEditor = nullptr;
        liveEditor = nullptr;
        audioWindow = nullptr;
        // The device manager belongs to the shared data and not to the sheet, so the device is
        // closed here, once the window that shows it is gone.
        MySharedData::getInstance()->getAudioDeviceManager().closeAudioDevice();
    }

    void resized() override
    {
        // The editors keep the sizes they were built with and only get a position; the rest is
        // measured from their edges. The 30 below the main editor leaves room for captions that
        // start 20 above the small editors.
        mainEditor->setTopLeftPosition (10, 10);
        const int x = 10, y = mainEditor->getBottom() + 30;
        captions[0]->setBounds (x, y - 20, 200, 18);
        offEditor->setTopLeftPosition (x, y);
        captions[1]->setBounds (offEditor->getRight() + 20, y - 20, 200, 18);
        liveEditor->setTopLeftPosition (offEditor->getRight() + 20, y);
        captions[5]->setBounds (x, offEditor->getBottom() + 20, 200, 18);
        mainMenu->setBounds (mainMenu->getMenuBounds().withPosition (x, offEditor->getBottom() + 40));

        // The right-hand column starts clear of whichever reaches further, the main editor or the
        // Live one.
        const int right = juce::jmax (mainEditor->getRight(), liveEditor->getRight()) + 30;
        captions[2]->setBounds (right, 10, 200, 18);
        metronome.setBounds (right, 30, 130, 21);
        captions[3]->setBounds (right + 160, 10, 120, 18);
        cpuMeter.setBounds (right + 160, 30, 80, 21);
        captions[4]->setBounds (right, 64, 200, 18);
        shifter->setBounds (right, 84, 150, 150);
        audioWindow->setTopLeftPosition (right, 250);
        cpuMeter.repaint();
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColourId).darker (0.4f)); }

private:
    std::function<bool()> savedCheck;
    // Declared before the editors and the load meter, which point to these processors and so have
    // to be destroyed earlier.
    EchoProcessor main{ "Echo Chamber" }, off{ "Echo Off" }, live{ "Echo Live" };
    std::unique_ptr<AP_Editor> mainEditor, offEditor, liveEditor;
    std::unique_ptr<OpenMenu> mainMenu;
    MetronomeWidget metronome;
    CPU_Monitor cpuMeter{ &main };
    ColorShifter* shifter = nullptr;
    std::unique_ptr<SettingsWindow> audioWindow;
    juce::OwnedArray<Caption> captions;
};

const SnapshotSheet::Registration registration ("editor-frame", 1300, 900,
                                                [] { return std::make_unique<EditorFrameSheet>(); });
} // namespace
