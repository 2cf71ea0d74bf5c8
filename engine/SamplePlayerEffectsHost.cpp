/*
 * Ties an effect chain to one sample player: the constructor wraps the player's parameters in
 * linked ones held by the chain, and the rest builds the player's view and resolves parameter ids.
 * Section numbers select a single row, while the default layout reuses that same factory for its
 * first two rows. The player is held by reference, so it must outlive this object.
 */
#include "engine/SamplePlayerEffectsHost.h"

#include "editor/AudioNodeUI.h"
#include "editor/ControlsContainer.h"
#include "editor/CueControl.h"
#include "editor/EffectRowUI.h"
#include "editor/EffectsRack.h"
#include "editor/LoopRoller.h"
#include "editor/SamplePlayerUI.h"
#include "editor/SyncControl.h"
#include "editor/ttControlRowUI.h"
#include "engine/SamplePlayer.h"
#include "engine/SimpleHolder.h"
#include "modulation_ui/ADSR_ControlUI.h"
#include "modulation_ui/AutoModLayout.h"

SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& p)
    : EffectsHost (nullptr)
    , player (p)
{
    for (int i = 0; i < player.getNumParams(); ++i)
    {
        // The qualified call bypasses virtual dispatch, so the lookup uses the base class's own
        // version even if the player overrides getParam.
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
    // Positions must match the Section enum: index 4, "Loop Roll", is loopRollSection.
    return { "Mixing",    "Transport",    "Tempo & Key", "Cues", "Loop Roll",
             "Turntable", "Effects Rack", "Automation",  "ADSR" };
}

juce::Component* SamplePlayerEffectsHost::createSectionComponent (int section)
{
    switch (section)
    {
        case mixingSection:
            return new AudioNodeUI (&player.outNode, title);
        case transportSection:
            return new SamplePlayerUI (&player);
        case tempoAndKeySection:
            return new SyncControl (&player);
        case cuesSection:
            return new CueControl (&player);
        case loopRollSection:
            return new LoopRoller (&player);
        case turntableSection:
            return new ttControlRowUI (&player);
        case effectsRackSection:
            return new EffectsRack (this);
        case automationSection:
            return new AutoModLayout (&player, 0);
        case adsrSection:
            return new ADSR_ControlUI (&player.envelope);
        default:
            return nullptr;
    }
}

juce::Array<juce::Component*> SamplePlayerEffectsHost::createComponents()
{
    juce::Array<juce::Component*> components;
    for (const int section : { mixingSection, transportSection })
        if (auto* row = createSectionComponent (section))
            components.add (new SimpleHolder (row));
    components.add (new ControlsContainer (this));
    // Rows are built from the slots present at this moment, each holding a raw pointer to its
    // slot.
    for (int i = 0; i < getNumSlots(); ++i)
        components.add (new EffectRowUI (getSlot (i).get()));
    return components;
}

void SamplePlayerEffectsHost::selectOwner()
{
    player.makeSelected();
}

MidiParam* SamplePlayerEffectsHost::getParam (int id) const
{
    if (id >= firstSlotParamIndex && id < firstSlotParamIndex + 1000)
        return EffectsHost::getParam (id);
    // Within the strip range only 1102 gives the pan; 1101 and, say, 1150 both give the volume.
    if (id >= stripParamsFirstId && id < stripParamsEndId)
        return id == stripPanId ? player.outNode.pan.get() : player.outNode.volume.get();
    return nullptr;
}

juce::String SamplePlayerEffectsHost::getParamName (int id) const
{
    // This range is wider than the strip's, and only exact ids get a name: 1150 reads "none"
    // although getParam returns the volume for it.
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
