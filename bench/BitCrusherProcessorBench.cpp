// The bit crusher's processing (quantisation, hold, Gaussian noise through the embedded auto
// filter, spread, the delays that keep the paths in step, the mix), with and without noise, and
// with the widener's output blended in (spread 150 %; the widener runs at every spread). 44.1 kHz,
// 512-sample stereo blocks; no JUCE equivalent.

#include "bench/EffectBench.h"
#include "effects/BitCrusherProcessor.h"
#include "support/ScopedSharedRate.h"

namespace
{
void BitCrusherProcessor_Process (benchmark::State& state)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    BitCrusherProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.noiseParam->getValueObject()->setValue (state.range (0) != 0 ? -20.0f : -100.0f, false);
    p.rateParam->getValueObject()->setValue (4.0f, false);
    // Above 100 % spread the embedded widener's output is blended in.
    p.spreadParam->setNormalisedValue (state.range (1) != 0 ? 0.75f : 0.5f, false, 0.0);
    parvane::bench::runEffectOnNoise (state, p, 512);
}
} // namespace

BENCHMARK (BitCrusherProcessor_Process)
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->ArgNames ({ "noise", "widened" });
