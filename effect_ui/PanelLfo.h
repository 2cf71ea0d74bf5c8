#pragma once

#include <memory>

class InternalPlugin;
class MidiParam;
class WaveGenerator;

// Finds the wave generator of an LFO that an effect made for itself, for a panel's wave display.
// Looking never adds, retypes or re-targets a modulator: opening a panel leaves the processor as it
// was. A slot that the user has emptied or given another kind holds no LFO, and the display then
// has no generator rather than reading a modulator of the wrong kind.
//
// Threads: message thread; the modulator list is read under its own lock.
struct PanelLfo
{
    // The generator of the LFO that drives target, or null.
    static std::shared_ptr<WaveGenerator> driving (InternalPlugin& processor, const MidiParam* target);
    // The generator of the modulator at index when it is an LFO, or null.
    static std::shared_ptr<WaveGenerator> atIndex (InternalPlugin& processor, int index);
};
