#include "engine/SamplePlayerEffectsHost.h"

#include "engine/SamplePlayer.h"

SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& p)
    : EffectsHost (nullptr)
    , player (p)
{
    for (int i = 0; i < player.getNumParams(); ++i)
    {
        auto* source = player.ObjectWithParamArray::getParam (i);
        if (source == nullptr)
            continue;
        const auto id = source->getParameterID();
        addParam (new MidiParam (id.isEmpty() ? juce::String ("invalid") : id, *source));
    }
}

SamplePlayerEffectsHost::~SamplePlayerEffectsHost()
{
    // The linked parameters go before the chain's slots do.
    params.clear();
}

juce::StringArray SamplePlayerEffectsHost::getSectionNames()
{
    return { "Mixing",    "Transport",    "Tempo & Key", "Cues", "Loop Roll",
             "Turntable", "Effects Rack", "Automation",  "ADSR" };
}

void SamplePlayerEffectsHost::selectOwner()
{
    player.makeSelected();
}

MidiParam* SamplePlayerEffectsHost::getParam (int id) const
{
    if (id >= firstSlotParamIndex && id < firstSlotParamIndex + 1000)
        return EffectsHost::getParam (id);
    if (id >= stripParamsFirstId && id < stripParamsEndId)
        return id == stripPanId ? player.outNode.pan.get() : player.outNode.volume.get();
    return nullptr;
}

juce::String SamplePlayerEffectsHost::getParamName (int id) const
{
    if (id >= 1000 && id < 2000)
    {
        if (id == stripVolumeId)
            return "Volume";
        if (id == stripPanId)
            return "Pan";
        return "none";
    }
    return EffectsHost::getParamName (id);
}
