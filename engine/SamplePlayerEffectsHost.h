#pragma once

#include "framework/EffectsHost.h"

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

    // The rows of the player's view, in order.
    juce::StringArray getSectionNames() override;
    // TODO(issue 11): the deck view's rows; none are built yet.
    juce::Component* createSectionComponent (int section) override;
    void selectOwner() override;

    // Any thread (reads only).
    MidiParam* getParam (int id) const override;
    juce::String getParamName (int id) const override;

private:
    SamplePlayer& player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
