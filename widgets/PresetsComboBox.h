#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class InternalPlugin;
class MySharedData;
class PluginReferencer;

// The preset selector of a processor's header bar: the loaded preset's name (between asterisks
// while the state differs from the preset) and a menu of the presets grouped by pack; choosing an
// entry loads it. On an external plug-in it lists the plug-in's programs. A second form, for an
// effect slot, does the same for the program's own effect the slot hosts at the time, and shows the
// placeholder " presets " and an empty menu while the slot hosts none.
//
// It follows the processor by listening to it: change messages, processor-changed notices and the
// processor's unsaved-mark notices (which come from the message thread, however the session
// changed) refresh the text and the menu. A refresh whose text did not change does nothing, unless
// the last one found the processor's preset lock busy and left the menu unbuilt.
//
// The mark follows what tells of its changes: moves, edits and a hosted plug-in's reports. Some of
// the program's own controls change what a save writes without telling (an effect's filter type or
// routing switch, a curve's points, a modulator's steps): they are changed by a gesture in a window,
// of the mouse or of the keyboard alone (a curve's point deleted with Delete, a focused button
// pressed with Return), so while a box shows a mark, every gesture's end (a mouse button or a key let
// go) in any of the program's windows counts as an edit of unknown place, and the marks compare once
// more.
//
// Message thread; audioProcessorChanged may arrive on any thread and only posts a refresh, and a
// parameter's move (a host applies automation on its audio thread) is left to the processor's
// notices. The preset lock is only tried, never waited for. The processor outlives the box (the box
// lives in its editor).
class PresetsComboBox : public ColorShiftingComponent, public juce::AudioProcessorListener, public juce::ChangeListener
{
public:
    // An InternalPlugin or an external plug-in instance (may be null).
    explicit PresetsComboBox (juce::AudioProcessor* processor);
    explicit PresetsComboBox (PluginReferencer* slot);
    ~PresetsComboBox() override;

    void refresh();
    // The menu's result: below 1 (dismissed) does nothing; otherwise loads preset (or program)
    // result - 1.
    void handleMenuResult (int result);

    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    // The key of the last refresh (the preset name, with asterisks when modified).
    const juce::String& getText() const noexcept { return text; }
    // What the box shows: the text, with the preset's version appended in debug mode.
    juce::String getDisplayText() const;
    bool isModifiedText() const { return text.startsWith ("*"); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Any thread, the audio thread included: does nothing (the processor tells its mark's listeners).
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    static constexpr const char* placeholder = " presets ";

private:
    void refreshInternal (InternalPlugin& plugin);
    void refreshExternal (juce::AudioProcessor& plugin);
    // The slot form: listens to the effect the slot hosts now (or to none), forgetting the last one.
    void followSlotEffect();
    // The InternalPlugin whose presets the box shows: the header's processor or the slot's effect.
    InternalPlugin* shownEffect() const;

    // Every window's mouse-ups and key-ups (see above). The keys go to the component that has the
    // keyboard focus and up through its parents to its window, unless one takes them: the key-ups
    // are heard at the window of the focused component (none of JUCE's controls takes a key-up).
    struct GestureEnds : public juce::MouseListener, private juce::FocusChangeListener, private juce::KeyListener
    {
        GestureEnds();
        ~GestureEnds() override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        void globalFocusChanged (juce::Component* focusedComponent) override;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;
        // Listens to the keys of the window of component (none for null), and no longer to another.
        void followKeysOf (juce::Component* component);

        juce::Component::SafePointer<juce::Component> keysWindow;
    };

    GestureEnds gestureEnds;
    juce::PopupMenu menu;
    juce::AudioProcessor* processor = nullptr;
    InternalPlugin* internal = nullptr;
    juce::ReferenceCountedObjectPtr<PluginReferencer> slot;
    // The slot form: the effect the slot hosted at the last refresh. Weak, since the slot deletes
    // its effect when another is loaded or the slot is emptied.
    juce::WeakReference<InternalPlugin> slotEffect;
    bool showsSlotEffect = false;
    juce::String text;
    juce::String versionSuffix;
    std::shared_ptr<MySharedData> shared;
    // The last refresh found the preset lock busy: the menu was left empty and the next refresh
    // builds it even when the text is unchanged.
    bool menuPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
