/*
 * Makes the program refer to the type information of each effect listed here, so that the linker
 * has a reason to take in their object files. There the static initialisers register the builders
 * with the factory. The work is done by the references existing in the linked code; the loop at
 * the end only keeps them from being optimised away.
 */
#include "effects/InternalEffects.h"

#include "effects/AudioVisualAP.h"
#include "effects/AutoFilterProcessor.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/ChorusProcessor.h"
#include "effects/CompressorProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/FFTProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/GainProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GlitchProcessor.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/LimiterProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "effects/MirebellProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/RingModProcessor.h"
#include "effects/ScorchaProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "effects/StutterProcessor.h"
#include "effects/TarnwellEQAP.h"
#include "effects/TremoloProcessor.h"
#include "effects/VellicorAP.h"
#include "effects/VibratoProcessor.h"
#include "effects/Vocoder.h"

#include <typeinfo>

// A new effect needs both its header above and an entry in this list, because typeid requires the
// complete class. Naming a class this way creates no object and runs no constructor, so the list
// costs nothing but its pointers.
void InternalEffects::keepAllLinked()
{
    // Each class's type information lives in the object file that defines its virtual functions, and
    // with it that file's registration.
    static const std::type_info* const effects[] = {
        &typeid (AudioVisualAP),
        &typeid (AutoFilterProcessor),
        &typeid (BitCrusherProcessor),
        &typeid (ChorusProcessor),
        &typeid (CompressorProcessor),
        &typeid (DelayProcessor),
        &typeid (EnvFollowerProcessor),
        &typeid (FFTProcessor),
        &typeid (FlangerProcessor),
        &typeid (GainProcessor),
        &typeid (GaterProcessor),
        &typeid (GlitchProcessor),
        &typeid (GraphicEQProcessor),
        &typeid (LimiterProcessor),
        &typeid (MBandCompressorProcessor),
        &typeid (MirebellProcessor),
        &typeid (MultiBandEQProcessor),
        &typeid (OverdriveProcessor),
        &typeid (ReverbProcessor),
        &typeid (RingModProcessor),
        &typeid (ScorchaProcessor),
        &typeid (StereoizerProcessor),
        &typeid (StutterProcessor),
        &typeid (TarnwellEQAP),
        &typeid (TremoloProcessor),
        &typeid (VellicorAP),
        &typeid (VibratoProcessor),
        &typeid (Vocoder),
    };
    // A volatile store keeps the optimiser from dropping the references.
    [[maybe_unused]] static const std::type_info* volatile named = nullptr;

    // Each pass overwrites the pointer before it, and the value left at the end is not read. Since
    // a volatile write counts as observable behaviour, the compiler has to load each entry.
    for (auto* effect : effects)
        named = effect;
}
