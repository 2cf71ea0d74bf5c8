#pragma once

// The one place that hands every view to the signal rooms: the look and feel, each processor's
// panel and editor frame, the chains' component lists and the player's rows, the transport shapes,
// the modulation window and the modulator editors (see ViewRegistry and PaletteColours).
//
// At start-up, before any processor is made: the plug-in entry (on the thread the host asks it on),
// the standalone program, the test program, the snapshot program and the benchmarks that paint call
// it. Any later call does nothing.
class ViewRegistration
{
public:
    static void registerAll();
};
