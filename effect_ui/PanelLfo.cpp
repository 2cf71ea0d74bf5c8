/*
 * Both lookups return shared ownership of the generator itself, so a display can keep it after the
 * modulator has been removed.
 */
#include "effect_ui/PanelLfo.h"

#include "frame/InternalPlugin.h"
#include "modulation/WaveGenMod.h"

std::shared_ptr<WaveGenerator> PanelLfo::driving (InternalPlugin& processor, const MidiParam* target)
{
    if (target == nullptr)
        return nullptr;
    for (int i = 0; i < processor.getNumModulators(); ++i)
    {
        auto modulator = processor.getModulator (i);
        // The first wave modulator on the target wins; one of another kind is passed over and the
        // search goes on.
        if (modulator != nullptr && modulator->targetParameter.get() == target)
            if (auto* wave = dynamic_cast<WaveGenMod*> (modulator.get()))
                return wave->generator;
    }
    return nullptr;
}

std::shared_ptr<WaveGenerator> PanelLfo::atIndex (InternalPlugin& processor, int index)
{
    auto modulator = processor.getModulator (index);
    if (auto* wave = dynamic_cast<WaveGenMod*> (modulator.get()))
        return wave->generator;
    return nullptr;
}
