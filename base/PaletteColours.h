#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The program's palette as the signal rooms see it: the identifiers of the few colours they read from
// the installed look and feel (a parameter's mute and solo buttons, a new modulator's tint, the
// library's scan dialogue), the look and feel's icons by number (the library menus' artist heads),
// and the one step that installs that look and feel.
//
// The look and feel lives with the views, which define these identifiers and hand over their
// installer at start-up. Without an installer (a build without views) JUCE's own look and feel stays,
// which specifies none of these colours, and every reader keeps its fallback; without an icon copier
// there are no icons.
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
    using IconCopier = std::function<std::unique_ptr<juce::Drawable> (int iconNumber)>;

    // Once at start-up, before any processor is made.
    static void setInstaller (Installer installer);
    static void setIconCopier (IconCopier copier);
    // Installs the program's look and feel as the default one; idempotent. Nothing without an installer.
    static void install();
    // A new copy of the installed look and feel's icon by number; null without a copier or for a
    // number without an icon.
    static std::unique_ptr<juce::Drawable> copyIcon (int iconNumber);
};
