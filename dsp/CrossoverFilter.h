#pragma once

#include "dsp/MultiModeFilter.h"

// One band of the four-band equaliser: a low-pass and a high-pass section in series, each two
// cascaded Butterworth biquads (Q 1/sqrt 2), which makes a fourth-order Linkwitz-Riley slope on
// each side. A section that is never designed stays off and passes the band unchanged, so the
// lowest band has no high pass and the highest no low pass.
class CrossoverFilter
{
public:
    static constexpr float butterworthQ = 0.70710677f;
    static constexpr int sectionOrder = 2;

    // Ramp lengths for both sections (see MultiModeFilter::setSampleRate). Message thread.
    void setSampleRate (float sampleRate);

    // Design the band's upper edge (its low pass) or lower edge (its high pass). Owner's thread.
    void designLowPass (float sampleRate, float frequencyHz);
    void designHighPass (float sampleRate, float frequencyHz);

    // Low pass, then high pass, in place on channels 0 and 1. Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer) noexcept;

    void reset() noexcept;
    // Both sections take their latest design at once (see MultiModeFilter::settle).
    void settle() noexcept;

    MultiModeFilter first;  // the low-pass section
    MultiModeFilter second; // the high-pass section
};
