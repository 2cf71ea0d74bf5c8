// The gain effect's processing (one power per block and a ramp over every channel): the trivial
// baseline of the internal effects. 44.1 kHz, 512-sample stereo blocks; no JUCE equivalent.

#include "bench/EffectBench.h"
#include "effects/GainProcessor.h"

namespace
{
void GainProcessor_Process (benchmark::State& state)
{
    GainProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.gainParam->getValueObject()->setValue (-6.0f, false);
    parvane::bench::runEffectOnNoise (state, p, 512);
}
} // namespace

BENCHMARK (GainProcessor_Process);
