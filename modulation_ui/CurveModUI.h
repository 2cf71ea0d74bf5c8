#pragma once

#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveEditor.h"
#include "widgets/QM_Slider.h"

#include <array>
#include <memory>

// The curve modulator's editor: its curve over the controls "Rate", "Depth" and "Loop Mode". The
// curve editor repaints 30 times a second so its play position moves. Message thread.
class CurveModUI : public AutoModUI, public juce::Timer
{
public:
    explicit CurveModUI (AutoMod::Ptr curveModulator);
    ~CurveModUI() override;

    void resized() override;
    void timerCallback() override { editor->repaint(); }

    std::unique_ptr<CurveEditor> editor;
    // "Rate", "Depth", "Loop Mode".
    std::array<std::unique_ptr<QM_Slider>, 3> controls;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
