#pragma once

#include "base/ReaderCount.h"
#include "editor/SamplePlayerRef.h"
#include "editor/WaveformViewer.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;
class SamplePlayer;

// The large launch button of a deck: a rounded shape in the player's state colour with the state
// icon. While the player waits for the bar to end a recording (transport states 7 and 8) it blinks
// on every quarter note of the program's transport, or every 300 ms when the player has no play
// head. Message thread only.
class LaunchButton : public QM_Button, private juce::Timer
{
public:
    static constexpr int blinkTimerMs = 50;
    static constexpr int blinkPeriodMs = 300;

    LaunchButton (MidiParam* launch, SamplePlayer* player);
    ~LaunchButton() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // Whether the blink is in its on phase: by the beat when there is one (beat >= 0), else by the
    // time since the blink started. Pure.
    static bool isBlinkOn (int beat, juce::uint32 nowMs, juce::uint32 blinkStartMs);
    // The look-and-feel icon the button draws for the player's state.
    static int iconIndexFor (const SamplePlayer& player);
    // The body colour of the last paint (for tests).
    juce::Colour getLastBodyColour() const noexcept { return lastBody; }
    bool isBlinking() const { return isTimerRunning(); }

private:
    SamplePlayerRef player;
    // The state colour follows the player's output level, which is worked out while read.
    ReaderCount::Registration levelReading;
    std::shared_ptr<MySharedData> shared;
    juce::uint32 blinkStart = 0;
    juce::Colour lastBody;
};

// Play and stop buttons drawn from the player's state (on while it plays, or while it does not).
class PlayButton : public QM_Button
{
public:
    PlayButton (MidiParam* play, SamplePlayer* player, bool isStopButton);
    ~PlayButton() override;
    void paint (juce::Graphics& g) override;

private:
    SamplePlayerRef player;
    const bool isStop;
};

class StopButton : public PlayButton
{
public:
    StopButton (MidiParam* stop, SamplePlayer* p)
        : PlayButton (stop, p, true)
    {
    }
};

// Shows the play mode with a glyph and cycles it on a click (Drum mode stays). Message thread only.
class PlayModeToggle : public juce::Component, public juce::SettableTooltipClient, public juce::ChangeListener
{
public:
    explicit PlayModeToggle (SamplePlayer* player);
    ~PlayModeToggle() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    // Whether the toggle writes "mode" itself; off where its panel captions it already.
    bool showsCaption = true;

private:
    SamplePlayerRef player;
};

// The "Transport" panel of a sample player: its waveform across the top, the launch button, Play,
// Stop, Record and Stack, and the play-mode toggle. The buttons are bound to the player's transport
// parameters; a player with fewer parameters gets private ones in their place. Message thread only.
class SamplePlayerUI : public juce::Button::Listener,
                       public ColorShiftingComponent,
                       public juce::TooltipClient,
                       public juce::ChangeListener
{
    // First: the buttons below are bound to these when they are built.
    SamplePlayerRef player;
    juce::OwnedArray<MidiParam> privateParams;

public:
    explicit SamplePlayerUI (SamplePlayer* player);
    ~SamplePlayerUI() override;

    void buttonClicked (juce::Button*) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    WaveformViewer waveform;
    PlayModeToggle playModeToggle;
    LaunchButton launchButton;
    std::unique_ptr<PlayButton> playButton;
    std::unique_ptr<StopButton> stopButton;
    std::unique_ptr<QM_Button> recordButton, stackButton;
    // Opens the save panel for the player's preset.
    juce::DrawableButton saveButton{ "save", juce::DrawableButton::ImageOnButtonBackground };

private:
    // The player's parameter i, or a private one when the player has fewer.
    MidiParam* paramOrPrivate (int i, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
