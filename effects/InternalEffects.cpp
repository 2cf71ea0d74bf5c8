#include "effects/InternalEffects.h"

#include "effects/AutoFilterProcessor.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/ChorusProcessor.h"
#include "effects/CompressorProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/FFTProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/GainProcessor.h"
#include "effects/MirebellProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/RingModProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "effects/TremoloProcessor.h"
#include "effects/VibratoProcessor.h"
#include "effects/Vocoder.h"

#include <typeinfo>

void InternalEffects::keepAllLinked()
{
    // Each class's type information lives in the object file that defines its virtual functions, and
    // with it that file's registration.
    static const std::type_info* const effects[] = {
        &typeid (AutoFilterProcessor), &typeid (BitCrusherProcessor),
        &typeid (ChorusProcessor),     &typeid (CompressorProcessor),
        &typeid (DelayProcessor),      &typeid (FFTProcessor),
        &typeid (FlangerProcessor),    &typeid (GainProcessor),
        &typeid (MirebellProcessor),   &typeid (MultiBandEQProcessor),
        &typeid (ReverbProcessor),     &typeid (RingModProcessor),
        &typeid (StereoizerProcessor), &typeid (TremoloProcessor),
        &typeid (VibratoProcessor),    &typeid (Vocoder),
    };
    // A volatile store keeps the optimiser from dropping the references.
    [[maybe_unused]] static const std::type_info* volatile named = nullptr;

    for (auto* effect : effects)
        named = effect;
}
