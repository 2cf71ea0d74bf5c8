#pragma once

#include "editor/MouseScratcher.h"
#include "widgets/SyncRepaintComponent.h"

class LinkedTurntable;

// The turntable row's disc: a face, a needle at the turntable's rotation (straight down without a
// turntable) and a centre dot, with a ring of the levels around the linked players' play positions
// when there is a turntable. A press and drag on it scratches the turntable: the drag's horizontal
// minus vertical distance, times twice the turntable's scale parameter, is the scratch position.
// Without a turntable presses do nothing.
//
// Message thread only; the turntable is not owned and must outlive the disc.
class TT_DiscUI : public SyncRepaintComponent
{
public:
    explicit TT_DiscUI (LinkedTurntable* turntable);
    ~TT_DiscUI() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The needle's tip for a disc of w x h at angle (radians).
    static juce::Point<float> needleTip (int w, int h, float angle);

    MouseScratcher scratcher;

private:
    float scratchPosition (const juce::MouseEvent& e) const;
    void paintLevelRing (juce::Graphics& g, float angle);

    LinkedTurntable* turntable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_DiscUI)
};
