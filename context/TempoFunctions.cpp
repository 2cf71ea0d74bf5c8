/*
 * Converts lengths in measures to milliseconds, with a fallback tempo for positions that carry
 * none.
 */
#include "context/TempoFunctions.h"

#include <cmath>

double measuresToMs (double measures, double bpm, double beatsPerMeasure) noexcept
{
    if (!(bpm > 0.0) || !std::isfinite (bpm))
        bpm = 120.0;
    if (!(beatsPerMeasure > 0.0) || !std::isfinite (beatsPerMeasure))
        beatsPerMeasure = 4.0;
    // One measure at 120 bpm and 4 beats: 120 / 240 = 0.5 measures a second, so 2000 ms.
    return measures / (bpm / (beatsPerMeasure * 60.0)) * 1000.0;
}

double getBpmOrDefault (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (auto bpm = position.getBpm())
        return *bpm;
    return 120.0;
}
