#include "widgets/StyleSheet.h"

StyleSheet::StyleSheet()
{
    // Fixed signal colours.
    setColour (redColourId, juce::Colour (0xffff0000));
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (blueColourId, juce::Colour (0xff0000ff));
    setColour (greyColourId, juce::Colour (0xff808080));
    setColour (muteColourId, juce::Colour (0xffffff00));
    setColour (soloColourId, juce::Colour (0xffadd8e6));
    setColour (orangeRedColourId, juce::Colour (0xffff4500));
    setColour (whiteColourId, juce::Colour (0xffffffff));

    // A neutral dark palette until a seed colour is given, so every identifier the program reads
    // has a colour.
    const auto seed = juce::Colours::aquamarine.withBrightness (0.33f);
    const auto text = juce::Colour (0xffe0e0e0);
    const auto accent = seed.withBrightness (0.9f);
    setColour (seedColourId, seed);
    setColour (panelColourId, seed.withSaturation (0.2f).withBrightness (0.2f));
    setColour (insetColourId, seed.withSaturation (0.2f).withBrightness (0.1f));
    setColour (raisedColourId, seed.withSaturation (0.2f).withBrightness (0.3f));
    setColour (fillColourId, seed.withSaturation (0.4f).withBrightness (0.45f));
    setColour (edgeColourId, seed.withSaturation (0.2f).withBrightness (0.5f));
    setColour (accentColourId, accent);
    setColour (foregroundColourId, text);
    setColour (foregroundCopyColourId, text);
    setColour (accentBlend25ColourId, text.interpolatedWith (accent, 0.25f));
    setColour (accentBlend50ColourId, text.interpolatedWith (accent, 0.5f));
    setColour (accentBlend75ColourId, text.interpolatedWith (accent, 0.75f));
    setColour (raisedDarkColourId, findColour (raisedColourId).darker (0.4f));
    setColour (hyperlinkColourId, juce::Colour (0xffaaaaee).interpolatedWith (text, 0.3f));
    setColour (highlightColourId, findColour (accentBlend25ColourId).withAlpha (0.15f));
    setColour (paleAccentColourId, findColour (accentBlend50ColourId).withLightness (0.9f));
}

StyleSheet::~StyleSheet() = default;
