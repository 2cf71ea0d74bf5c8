#pragma once

#include "base/SharedFolders.h"

// The display-side names of the shared frequency scale and toggle snap. There is one definition
// (base/SharedFolders.h); these are the names the widgets and spectrum displays use for it.

// Any thread. 20 Hz..20 kHz on the mel scale bent so that 800 Hz sits in the middle.
inline const juce::NormalisableRange<float>& spectrumFrequencyRange()
{
    return melSpectrumRange();
}

// Any thread. 0..1 snapped to off or on.
inline const juce::NormalisableRange<float>& toggleRange()
{
    return buttonRange();
}

// Any thread. The power that puts 800 Hz at the middle of the range.
inline float melCurvePower()
{
    return melSkew();
}
