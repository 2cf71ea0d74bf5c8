#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

// The beats of the current bar of the shared transport as filled cells, one per beat so far.
// Message thread; it reads the transport's published position, which never blocks.
class MetronomeDisplay : public juce::Component, public juce::Timer
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    // Cells to fill at that position: 0 when the tempo is 0, else the beat within the bar counted
    // from 1. A position without a usable time signature counts as 4/4, as the shared helpers do.
    static int filledCells (const juce::AudioPlayHead::PositionInfo& position);

    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }
    void visibilityChanged() override { updateTimer(); }
    void parentHierarchyChanged() override { updateTimer(); }

private:
    void updateTimer();

    std::shared_ptr<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

// The header's tempo widget: a "Tap" button (two taps set the shared transport's tempo from their
// distance), a tempo label that can be typed into (Return or a click elsewhere applies the entry;
// the label follows the transport's tempo only while nobody types, and shows it again as soon as an
// entry ends), and the beat display. Message thread.
class MetronomeWidget : public juce::Component,
                        public juce::Timer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    // A tap at that time (milliseconds, as Time::getMillisecondCounterHiRes counts): the first one
    // starts a measure, the second sets the tempo 60000 / distance, kept within 20..300 bpm.
    void tap (double nowMs);
    // Forgets a first tap left alone for more than 2000 ms; called by the timer.
    void expirePendingTap (double nowMs);
    bool isTapPending() const noexcept { return tapStartMs != 0.0; }
    // A typed tempo, kept within 20..300 bpm. Text that is not a number changes nothing.
    void applyTypedTempo (const juce::String& text);

    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override { updateTimer(); }
    void parentHierarchyChanged() override { updateTimer(); }

    juce::Label tempoLabel;
    juce::TextButton tapButton{ "Tap" };
    MetronomeDisplay display;

    static constexpr double minBpm = 20.0, maxBpm = 300.0;
    static constexpr double tapTimeoutMs = 2000.0;

private:
    void updateTimer();
    void showTapIdle();
    void setTempo (double bpm);
    // The shared transport's tempo (120 when it has none), and showing one in the label.
    double transportTempo() const;
    void showTempo (double bpm);

    std::shared_ptr<MySharedData> shared;
    double lastShownBpm = 120.0;
    double tapStartMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
