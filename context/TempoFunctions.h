#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Turning lengths in measures into time, for effects, modulators and players. Any thread.

// measures / (bpm / (beatsPerMeasure x 60)) x 1000. A tempo of 0, below 0 or not finite counts as
// 120 bpm (a negative tempo would give a negative time); a beat count of 0, below 0 or not finite
// counts as 4.
double measuresToMs (double measures, double bpm, double beatsPerMeasure) noexcept;

// The position's tempo when it carries one, else 120.
double getBpmOrDefault (const juce::AudioPlayHead::PositionInfo& position) noexcept;
