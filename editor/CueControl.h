#pragma once

#include "editor/WaveformViewer.h"
#include "editor/SamplePlayerRef.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

// The waveform of the cue row: a press near a cue (within 10 pixels) picks it, a press elsewhere
// marks a place for a new cue and moves the play position there; "+" adds a cue at the marked
// place, "-" clears the picked cue, a drag moves the picked cue inside the visible range. Every x
// stands for a place of the visible range (the part of a long track the navigator shows), so the
// marked place, the deck's position and a cue added there agree. Message thread only.
class CueWaveform : public WaveformViewer
{
public:
    static constexpr int pickPixels = 10;

    explicit CueWaveform (SamplePlayer* player);
    ~CueWaveform() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The cue nearest in index order rule: the last cue within pickPixels of x, or -1. Pure over
    // the cue proportions of a view w wide that shows the clip from visibleStart for visibleLength
    // (proportions of the clip).
    static int pickCue (const float* cues, int numCues, float x, float w, float visibleStart = 0.0f,
                        float visibleLength = 1.0f);

    void addPendingCue();
    void removeSelectedCue();

    int selectedCue = -1;
    int pendingAddX = -1;
    juce::TextButton addButton{ "+" }, removeButton{ "-" };

private:
    void updateButtons();
    // The clip proportion shown at x.
    float proportionAt (int x) const;
    // The cue under x, as pickCue finds it in this view.
    int cueNear (int x) const;
};

// The "Cues" row of a sample player: its cue waveform over eight cue buttons and eight clear
// buttons on the player's cue parameters. While its own player is not the selected plug-in the
// row follows the most recently launched player. Message thread only.
class CueControl : public ColorShiftingComponent,
                   public juce::TooltipClient,
                   public juce::ChangeListener,
                   public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 100;

    explicit CueControl (SamplePlayer* player);
    ~CueControl() override;

    void setPlayer (SamplePlayer* newPlayer);
    SamplePlayer* getPlayer() const { return player.get(); }

    void paint (juce::Graphics&) override { shiftColours(); }
    void resized() override;
    juce::String getTooltip() override { return "Sampler Cues \nHot cues for this sampler, for beat juggling"; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void timerCallback() override;

    juce::OwnedArray<QM_Button> cueButtons, clearButtons;
    CueWaveform cueWaveform{ nullptr };

private:
    SamplePlayerRef player;
    juce::OwnedArray<MidiParam> privateParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueControl)
};
