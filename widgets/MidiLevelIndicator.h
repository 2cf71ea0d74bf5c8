#pragma once

#include "widgets/SyncRepaintComponent.h"

#include <array>

class InternalPlugin;

// A column of 4 to 12 lamps showing a processor's MIDI activity, lit from the bottom up, repainted
// in step with the display. The processor is held weakly: once it is gone the lamps stay dark.
//
// Threads: message thread; the activity levels are atomics the audio thread raises.
class MidiLevelIndicator : public SyncRepaintComponent
{
public:
    explicit MidiLevelIndicator (InternalPlugin* processor);
    ~MidiLevelIndicator() override;

    void paint (juce::Graphics& g) override;

    // Which of the processor's two activity levels to show: the events' presence (false) or their
    // second data byte (true).
    bool useSecondLevel = false;

    // The number of lamps for a w x h indicator: h / w, kept within 4..12.
    static int lampCountFor (int w, int h);
    // How brightly lamp i of n (0 = bottom) burns at the level, 0..1.
    static float lampBrightness (float level, int i, int n);

protected:
    // Lamps repaint only when one of them would burn brighter or dimmer.
    bool hasFrameChanged() override;

private:
    // The lamps' brightnesses in 8-bit steps at the level (-1 past the lamp count).
    std::array<int, 12> lampLook (float level) const;
    float currentLevel() const;

    juce::WeakReference<InternalPlugin> processor;
    std::array<int, 12> lastPainted{};
    bool paintedOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLevelIndicator)
};
