#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

struct ChanceSequence;
class MySharedData;

// The sixteen-step probability editor of the chance gate and the glitch machine: one bar per step,
// as tall as its probability, the step that fired last highlighted and a line at the transport's
// position within the bar. Clicking or dragging sets the step under the mouse to the height of the
// mouse (top 1, bottom 0).
//
// The mouse divides the whole width into sixteen columns, while the bars are drawn (w - 8) / 16
// wide from x 5; the two drift apart by a few pixels towards the right edge.
//
// Threads: message thread. The probabilities and the highlighted step are the effect's, read and
// written without locks (each a lone atomic); the effect outlives the editor.
class ChanceSequenceUI : public ColorShiftingComponent, public juce::Timer
{
public:
    explicit ChanceSequenceUI (ChanceSequence* sequence);
    ~ChanceSequenceUI() override;

    // Repaints when what the editor shows changed: a step fired, the position line moved or a
    // probability was set from elsewhere (a preset).
    void timerCallback() override;
    void visibilityChanged() override { updateTimer(); }
    void parentHierarchyChanged() override { updateTimer(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The step a mouse x selects in an editor w wide: the right edge belongs to the last step; -1
    // left of 0 or right of w.
    static int stepAt (float x, float w) noexcept;
    // The probability a mouse y sets in an editor h high: 1 at and above the top, 0 at and below the
    // bottom.
    static float probabilityAt (float y, float h) noexcept;
    // The x of the position line: the position within the bar of the time signature.
    static int positionLineX (const juce::AudioPlayHead::PositionInfo& position, int width) noexcept;

    // The bar of a step as drawn at the present size.
    juce::Rectangle<float> getBarBounds (int step) const;
    // The step drawn highlighted, -1 when none is.
    int getHighlightedStep() const noexcept;
    // Nothing is drawn below this width.
    static constexpr int minimumWidth = 80;

private:
    struct Shown
    {
        std::array<float, 16> probabilities{};
        int step = -1;
        int lineX = -1;
        bool operator== (const Shown& other) const noexcept;
    };

    Shown whatIsShown() const;
    void setStepFromMouse (juce::Point<float> where);
    void updateTimer();

    ChanceSequence* sequence;
    std::shared_ptr<MySharedData> sharedData;
    Shown lastShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
