#pragma once

#include "widgets/XY_Graph.h"

class MidiParam;

// The effects rack's pad: a drag moves the slot's first two macro parameters (X across, Y up)
// through the graph's handle; the picture is a glow around the handle whose hue follows it.
// Message thread only.
class XY_EffectPad : public XY_Graph
{
public:
    XY_EffectPad (MidiParam* x, MidiParam* y);

    void paintGraph() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_EffectPad)
};
