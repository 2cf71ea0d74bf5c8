// One re-seed of the look and feel (palette, identifiers, 102 icons, the framework colours), which
// every editor runs as it opens, next to JUCE's own re-colouring of a LookAndFeel_V4 (applying a
// colour scheme). Budget: well under a millisecond.

#include "widgets/StyleSheet.h"

#include <benchmark/benchmark.h>

namespace
{
// The re-seed writes two diagnostic lines; keep them out of the benchmark's output and timing.
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

void StyleSheet_SetSeedColour (benchmark::State& state)
{
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    {
        StyleSheet sheet;
        const juce::Colour seeds[] = { juce::Colour (0xff7fffd4).withBrightness (0.33f),
                                       juce::Colour (0xff4682b4).withBrightness (0.1f) };
        int i = 0;
        for (auto _ : state)
            sheet.setSeedColour (seeds[i++ & 1]);
    }
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (StyleSheet_SetSeedColour)->Unit (benchmark::kMicrosecond);

void LookAndFeelV4_SetColourScheme (benchmark::State& state)
{
    juce::LookAndFeel_V4 lookAndFeel;
    const juce::LookAndFeel_V4::ColourScheme schemes[] = { juce::LookAndFeel_V4::getMidnightColourScheme(),
                                                           juce::LookAndFeel_V4::getGreyColourScheme() };
    int i = 0;
    for (auto _ : state)
        lookAndFeel.setColourScheme (schemes[i++ & 1]);
}
BENCHMARK (LookAndFeelV4_SetColourScheme)->Unit (benchmark::kMicrosecond);
} // namespace
