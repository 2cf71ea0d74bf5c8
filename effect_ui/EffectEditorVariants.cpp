/*
 * Gives an effect's name its editor extras. The palette functions each set a seed colour on the
 * given StyleSheet, and two go on to further steps; the table ties them to names, panel sizes and
 * flags. Nothing is coloured until a row's palette pointer is called.
 */
#include "effect_ui/EffectEditorVariants.h"

#include "widgets/StyleSheet.h"

namespace
{
constexpr juce::uint32 violet = 0xffee82ee, aquamarine = 0xff7fffd4, red = 0xffff0000;

// The common seed form: a colour moved 0.8 of the way toward another, then darkened to 0.1.
juce::Colour blended (juce::uint32 from, juce::uint32 toward)
{
    // withBrightness replaces the value outright, so only the hue and saturation of the mix
    // survive: 0x008080 toward violet mixes to about (190, 130, 216), then drops until its largest
    // channel is near 25.
    return juce::Colour (from).interpolatedWith (juce::Colour (toward), 0.8f).withBrightness (0.1f);
}

void bitCrusher (StyleSheet& s)
{
    s.setSeedColour (blended (0xff008080, violet));
}
void chorus (StyleSheet& s)
{
    s.setSeedColour (blended (0xffffff00, violet));
}
void vocoder (StyleSheet& s)
{
    s.setSeedColour (blended (aquamarine, 0xffdaa520));
}
void aquaViolet (StyleSheet& s)
{
    s.setSeedColour (blended (aquamarine, violet));
}
void flanger (StyleSheet& s)
{
    s.setSeedColour (blended (red, violet));
}
void overdrive (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (0xff6b8e23).withBrightness (0.1f));
}
void compressor (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (0xff4682b4).withBrightness (0.1f));
}
void vellicor (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (0xff808000).withBrightness (0.1f));
}
void aquamarineDark (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (aquamarine).withBrightness (0.1f));
}
void autoFilter (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (0xff008080).withSaturation (0.05f).withBrightness (0.05f));
}
void glitch (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (0xffdda0dd).withBrightness (0.1f).withSaturation (0.6f));
}

void mirebell (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (0xff202530).withBrightness (0.1f));
    s.applyPaletteToJuceColours();
}

void scorcha (StyleSheet& s)
{
    s.setSeedColour (juce::Colour (red).withBrightness (0.1f));
    // Red has hue 0, so turning it by -0.12 wraps round to 0.88, shared by the three shades below;
    // at brightness 0 the first of them is plain black.
    const auto base = juce::Colour (red).withRotatedHue (-0.12f).withSaturation (0.6f);
    s.setColour (10000, base.withBrightness (0.0f));
    s.setColour (10001, base.withBrightness (0.2f));
    s.setColour (10020, base.withBrightness (0.4f));
    s.setColour (10002, juce::Colour (0xffff4500).withRotatedHue (-0.12f).withSaturation (0.8f).withBrightness (0.4f));
    s.setColour (10005, juce::Colour (0xfff0f8ff));
    // Comes last so that it follows the five colour overrides as well as the seed.
    s.applyPaletteToJuceColours();
}

using Button = EffectEditorVariant::AutomationButton;
} // namespace

const std::vector<EffectEditorVariant>& EffectEditorVariant::all()
{
    // Built on the first call and kept until the process ends, so pointers from find stay valid.
    // Fields are positional: Tarnwell EQ writes 0, 0 to reach its button, and those zeros leave
    // setsPanelSize false.
    static const std::vector<EffectEditorVariant> table{
        { "BitCrusher", bitCrusher },
        { "Chorus", chorus },
        { "Vocoder", vocoder },
        { "Stutter", aquaViolet },
        { "Flanger", flanger, 600, 300 },
        { "Tremolo", aquaViolet, 600, 300 },
        { "Vibrato", aquaViolet, 600, 300, Button::hidden },
        { "Overdrive 5", overdrive },
        { "Compressor", compressor },
        { "Vellicor", vellicor },
        { "RingMod", aquamarineDark },
        { "Tarnwell EQ", aquamarineDark, 0, 0, Button::shown },
        { "Glitch Machine", glitch, 900, 380 },
        { "Mirebell", mirebell, 0, 0, Button::unchanged, true },
        { "Scorcha", scorcha },
        { "AutoFilter", autoFilter },
    };
    return table;
}

const EffectEditorVariant* EffectEditorVariant::find (const juce::String& effectName)
{
    // The comparison is exact, case included, and the first match wins.
    for (const auto& v : all())
        if (effectName == v.effectName)
            return &v;
    return nullptr;
}
