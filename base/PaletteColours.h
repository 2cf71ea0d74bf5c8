#pragma once

#include <functional>

// The program's palette as the signal rooms see it: the identifiers of the few colours they read from
// the installed look and feel (a parameter's mute and solo buttons, a new modulator's tint, the
// library's scan dialogue), and the one step that installs that look and feel.
//
// The look and feel lives with the views, which define these identifiers and hand over their
// installer at start-up. Without an installer (a build without views) JUCE's own look and feel stays,
// which specifies none of these colours, and every reader keeps its fallback.
//
// Threads: message thread.
class PaletteColours
{
public:
    enum ColourIds
    {
        panelColourId = 10000,
        raisedColourId = 10001,
        accentColourId = 10005,
        foregroundColourId = 10006,
        fillColourId = 10020,
        muteColourId = 10028,
        soloColourId = 10029
    };

    using Installer = std::function<void()>;

    // Once at start-up, before any processor is made.
    static void setInstaller (Installer installer);
    // Installs the program's look and feel as the default one; idempotent. Nothing without an installer.
    static void install();
};
