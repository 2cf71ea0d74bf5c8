// The vocoder's processing (one forward and one inverse transform of N per hop and channel) at an
// octave up and unshifted. 44.1 kHz, 512-sample stereo blocks (N = 512); no JUCE equivalent.

#include "bench/EffectBench.h"
#include "effects/Vocoder.h"

namespace
{
void Vocoder_Process (benchmark::State& state)
{
    Vocoder p;
    p.prepareToPlay (44100.0, 512);
    p.pitchParam->getValueObject()->setValue ((float) state.range (0), false);
    parvane::bench::runEffectOnNoise (state, p, 512);
}
} // namespace

BENCHMARK (Vocoder_Process)->Arg (0)->Arg (12)->ArgName ("semitones");
