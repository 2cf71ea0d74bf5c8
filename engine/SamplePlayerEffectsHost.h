#pragma once

#include "hosting/EffectsHost.h"

class SamplePlayer;

// The effect chain of one sample player. It runs on the player's processed block (after the
// player's render, before its output strip), so what it does is heard in the mix. Its own
// parameter list holds one parameter linked to each of the player's, so the chain's MIDI learn
// reaches the player's controls.
//
// Parameter ids of the chain's parameter-array interface: 1101 the output strip's Volume, 1102
// its Pan (other ids from 1100 to 1199 the Volume, as mappings stored with them expect),
// 2000..2999 the slots' parameters; every other id, negative ones included, names no parameter.
//
// Threads: message thread, except what EffectsHost runs on the audio thread.
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    static constexpr int stripParamsFirstId = 1100;
    static constexpr int stripVolumeId = 1101;
    static constexpr int stripPanId = 1102;
    static constexpr int stripParamsEndId = 1200;

    explicit SamplePlayerEffectsHost (SamplePlayer& player);
    ~SamplePlayerEffectsHost() override;

    // The rows of the player's view, by section number (the order of getSectionNames).
    enum Section
    {
        mixingSection = 0,
        transportSection = 1,
        tempoAndKeySection = 2,
        cuesSection = 3,
        loopRollSection = 4,
        turntableSection = 5,
        effectsRackSection = 6,
        automationSection = 7,
        adsrSection = 8
    };

    juce::StringArray getSectionNames() override;
    // A new row the caller owns, or null for a number outside the sections.
    juce::Component* createSectionComponent (int section) override;
    void selectOwner() override;
    // The player's default layout, in place of the chain's own: the mixing and transport rows each
    // in a SimpleHolder, the chain's controls and one row per slot; the caller owns them.
    juce::Array<juce::Component*> createComponents() override;

    // Any thread (reads only).
    MidiParam* getParam (int id) const override;
    juce::String getParamName (int id) const override;

private:
    SamplePlayer& player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
