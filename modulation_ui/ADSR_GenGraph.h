#pragma once

#include "widgets/SyncRepaintComponent.h"

#include <array>

class ADSRMod;

// The outline of an envelope drawn from its parameters, with the running envelope's position on it.
// Dragging bends the attack, decay and release segments and moves the sustain level (100 px of
// vertical travel cover a parameter's whole range).
//
// Message thread. The envelope's stage, stage time and level are read through the modulator's
// atomics. The modulator is not owned and must outlive the graph.
class ADSR_GenGraph : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    // The fractions of the width the attack, decay, sustain and release take.
    struct Shares
    {
        float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
    };

    explicit ADSR_GenGraph (ADSRMod* envelope);
    ~ADSR_GenGraph() override;

    // Attack, decay and release times to width shares; all zero when they sum to 0. Pure.
    static Shares sharesFor (float attack, float decay, float release);
    Shares currentShares() const;
    // The outline in a w by h area (before fitting); lengthShares gets each segment's share of the
    // outline's length. Empty when the times sum to 0.
    juce::Path buildOutline (float w, float h, std::array<float, 4>* lengthShares = nullptr) const;
    // The segment (1 attack .. 4 release) under x in a graph w wide; 0 right of the graph.
    int segmentAt (float x, float w) const;

    // 0 none, 1 attack, 2 decay, 3 sustain, 4 release.
    int segment = 0;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

private:
    ADSRMod* modulator;
    std::array<float, 4> dragStart{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};
