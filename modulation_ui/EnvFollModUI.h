#pragma once

#include "modulation_ui/AutoModUI.h"
#include "widgets/QM_Slider.h"
#include "widgets/SyncRepaintComponent.h"

#include <array>
#include <memory>

class EnvFollMod;

// The envelope follower's editor: a scrolling history of its output and of its range-mapped input,
// a two-thumb control over a live input meter that sets the decibel range mapped onto 0..1 (caption
// "Range"), and the time knobs "A", "R" and "hold" with a small "slope" knob under the first two.
// Message thread; the displays read the follower's atomics only.
class EnvFollModUI : public AutoModUI
{
public:
    // The history lives in an image (at most 1280 x 720) that scrolls 2 px per paint; each paint
    // draws only the two newest line segments.
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod* follower);

        void paint (juce::Graphics&) override;
        void resized() override;

        const juce::Image& getImage() const noexcept { return image; }

    private:
        EnvFollMod* follower;
        juce::Image image{ juce::Image::RGB, 100, 50, true };
        float previousOutput = 0.0f;
        float previousInput = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistGraph)
    };

    // The range's low and high dB over -60..0 with the peak input level behind them.
    class RangeTrigger : public juce::Slider, public juce::Timer
    {
    public:
        explicit RangeTrigger (EnvFollMod* follower);
        ~RangeTrigger() override;

        // A range the user set: equal ends are pulled 1 dB apart, then stored as the follower's.
        void storeRange (double low, double high);
        // A linear level's place on the meter (0 at -60 dB and below, 1 at 0 dB). Pure.
        static float meterProportion (float level);

        void paint (juce::Graphics&) override;
        void valueChanged() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void timerCallback() override { repaint(); }

    private:
        EnvFollMod* follower;
        bool isPressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeTrigger)
    };

    explicit EnvFollModUI (AutoMod::Ptr follower);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<HistGraph> history;
    std::unique_ptr<RangeTrigger> range;
    // "Attack", "Release", "Hold", "Attack Slope", "Release Slope".
    std::array<std::unique_ptr<QM_Slider>, 5> controls;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
