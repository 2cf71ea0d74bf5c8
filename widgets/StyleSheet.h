#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's look and feel. It is made the process's default look and feel once
// (MySharedData::installStyleSheet) and deleted at shutdown.
//
// This is the part the engine reads: the colour identifiers with their fixed colours and a neutral
// palette for the seed-derived ones.
class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    // The program's own colour identifiers. Ids 10003, 10004, 10011..10016, 10018, 10019 and 10022
    // are never assigned.
    enum ColourIds
    {
        panelColourId = 10000,
        raisedColourId = 10001,
        edgeColourId = 10002,
        accentColourId = 10005,
        foregroundColourId = 10006,
        foregroundCopyColourId = 10007,
        accentBlend25ColourId = 10008,
        accentBlend50ColourId = 10009,
        accentBlend75ColourId = 10010,
        raisedDarkColourId = 10017,
        fillColourId = 10020,
        seedColourId = 10021,
        hyperlinkColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        muteColourId = 10028,
        soloColourId = 10029,
        orangeRedColourId = 10030,
        highlightColourId = 10031,
        paleAccentColourId = 10032,
        whiteColourId = 10033,
        insetColourId = 10034
    };

    // Message thread.
    StyleSheet();
    ~StyleSheet() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
